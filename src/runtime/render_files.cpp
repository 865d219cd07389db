#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "output/error.hpp"
#include "runtime/render_internal.hpp"

namespace kapor::runtime::detail {

namespace {

// The file a rename is about to replace, held open so that the rename does not free it: that
// freeing (its blocks given back, and discarded where the disk is mounted so) is most of what
// replacing a file by a rename costs, and is done on a thread of its own while the report
// goes on. -1 when there is nothing to free: no file, one with other names, or not a file.
int holdReplaced(const WriteTarget& t) {
  if (t.inPlace) return -1;
  const std::string& at = t.target.empty() ? t.path : t.target;
  // Non-blocking: nothing planted there since (a pipe, a lease) can make the open wait.
  const int fd = ::open(at.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_blocks == 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void releaseAside(int fd) {
  if (fd < 0) return;
  try {
    std::thread([fd] { ::close(fd); }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  }
}

// Renames the file into place, the one it replaces freed aside; 0 or the errno.
int replace(const WriteTarget& t) {
  const int held = holdReplaced(t);
  const int r = commitTarget(t);
  releaseAside(held);
  return r;
}

}  // namespace

void writeError(const std::string& path, const std::string& reason) {
  throw OutputError("no se pudo escribir " + path + ": " + reason);
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), target_(writeTarget(path_)) {
  // Created exclusively under a random name, never through a link planted there.
  int fd = openTarget(target_);
  if (fd < 0) writeError(path_, std::strerror(errno));
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    int e = errno;
    ::close(fd);
    discardTarget(target_);
    writeError(path_, std::strerror(e));
  }
  // Room for a whole page of text or a few of a PDF: each flush is one write, not a write of
  // the stream's few kilobytes and another of the rest.
  buffer_ = std::make_unique<char[]>(kBuffer);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kBuffer);
}

AtomicFile::~AtomicFile() {
  if (file_) std::fclose(file_);
  if (committed_) return;
  if (!published_) {
    discardTarget(target_);
    return;
  }
  if (target_.inPlace) return;
  // Someone may have put another file there since: only ours goes.
  const std::string& at = target_.target.empty() ? target_.path : target_.target;
  struct stat st {};
  if (::lstat(at.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
    ::unlink(at.c_str());
}

bool AtomicFile::write(const void* data, std::size_t length) {
  if (errno_ != 0) return false;
  if (length > 0 && std::fwrite(data, 1, length, file_) != length) {
    errno_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

void AtomicFile::fail(const std::string& fallbackReason) const {
  writeError(path_, errno_ != 0 ? std::strerror(errno_) : fallbackReason);
}

void AtomicFile::flush() {
  if (errno_ == 0 && std::fflush(file_) != 0) errno_ = errno != 0 ? errno : EIO;
  if (errno_ != 0) fail("write failed");
}

void AtomicFile::publish() {
  if (published_) return;
  flush();
  struct stat st {};
  if (::fstat(::fileno(file_), &st) != 0) writeError(path_, std::strerror(errno));
  device_ = st.st_dev;
  inode_ = st.st_ino;
  if (int r = replace(target_); r != 0) writeError(path_, std::strerror(r));
  published_ = true;
}

void AtomicFile::commit() {
  if (errno_ != 0) fail("write failed");
  int e = 0;
  if (std::fflush(file_) != 0 || (!target_.inPlace && ::fsync(::fileno(file_)) != 0)) e = errno;
  if (std::fclose(file_) != 0 && e == 0) e = errno;
  file_ = nullptr;
  if (e != 0) writeError(path_, std::strerror(e));
  if (!published_)
    if (int r = replace(target_); r != 0) writeError(path_, std::strerror(r));
  committed_ = true;
}

}  // namespace kapor::runtime::detail
