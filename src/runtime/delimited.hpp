#pragma once
// The delimited file of destination "Archivo": recreated empty at the start of a run, one line
// per record, closed at the end. Every failed write is reported with the file and the reason.
#include <cstdio>
#include <string>

namespace kapor::runtime {

enum class TextEncoding { Utf8, Windows1252 };

class DelimitedFile {
 public:
  // Recreates the file empty; throws std::runtime_error naming the file and the reason.
  explicit DelimitedFile(std::string path, TextEncoding encoding = TextEncoding::Utf8);
  ~DelimitedFile();
  DelimitedFile(const DelimitedFile&) = delete;
  DelimitedFile& operator=(const DelimitedFile&) = delete;

  void writeLine(const std::string& line);  // throws on a failed write
  void close();                              // throws when the data could not be flushed
  const std::string& path() const { return path_; }
  // Empty, or the warning that some records hold characters the encoding cannot: the first
  // such record by number, what it could not hold, and how many records lost something.
  std::string encodingWarning() const;

 private:
  std::string path_;
  TextEncoding encoding_;
  std::FILE* f_ = nullptr;
  long records_ = 0;
  long lossyRecords_ = 0;
  long firstLossy_ = 0;
  std::string firstLost_;
};

}  // namespace kapor::runtime
