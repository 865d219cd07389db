#pragma once
// One line of the delimited file of destination "Archivo": every field followed by ",", the
// last one included. Texts go clipped; one holding a comma or a double quote is quoted in the
// RFC 4180 way (runtime::delimitedField), so that it never shifts the fields after it; any
// other text goes as it stands. Amounts with a zero-filled picture.
#include <string>
#include <string_view>

#include "base/picture.hpp"
#include "base/text.hpp"
#include "runtime/delimited.hpp"

namespace kapor::reports {

class FileLine {
 public:
  FileLine& text(std::string_view s) {
    line_ += runtime::delimitedField(clipView(s));
    line_ += ',';
    return *this;
  }
  // "n015.2": fifteen characters, zero-filled, two decimals, a leading minus when negative.
  FileLine& amount(double v, const char* picture = "n015.2") {
    line_ += formatNumber(v, picture);
    line_ += ',';
    return *this;
  }
  operator const std::string&() const { return line_; }
  const std::string& str() const { return line_; }

 private:
  std::string line_;
};

}  // namespace kapor::reports
