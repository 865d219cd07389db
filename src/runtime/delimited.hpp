#pragma once
// The delimited file of destination "Archivo": recreated empty at the start of a run, one line
// per record, closed at the end. Every failed write is reported with the file and the reason.
#include <cstdio>
#include <string>

#include "output/error.hpp"

namespace kapor::runtime {

enum class TextEncoding { Utf8, Windows1252 };

class DelimitedFile {
 public:
  // Recreates the file empty; throws OutputError naming the file and the reason.
  explicit DelimitedFile(std::string path, TextEncoding encoding = TextEncoding::Utf8);
  ~DelimitedFile();
  DelimitedFile(const DelimitedFile&) = delete;
  DelimitedFile& operator=(const DelimitedFile&) = delete;

  void writeLine(const std::string& line);  // throws on a failed write
  void close();                              // throws when the data could not be flushed
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  TextEncoding encoding_;
  std::FILE* f_ = nullptr;
};

}  // namespace kapor::runtime
