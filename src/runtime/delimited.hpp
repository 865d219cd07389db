#pragma once
// The delimited file of destination "Archivo": recreated empty at the start of a run, one line
// per record, closed at the end. It is written under a temporary name and takes its own at
// close(): until then (and for good when the run is abandoned) the previous file stays. Every
// failed write is reported with the file and the reason.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "output/error.hpp"

namespace kapor::runtime {

enum class TextEncoding { Utf8, Windows1252 };

// One field as the file holds it: control characters made blanks (a record stays one line);
// a field holding a comma or a double quote is quoted in the RFC 4180 way, its quotes doubled.
// Any other field is written exactly as given.
std::string delimitedField(std::string_view text);
// The fields as one line, each followed by "," (the last one too).
std::string delimitedRecord(const std::vector<std::string>& fields);

class DelimitedFile {
 public:
  // Recreates the file empty; throws OutputError naming the file and the reason.
  explicit DelimitedFile(std::string path, TextEncoding encoding = TextEncoding::Utf8);
  ~DelimitedFile();
  DelimitedFile(const DelimitedFile&) = delete;
  DelimitedFile& operator=(const DelimitedFile&) = delete;

  // One record as one line: control characters become blanks. Throws on a failed write.
  void writeLine(const std::string& line);
  // The fields, each followed by "," (the last one too), each as delimitedField gives it.
  void writeRecord(const std::vector<std::string>& fields);
  // Puts the file in place; throws when the data could not be flushed or moved.
  void close();
  // Abandons the file: the temporary one is removed, the previous file stays. The destructor
  // does this for a file never closed.
  void discard() noexcept;
  const std::string& path() const { return path_; }
  long records() const { return records_; }
  // Empty, or the warning that some records hold characters the encoding cannot: the first
  // such record by number, what it could not hold, and how many records lost something.
  std::string encodingWarning() const;

 private:
  std::string path_;
  TextEncoding encoding_;
  WriteTarget target_;
  std::FILE* f_ = nullptr;
  bool committed_ = false;
  long records_ = 0;
  long lossyRecords_ = 0;
  long firstLossy_ = 0;
  std::string firstLost_;
};

}  // namespace kapor::runtime
