#pragma once
// Where a writer puts a file so that only a complete one replaces the old: a temporary name
// beside it, renamed at the end. A path is first followed through its links to the file it
// names, so the file is written where the link points and the link itself stays. A character
// device (/dev/null, a terminal) is written in place: a rename would replace the device. Any
// other kind of file (a pipe, a socket, a folder) is refused, so a writer never blocks on a
// pipe nobody reads nor replaces what is not a file.
// The temporary name is random and the file is created exclusively, so nothing planted in a
// shared folder (a link at a name we would use) can make us write anywhere else.
#include <string>

#include "base/error.hpp"

namespace kapor {

struct WriteTarget {
  std::string path;      // the file asked for
  std::string target;    // the file written at the end: `path` once its links are followed
  std::string tmp;       // where to write
  std::string dir;       // a folder of our own holding tmp, removed at the end; or empty
  bool inPlace = false;  // tmp == target: no rename, no removal on failure, no fsync
};

// The file a path names once the links at its end are followed, each relative link from its
// own folder, also when the last target does not exist yet. A path that is no link is itself.
std::string followLinks(const std::string& path);

// Whether `path` (links followed) may be written: missing, a regular file or a character
// device. Returns empty, or why not, in a sentence naming the path.
std::string writableKind(const std::string& path);

// A random temporary name beside the file `path` names, ending in `tag`; nothing is created
// yet. Throws BaseError for a path that is neither a regular file nor a character device.
WriteTarget writeTarget(const std::string& path, const std::string& tag = {});
// For a file whose name we make from a base (page files, the delimited file), in a folder
// others may write to: a link at that name is replaced, never followed, so nobody can plant
// one to send our output elsewhere. A character device is written in place; any other file
// that is not regular is refused (BaseError).
WriteTarget replacingTarget(const std::string& path, const std::string& tag = {});
// For a library that opens its output by name itself: tmp is `fileName` inside a new folder
// of our own beside the file `path` names (random name, mode 0700). Returns the target with
// `dir` set, or one with tmp empty and errno set when the folder cannot be made. A device is
// written in place; any other file that is not regular is refused as by writeTarget.
WriteTarget privateWriteTarget(const std::string& path, const std::string& fileName);
// Opens tmp for writing: created exclusively without following a link (mode 0666 less the
// umask), or the device in place. Returns the descriptor, or -1 with errno set.
int openTarget(const WriteTarget& t);
// Renames tmp over the target unless in place; returns 0 or the errno of the failure.
int commitTarget(const WriteTarget& t);
// Removes the temporary file after a failure (never the target itself, never a device).
void discardTarget(const WriteTarget& t);

}  // namespace kapor
