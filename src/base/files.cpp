#include "base/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace kapor {

WriteTarget writeTarget(const std::string& path, const std::string& tag) {
  static std::atomic<unsigned> counter{0};
  WriteTarget t;
  t.path = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    t.tmp = path;
    t.inPlace = true;
    return t;
  }
  t.tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + tag;
  return t;
}

int commitTarget(const WriteTarget& t) {
  if (t.inPlace) return 0;
  return std::rename(t.tmp.c_str(), t.path.c_str()) == 0 ? 0 : errno;
}

void discardTarget(const WriteTarget& t) {
  if (!t.inPlace) std::remove(t.tmp.c_str());
}

}  // namespace kapor
