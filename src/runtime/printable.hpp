#pragma once
// Texts as pages and files show them: a control character (a line break inside a description)
// would move or overprint what follows it, or split one record of a file over two lines, so
// each prints as one blank.
#include <string>
#include <string_view>

namespace kapor::runtime {

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes in UTF-8).
inline std::size_t controlLength(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x20 || b == 0x7F) return 1;
  if (b == 0xC2 && i + 1 < s.size()) {
    const auto n = static_cast<unsigned char>(s[i + 1]);
    if (n >= 0x80 && n < 0xA0) return 2;
  }
  return 0;
}

inline bool hasControls(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (controlLength(s, i)) return true;
  return false;
}

// Every control character made a blank; other text unchanged.
inline void blankControls(std::string& s) {
  if (!hasControls(s)) return;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = controlLength(s, i)) {
      out += ' ';
      i += n;
    } else {
      out += s[i++];
    }
  }
  s = std::move(out);
}

}  // namespace kapor::runtime
