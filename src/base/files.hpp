#pragma once
// Where a writer puts a file so that only a complete one replaces the old: a temporary name
// beside it, renamed at the end. A path that exists and is not a regular file (a device such
// as /dev/null or /dev/stdout, a pipe) is written in place: a rename would replace the device.
#include <string>

namespace kapor {

struct WriteTarget {
  std::string path;     // the file asked for
  std::string tmp;      // where to write
  bool inPlace = false;  // tmp == path: no rename, no removal on failure, no fsync
};

// `tag` tells apart several writers of the same path in one process.
WriteTarget writeTarget(const std::string& path, const std::string& tag = {});
// Renames tmp over path unless in place; returns 0 or the errno of the failure.
int commitTarget(const WriteTarget& t);
// Removes the temporary file after a failure (never the path itself, never a device).
void discardTarget(const WriteTarget& t);

}  // namespace kapor
