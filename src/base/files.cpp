/*
 * Picks where output is written and puts it in place once complete. One of three functions builds
 * a WriteTarget from a path; openTarget then opens its tmp, and the caller ends with commitTarget
 * on success or discardTarget on failure. Devices skip the temporary name and the rename, which
 * inPlace records for the later steps.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

namespace kapor {

namespace {

// 64 bits from the system's random source, in hex: no one can guess the name ahead.
std::string randomPart() {
  static thread_local std::random_device rd;
  const unsigned long long v =
      (static_cast<unsigned long long>(rd()) << 32) ^ static_cast<unsigned long long>(rd());
  static const char* hex = "0123456789abcdef";
  std::string s(16, '0');
  // Takes the lowest four bits first, so the digits come out reversed; that is harmless in a
  // random name.
  for (int i = 0; i < 16; ++i) s[static_cast<std::size_t>(i)] = hex[(v >> (4 * i)) & 15];
  return s;
}

// Keeps the final slash, so a name can be appended directly: "a/b" gives "a/", and "b" gives an
// empty string, the current folder.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

enum class Kind { Missing, Regular, Device, Other };

// What the path names, links followed. A regular file reached through a link the kernel
// resolves by itself (/dev/stdout, /proc/self/fd/N) is named by its real path.
Kind kindOf(const std::string& path, std::string& real) {
  real = followLinks(path);
  struct stat st {};
  // Any failure of stat counts as Missing, a denied folder included; the real reason then surfaces
  // when the temporary file is created.
  if (::stat(path.c_str(), &st) != 0) return Kind::Missing;
  if (S_ISCHR(st.st_mode)) {
    real = path;
    return Kind::Device;
  }
  if (!S_ISREG(st.st_mode)) return Kind::Other;
  struct stat at {};
  // Device and inode numbers together identify a file, so this checks that the followed name
  // reaches the very file that path opens.
  if (::stat(real.c_str(), &at) != 0 || at.st_dev != st.st_dev || at.st_ino != st.st_ino) {
    // The link's text does not name the file (a file opened as standard output and since
    // removed): only the path itself reaches it.
    std::vector<char> buf(4096);
    if (char* r = ::realpath(path.c_str(), buf.data())) real = r;
    if (::stat(real.c_str(), &at) != 0 || at.st_dev != st.st_dev || at.st_ino != st.st_ino)
      return Kind::Other;
  }
  return Kind::Regular;
}

[[noreturn]] void refuse(const std::string& path) {
  throw BaseError("No se puede escribir " + path +
                  ": no es un archivo regular ni un dispositivo de caracteres");
}

}  // namespace

std::string followLinks(const std::string& path) {
  std::string p = path;
  // As the system does, give up on a loop after 40 links.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    // Links under /proc can report a size of 0, so 255 stands in for the length there.
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0) return p;
    std::string to(buf.data(), static_cast<std::size_t>(n));
    // A relative link counts from its own folder: /a/b pointing to c gives /a/c.
    p = !to.empty() && to[0] == '/' ? to : folderOf(p) + to;
  }
  return p;
}

std::string writableKind(const std::string& path) {
  std::string real;
  if (kindOf(path, real) == Kind::Other)
    return path + " no es un archivo regular ni un dispositivo de caracteres";
  return {};
}

WriteTarget writeTarget(const std::string& path, const std::string& tag) {
  WriteTarget t;
  t.path = path;
  switch (kindOf(path, t.target)) {
    case Kind::Device:
      t.tmp = t.target;
      t.inPlace = true;
      return t;
    case Kind::Other:
      refuse(path);
    case Kind::Missing:
    case Kind::Regular:
      break;
  }
  // The temporary name shares the target's folder, and so normally its filesystem, which rename
  // needs to replace the file in one step.
  t.tmp = t.target + ".tmp" + randomPart() + tag;
  return t;
}

WriteTarget replacingTarget(const std::string& path, const std::string& tag) {
  WriteTarget t;
  t.path = path;
  t.target = path;
  struct stat st {};
  // lstat looks at the link itself, so a link passes this test and the final rename replaces it
  // rather than what it points to.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    if (!S_ISCHR(st.st_mode)) refuse(path);
    t.tmp = path;
    t.inPlace = true;
    return t;
  }
  t.tmp = path + ".tmp" + randomPart() + tag;
  return t;
}

WriteTarget privateWriteTarget(const std::string& path, const std::string& fileName) {
  WriteTarget t;
  t.path = path;
  switch (kindOf(path, t.target)) {
    case Kind::Device:
      t.tmp = t.target;
      t.inPlace = true;
      return t;
    case Kind::Other:
      refuse(path);
    case Kind::Missing:
    case Kind::Regular:
      break;
  }
  std::string dir = t.target + ".tmpXXXXXX";
  // On failure tmp stays empty and errno holds the reason, which openTarget passes on as its own
  // failure.
  if (!::mkdtemp(dir.data())) return t;
  t.dir = dir;
  t.tmp = dir + "/" + fileName;
  return t;
}

int openTarget(const WriteTarget& t) {
  if (t.tmp.empty()) {
    // Guarantees a nonzero reason along with the -1.
    if (errno == 0) errno = EINVAL;
    return -1;
  }
  if (t.inPlace) return ::open(t.tmp.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  return ::open(t.tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int commitTarget(const WriteTarget& t) {
  if (t.inPlace) return 0;
  const std::string& to = t.target.empty() ? t.path : t.target;
  // errno is saved at once, because the cleanup calls below may overwrite it.
  const int err = std::rename(t.tmp.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (!t.dir.empty()) {
    // The file has to go first, since rmdir removes only an empty folder.
    if (err) ::unlink(t.tmp.c_str());
    ::rmdir(t.dir.c_str());
  }
  return err;
}

void discardTarget(const WriteTarget& t) {
  if (t.inPlace || t.tmp.empty()) return;
  std::remove(t.tmp.c_str());
  if (!t.dir.empty()) ::rmdir(t.dir.c_str());
}

}  // namespace kapor
