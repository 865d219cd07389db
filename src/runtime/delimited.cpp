#include "runtime/delimited.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "output/encoding.hpp"
#include "runtime/printable.hpp"

namespace kapor::runtime {

namespace {
OutputError writeError(const std::string& path, int err) {
  return OutputError("cannot write " + path + ": " + std::strerror(err));
}
}  // namespace

std::string delimitedField(std::string_view text) {
  std::string field(text);
  blankControls(field);
  if (field.find_first_of(",\"") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

DelimitedFile::DelimitedFile(std::string path, TextEncoding encoding)
    : path_(std::move(path)), encoding_(encoding) {
  // The file is made anew each run. Whatever stands at its name is removed, a link included
  // (never what it points to), and the new file is created exclusively: a link planted in a
  // shared folder cannot send the lines elsewhere. A device is written in place.
  struct stat st {};
  int fd = -1;
  if (::lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    fd = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  } else {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) throw writeError(path_, errno);
    fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (fd < 0) throw writeError(path_, errno);
  f_ = ::fdopen(fd, "wb");
  if (!f_) {
    const int e = errno;
    ::close(fd);
    throw writeError(path_, e);
  }
}

DelimitedFile::~DelimitedFile() {
  if (f_) std::fclose(f_);
}

std::string delimitedRecord(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& f : fields) line += delimitedField(f) + ",";
  return line;
}

void DelimitedFile::writeRecord(const std::vector<std::string>& fields) {
  writeLine(delimitedRecord(fields));
}

void DelimitedFile::writeLine(const std::string& given) {
  if (!f_) throw OutputError("cannot write " + path_ + ": the file is closed");
  std::string blanked;
  if (hasControls(given)) {
    blanked = given;
    blankControls(blanked);
  }
  const std::string& text = blanked.empty() ? given : blanked;
  ++records_;
  std::string lost;
  const std::string converted =
      encoding_ == TextEncoding::Windows1252 ? utf8ToWindows1252(text, &lost) : std::string();
  if (!lost.empty() && lossyRecords_++ == 0) {
    firstLossy_ = records_;
    firstLost_ = lost;
  }
  const std::string& line = encoding_ == TextEncoding::Windows1252 ? converted : text;
  if (std::fwrite(line.data(), 1, line.size(), f_) != line.size() || std::fputc('\n', f_) == EOF)
    throw writeError(path_, errno);
}

std::string DelimitedFile::encodingWarning() const {
  if (lossyRecords_ == 0) return {};
  std::string w = path_ + ": record " + std::to_string(firstLossy_) + " holds \"" + firstLost_ +
                  "\", which windows-1252 cannot hold; written as \"?\"";
  if (lossyRecords_ > 1) w += " (" + std::to_string(lossyRecords_) + " records lost characters so)";
  return w;
}

void DelimitedFile::close() {
  if (!f_) return;
  std::FILE* f = f_;
  f_ = nullptr;
  bool ok = std::fflush(f) == 0;
  int err = errno;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) throw writeError(path_, err ? err : errno);
}

}  // namespace kapor::runtime
