#include "base/ini.hpp"

// Narrow UTF-8 text only, compiled here from the header: no wide-character converters and no
// extra libraries to link.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>

namespace kapor {

struct IniFile::Impl {
  std::unique_ptr<CSimpleIniA> ini;
};

namespace {

BaseError fileError(const char* what, const std::string& path, int err) {
  return BaseError(std::string("no se pudo ") + what + " " + path + ": " + std::strerror(err));
}

std::unique_ptr<CSimpleIniA> makeIni() {
  // UTF-8 text; one value per key; no multi-line or quote parsing, so a stored filter such as
  // "A" & "B" reads back exactly as written.
  auto ini = std::make_unique<CSimpleIniA>(true, false, false);
  ini->SetSpaces(false);
  return ini;
}

// A missing file (or folder) is an empty one; any other failure is reported, because carrying on
// with an empty copy would let the next save wipe out the user's settings.
std::unique_ptr<CSimpleIniA> load(const std::string& path) {
  auto ini = makeIni();
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }  // read only: nothing to lose
  };
  const std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    if (errno == ENOENT || errno == ENOTDIR) return ini;
    throw fileError("leer", path, errno);
  }
  std::string data;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data.append(buf, n);
  if (std::ferror(f.get())) throw fileError("leer", path, errno);
  if (ini->LoadData(data) < 0) throw BaseError("no se pudo leer " + path + ": datos dañados");
  return ini;
}

// Names and values must not be able to add lines, sections or keys to the file.
void checkEntry(std::string_view section, std::string_view key, std::string_view value) {
  auto has = [](std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != std::string_view::npos;
  };
  using namespace std::string_view_literals;
  const auto breaks = "\r\n\0"sv;
  if (has(section, breaks) || has(section, "]"))
    throw BaseError("INI section name holds a line break or ']'");
  if (key.empty() || has(key, breaks) || has(key, "=") || key.front() == '[' ||
      key.front() == ';' || key.front() == '#')
    throw BaseError("INI key \"" + std::string(key) + "\" is empty or not valid");
  if (has(value, breaks))
    throw BaseError("INI value of \"" + std::string(key) + "\" holds a line break");
}

// A temporary file beside the target, so that rename() replaces it in one step.
int openTemp(const std::string& path, std::string& tmp) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = path + ".tmp" + std::to_string(rd() % 1000000000u);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool writeAll(int fd, const std::string& data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)), impl_(std::make_unique<Impl>()) {
  impl_->ini = load(path_);
}

IniFile::~IniFile() = default;

std::string IniFile::get(std::string_view section, std::string_view key,
                         std::string_view fallback) const {
  const char* v = impl_->ini->GetValue(std::string(section).c_str(), std::string(key).c_str());
  return v ? std::string(v) : std::string(fallback);
}

bool IniFile::has(std::string_view section, std::string_view key) const {
  return impl_->ini->KeyExists(std::string(section).c_str(), std::string(key).c_str());
}

std::vector<std::string> IniFile::sections() const {
  CSimpleIniA::TNamesDepend names;
  impl_->ini->GetAllSections(names);
  names.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> out;
  for (const auto& n : names) out.emplace_back(n.pItem);
  return out;
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  checkEntry(section, key, value);
  if (impl_->ini->SetValue(std::string(section).c_str(), std::string(key).c_str(),
                           std::string(value).c_str()) < 0)
    throw std::bad_alloc();
}

void IniFile::save() const {
  std::string data;
  if (impl_->ini->Save(data, false) < 0) throw std::bad_alloc();

  std::filesystem::path parent = std::filesystem::path(path_).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) throw BaseError("no se pudo escribir " + path_ + ": " + ec.message());
  }

  std::string tmp;
  int fd = openTemp(path_, tmp);
  if (fd < 0) throw fileError("escribir", path_, errno);
  int err = 0;
  struct stat st;
  if (!writeAll(fd, data) || ::fsync(fd) != 0) err = errno;
  // Keep the permissions the user gave the file.
  if (!err && ::stat(path_.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && std::rename(tmp.c_str(), path_.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    throw fileError("escribir", path_, err);
  }
}

void IniFile::reload() { impl_->ini = load(path_); }

std::string userConfigPath(std::string_view fileName) {
  std::filesystem::path base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    base = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    base = std::filesystem::path(h) / ".config";
  else
    base = ".";
  return (base / "kapor" / fileName).string();
}

}  // namespace kapor
