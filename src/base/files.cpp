#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace kapor {

namespace {

bool isDevice(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// 64 bits from the system's random source, in hex: no one can guess the name ahead.
std::string randomPart() {
  static thread_local std::random_device rd;
  const unsigned long long v =
      (static_cast<unsigned long long>(rd()) << 32) ^ static_cast<unsigned long long>(rd());
  static const char* hex = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 0; i < 16; ++i) s[static_cast<std::size_t>(i)] = hex[(v >> (4 * i)) & 15];
  return s;
}

}  // namespace

WriteTarget writeTarget(const std::string& path, const std::string& tag) {
  WriteTarget t;
  t.path = path;
  if (isDevice(path)) {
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
  if (isDevice(path)) {
    t.tmp = path;
    t.inPlace = true;
    return t;
  }
  std::string dir = path + ".tmpXXXXXX";
  if (!::mkdtemp(dir.data())) return t;
  t.dir = dir;
  t.tmp = dir + "/" + fileName;
  return t;
}

int openTarget(const WriteTarget& t) {
  if (t.tmp.empty()) {
    if (errno == 0) errno = EINVAL;
    return -1;
  }
  if (t.inPlace) return ::open(t.tmp.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  return ::open(t.tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int commitTarget(const WriteTarget& t) {
  if (t.inPlace) return 0;
  const int err = std::rename(t.tmp.c_str(), t.path.c_str()) == 0 ? 0 : errno;
  if (!t.dir.empty()) {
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
