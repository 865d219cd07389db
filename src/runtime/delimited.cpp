#include "runtime/delimited.hpp"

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
  f_ = std::fopen(path_.c_str(), "wb");
  if (!f_) throw writeError(path_, errno);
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
  const std::string converted =
      encoding_ == TextEncoding::Windows1252 ? utf8ToWindows1252(text) : std::string();
  const std::string& line = encoding_ == TextEncoding::Windows1252 ? converted : text;
  if (std::fwrite(line.data(), 1, line.size(), f_) != line.size() || std::fputc('\n', f_) == EOF)
    throw writeError(path_, errno);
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
