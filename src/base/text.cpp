#include "base/text.hpp"

namespace kapor {

namespace {

bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte length of the character that starts at s[i]. A byte that does not start a well-formed
// sequence counts as a character of its own, so broken input is measured and cut, never read
// past its end.
std::size_t charLen(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) -> unsigned char {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
  };
  unsigned char c = at(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return isCont(at(1)) ? 2 : 1;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return at(1) >= lo && at(1) <= hi && isCont(at(2)) ? 3 : 1;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= lo && at(1) <= hi && isCont(at(2)) && isCont(at(3)) ? 4 : 1;
  }
  return 1;
}

// Byte offset just past the first n characters.
std::size_t byteEnd(std::string_view s, std::size_t n) {
  // No more bytes than characters wanted: the whole text fits, whatever its characters.
  if (s.size() <= n) return s.size();
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k)
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : charLen(s, i);
  return i;
}

bool isClipBlank(char c) { return c == ' ' || c == '\t' || c == '\0'; }
bool isTrimBlank(char c) {
  return isClipBlank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The Spanish letters live in U+00C0..U+00FF, encoded C3 xx; lower and upper case differ by
// 0x20 in the second byte.
constexpr unsigned char kSpanishLower[] = {0xA1, 0xA9, 0xAD, 0xB3, 0xBA, 0xBC, 0xB1};

bool isSpanishLower(unsigned char b) {
  for (unsigned char l : kSpanishLower)
    if (b == l) return true;
  return false;
}
bool isSpanishUpper(unsigned char b) {
  return b >= 0x80 && b <= 0x9F && isSpanishLower(static_cast<unsigned char>(b + 0x20));
}

template <bool ToUpper>
std::string mapCase(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size();) {
    std::size_t n = charLen(out, i);
    auto c = static_cast<unsigned char>(out[i]);
    if (n == 1) {
      if (ToUpper && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 0x20);
      if (!ToUpper && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 0x20);
    } else if (n == 2 && c == 0xC3) {
      auto b = static_cast<unsigned char>(out[i + 1]);
      if (ToUpper && isSpanishLower(b)) out[i + 1] = static_cast<char>(b - 0x20);
      if (!ToUpper && isSpanishUpper(b)) out[i + 1] = static_cast<char>(b + 0x20);
    }
    i += n;
  }
  return out;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

}  // namespace

std::string_view clipView(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && isClipBlank(s[n - 1])) --n;
  return s.substr(0, n);
}

std::string clip(std::string_view s) { return std::string(clipView(s)); }

std::string upper(std::string_view s) { return mapCase<true>(s); }
std::string lower(std::string_view s) { return mapCase<false>(s); }

std::size_t charCount(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); i += charLen(s, i)) ++count;
  return count;
}

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = charLen(s, i);
    // A lead or continuation byte that starts no well-formed sequence is measured as one.
    if (n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
    i += n;
  }
  return true;
}

std::string fitChars(std::string_view s, std::size_t n) { return std::string(fitView(s, n)); }

std::string_view fitView(std::string_view s, std::size_t n) { return s.substr(0, byteEnd(s, n)); }

std::string padRight(std::string_view s, std::size_t n) {
  std::string out = fitChars(s, n);
  out.append(n - charCount(out), ' ');
  return out;
}

std::string padLeft(std::string_view s, std::size_t n) {
  std::string cut = fitChars(s, n);
  return std::string(n - charCount(cut), ' ') + cut;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isTrimBlank(s[b])) ++b;
  while (e > b && isTrimBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace kapor
