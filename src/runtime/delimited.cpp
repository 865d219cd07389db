#include "runtime/delimited.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/files.hpp"
#include "output/encoding.hpp"
#include "runtime/printable.hpp"

namespace kapor::runtime {

namespace {
OutputError writeError(const std::string& path, int err) {
  return OutputError("no se pudo escribir " + path + ": " + std::strerror(err));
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
    : path_(std::move(path)), encoding_(encoding), target_(replacingTarget(path_)) {
  // The file is made anew each run, under a temporary name put in place when the run ends:
  // a run that fails, is cancelled or refused leaves the previous file as it was. Whatever
  // stands at the name is replaced, a link included (never what it points to), and the new
  // file is created exclusively: a link planted in a shared folder cannot send the lines
  // elsewhere. A device is written in place; a pipe or a folder is refused.
  const int fd = openTarget(target_);
  if (fd < 0) throw writeError(path_, errno);
  f_ = ::fdopen(fd, "wb");
  if (!f_) {
    const int e = errno;
    ::close(fd);
    discardTarget(target_);
    throw writeError(path_, e);
  }
}

DelimitedFile::~DelimitedFile() { discard(); }

void DelimitedFile::discard() noexcept {
  if (f_) {
    std::fclose(f_);
    f_ = nullptr;
  }
  if (!committed_) {
    discardTarget(target_);
    committed_ = true;
  }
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
  if (!f_) throw OutputError("no se pudo escribir " + path_ + ": el archivo está cerrado");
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
  std::string w = path_ + ": el registro " + std::to_string(firstLossy_) + " tiene \"" +
                  firstLost_ + "\", que windows-1252 no tiene; se escribió \"?\"";
  if (lossyRecords_ > 1)
    w += " (" + std::to_string(lossyRecords_) + " registros perdieron caracteres así)";
  return w;
}

void DelimitedFile::close() {
  if (!f_) return;
  std::FILE* f = f_;
  f_ = nullptr;
  bool ok = std::fflush(f) == 0;
  int err = errno;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    if (!err) err = errno;
    discard();
    throw writeError(path_, err);
  }
  if (const int e = commitTarget(target_); e != 0) {
    discard();
    throw writeError(path_, e);
  }
  committed_ = true;
}

}  // namespace kapor::runtime
