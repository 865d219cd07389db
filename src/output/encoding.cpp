/*
 * Turns UTF-8 text into windows-1252, one byte per character: utf8ToWindows1252 decodes each
 * sequence to a code point and toByte looks that up, directly or in the table for 0x80..0x9F.
 * Bytes that do not decode and characters the code page lacks come out as a question mark and are
 * noted for the caller.
 */
#include "output/encoding.hpp"

#include <array>
#include <cstdint>

namespace kapor::runtime {

namespace {
// The code points windows-1252 puts at 0x80..0x9F (0 = unassigned).
constexpr std::array<std::uint16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char toByte(std::uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] != 0 && kHigh[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}
}  // namespace

std::string utf8ToWindows1252(std::string_view s, std::string* lost) {
  std::string out;
  out.reserve(s.size());
  auto lose = [&](std::string_view what) {
    if (lost && lost->find(what) == std::string::npos) lost->append(what);
  };
  auto stray = [&](unsigned char b) {
    static const char* hex = "0123456789ABCDEF";
    const char text[] = {'\\', 'x', hex[b >> 4], hex[b & 15]};
    lose(std::string_view(text, 4));
  };
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      out += '?';  // a stray byte: not valid UTF-8
      stray(b);
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte: for len 3 it is 0x7F >> 3 = 0x0F, so E2 82
    // AC decodes to 0x20AC, which toByte finds first in kHigh and returns as 0x80.
    std::uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      ok = ok && (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    const char byte = ok ? toByte(cp) : '?';
    out += byte;
    if (!ok)
      stray(b);
    else if (byte == '?' && cp != '?')
      lose(s.substr(i, static_cast<std::size_t>(len)));
    // After a broken sequence only its lead byte is skipped, so a valid character right behind it
    // is still read.
    i += ok ? len : 1;
  }
  return out;
}

}  // namespace kapor::runtime
