#pragma once
// Where a writer puts a file so that only a complete one replaces the old: a temporary name
// beside it, renamed at the end. A path that exists and is not a regular file (a device such
// as /dev/null or /dev/stdout, a pipe) is written in place: a rename would replace the device.
// The temporary name is random and the file is created exclusively, so nothing planted in a
// shared folder (a link at a name we would use) can make us write anywhere else.
#include <string>

namespace kapor {

struct WriteTarget {
  std::string path;      // the file asked for
  std::string tmp;       // where to write
  std::string dir;       // a folder of our own holding tmp, removed at the end; or empty
  bool inPlace = false;  // tmp == path: no rename, no removal on failure, no fsync
};

// A random temporary name beside `path`, ending in `tag`; nothing is created yet.
WriteTarget writeTarget(const std::string& path, const std::string& tag = {});
// For a library that opens its output by name itself: tmp is `fileName` inside a new folder
// of our own beside `path` (random name, mode 0700). Returns the target with `dir` set, or one
// with tmp empty and errno set when the folder cannot be made. A device is written in place.
WriteTarget privateWriteTarget(const std::string& path, const std::string& fileName);
// Opens tmp for writing: created exclusively without following a link (mode 0666 less the
// umask), or the device in place. Returns the descriptor, or -1 with errno set.
int openTarget(const WriteTarget& t);
// Renames tmp over path unless in place; returns 0 or the errno of the failure.
int commitTarget(const WriteTarget& t);
// Removes the temporary file after a failure (never the path itself, never a device).
void discardTarget(const WriteTarget& t);

}  // namespace kapor
