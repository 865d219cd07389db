#pragma once
// One line of the delimited file of destination "Archivo": every field followed by ",", the
// last one included. Texts go clipped and as they stand; amounts with a zero-filled picture.
#include <string>
#include <string_view>

#include "base/picture.hpp"
#include "base/text.hpp"

namespace kapor::reports {

class FileLine {
 public:
  FileLine& text(std::string_view s) {
    line_ += clipView(s);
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
