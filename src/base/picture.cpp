#include "base/picture.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <vector>

#include "base/text.hpp"

namespace kapor {

namespace {

// Wider pictures than any report column are taken as typing mistakes, not as requests for
// megabytes of blanks.
constexpr int kMaxWidth = 1000;

struct Picture {
  bool text = false;
  bool zeroFill = false;
  bool blankZero = false;
  int width = 0;
  int decimals = 0;
};

[[noreturn]] void bad(std::string_view picture, const char* why) {
  throw PictureError("formato no válido \"" + std::string(picture) + "\": " + why);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits as a number; false when there is none or it is too large.
bool readNumber(std::string_view p, std::size_t& i, int& out, std::size_t* digits = nullptr) {
  std::size_t start = i;
  long long v = 0;
  while (i < p.size() && isDigit(p[i])) {
    v = v * 10 + (p[i] - '0');
    if (v > kMaxWidth) return false;
    ++i;
  }
  if (digits) *digits = i - start;
  out = static_cast<int>(v);
  return i > start;
}

Picture parse(std::string_view picture) {
  std::string_view p = picture;
  std::size_t i = 0;
  if (i < p.size() && p[i] == '@') ++i;
  if (i >= p.size()) bad(picture, "falta el tipo");
  Picture pic;
  char kind = p[i++];
  if (kind == 's' || kind == 'S') {
    pic.text = true;
    if (!readNumber(p, i, pic.width)) bad(picture, "falta el ancho o es demasiado grande");
    if (pic.width == 0) bad(picture, "el ancho es cero");
    if (i != p.size()) bad(picture, "sobran caracteres después del ancho");
    return pic;
  }
  if (kind != 'n' && kind != 'N') bad(picture, "el tipo debe ser 'n' o 's'");
  std::size_t digits = 0;
  if (!readNumber(p, i, pic.width, &digits)) bad(picture, "falta el ancho o es demasiado grande");
  pic.zeroFill = digits > 1 && p[i - digits] == '0';
  if (pic.width == 0) bad(picture, "el ancho es cero");
  if (i < p.size() && p[i] == '.') {
    ++i;
    if (!readNumber(p, i, pic.decimals)) bad(picture, "faltan los decimales o son demasiados");
    if (pic.decimals > 0 && pic.decimals + 2 > pic.width)
      bad(picture, "demasiados decimales para el ancho");
  }
  if (i < p.size() && (p[i] == 'b' || p[i] == 'B')) {
    pic.blankZero = true;
    ++i;
  }
  if (i != p.size()) bad(picture, "unexpected characters");
  return pic;
}

// |v| rounded half away from zero to `decimals` places, as the integer |v| * 10^decimals in
// decimal digits. Works on the shortest decimal form of v, so 2.675 (stored a hair below)
// rounds the way it reads: 2.68. The digits stay in a buffer of the caller's: amounts are
// formatted for every line printed.
struct Scaled {
  static constexpr std::size_t kMax = 48;  // longer results take the general path
  bool negative = false;
  char buf[kMax];
  std::size_t len = 0;  // no leading zeros; "0" for zero
  std::string_view digits() const { return {buf, len}; }
  bool zero() const { return len == 1 && buf[0] == '0'; }
};

// Fills `out` with |v| * 10^decimals rounded; false when the digits would not fit its buffer
// (a huge amount with many decimals), which the general path below then makes.
// Most amounts stand far from a half at their last decimal: v * 10^decimals rounded at once
// gives what the decimal form does, without writing v's digits out. v and its shortest decimal
// form differ by half a unit in the last place of v at most, and the product adds half of its
// own: a fraction further from one half than four of the product's units rounds the same on
// both. Nearer (2.675, 0.125) only the decimal form decides.
bool scaleRoundFast(double v, int decimals, Scaled& out) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (decimals < 0 || decimals > 15 || !std::isfinite(v)) return false;
  const double r = std::fabs(v) * kPow10[decimals];
  if (!(r < 1e15)) return false;
  const double whole = std::floor(r);
  const double frac = r - whole;  // exact: r has no bits below its units' place to lose
  if (std::fabs(frac - 0.5) <= r * 0x1p-49) return false;
  auto n = static_cast<unsigned long long>(whole) + (frac > 0.5 ? 1 : 0);
  char digits[24];
  std::size_t len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  for (std::size_t k = 0; k < len; ++k) out.buf[k] = digits[len - 1 - k];
  out.len = len;
  // "-0.00" never prints.
  out.negative = v < 0 && !out.zero();
  return true;
}

bool scaleRoundInto(double v, int decimals, Scaled& out) {
  if (scaleRoundFast(v, decimals, out)) return true;
  char text[64];
  auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
  std::string_view s(text, static_cast<std::size_t>(r.ptr - text));
  std::size_t i = 0;
  out.negative = false;
  if (s[i] == '-') {
    out.negative = true;
    ++i;
  }
  char mant[32];
  std::size_t n = 0;
  for (; i < s.size() && s[i] != 'e'; ++i)
    if (s[i] != '.') mant[n++] = s[i];
  int exp = 0;
  std::from_chars(s.data() + i + 1 + (s[i + 1] == '+'), s.data() + s.size(), exp);

  const long long shift = exp - static_cast<long long>(n) + 1 + decimals;
  char* d = out.buf;
  std::size_t len = 0;
  if (shift >= 0) {
    if (n + static_cast<std::size_t>(shift) > Scaled::kMax) return false;
    std::copy(mant, mant + n, d);
    std::fill(d + n, d + n + shift, '0');
    len = n + static_cast<std::size_t>(shift);
  } else if (-shift > static_cast<long long>(n)) {
    d[0] = '0';
    len = 1;
  } else {
    const auto keep = static_cast<std::size_t>(static_cast<long long>(n) + shift);
    // One more place for a carry out of the first digit.
    std::copy(mant, mant + keep, d + 1);
    d[0] = '0';
    len = keep + 1;
    if (mant[keep] >= '5') {
      std::size_t k = len;
      while (k > 1 && d[k - 1] == '9') d[--k] = '0';
      ++d[k - 1];
    }
  }
  std::size_t z = 0;
  while (z < len && d[z] == '0') ++z;
  if (z == len) {
    d[0] = '0';
    len = 1;
    out.negative = false;  // "-0.00" never prints
  } else if (z > 0) {
    std::copy(d + z, d + len, d);
    len -= z;
  }
  out.len = len;
  return true;
}

// The general path, for results longer than the buffer: the shortest form's digits and as
// many zeros as the decimals ask for.
std::string scaledDigits(double v, int decimals, bool& negative) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t i = 0;
  negative = false;
  if (s[i] == '-') {
    negative = true;
    ++i;
  }
  std::string mant;
  for (; i < s.size() && s[i] != 'e'; ++i)
    if (s[i] != '.') mant += s[i];
  int exp = 0;
  std::from_chars(s.data() + i + 1 + (s[i + 1] == '+'), s.data() + s.size(), exp);
  const long long shift = exp - static_cast<long long>(mant.size()) + 1 + decimals;
  // Only reached with shift >= 0: every shorter result fits the buffer.
  std::string d = mant + std::string(static_cast<std::size_t>(std::max(0LL, shift)), '0');
  const std::size_t z = d.find_first_not_of('0');
  d = z == std::string::npos ? "0" : d.substr(z);
  if (d == "0") negative = false;
  return d;
}

std::string formatWith(double v, const Picture& pic) {
  auto w = static_cast<std::size_t>(pic.width);
  if (pic.text) return padRight(formatPlain(v), w);
  if (!std::isfinite(v)) return std::string(w, '#');

  Scaled sc;
  std::string general;
  std::string_view digits;
  bool negative = false;
  if (scaleRoundInto(v, pic.decimals, sc)) {
    digits = sc.digits();
    negative = sc.negative;
  } else {
    general = scaledDigits(v, pic.decimals, negative);
    digits = general;
  }
  if (pic.blankZero && digits == "0") return std::string(w, ' ');

  const auto dec = static_cast<std::size_t>(pic.decimals);
  // The digits with zeros in front up to one whole digit: "5" with two decimals is "0.05".
  const std::size_t padded = std::max(digits.size(), dec + 1);
  const std::size_t lead = padded - digits.size();
  const std::size_t intLen = padded - dec;
  auto digit = [&](std::size_t k) { return k < lead ? '0' : digits[k - lead]; };
  const std::size_t commas = pic.zeroFill ? 0 : (intLen - 1) / 3;
  const std::size_t bodyLen = intLen + commas + (dec ? dec + 1 : 0);
  const std::size_t signLen = negative ? 1 : 0;
  if (signLen + bodyLen > w) return std::string(w, '#');

  std::string out(w, pic.zeroFill ? '0' : ' ');
  std::size_t at = 0;
  if (pic.zeroFill) {
    if (negative) out[at++] = '-';
    at = w - bodyLen;
  } else {
    at = w - bodyLen - signLen;
    if (negative) out[at++] = '-';
  }
  for (std::size_t k = 0; k < intLen; ++k) {
    if (commas && k > 0 && (intLen - k) % 3 == 0) out[at++] = ',';
    out[at++] = digit(k);
  }
  if (dec) {
    out[at++] = '.';
    for (std::size_t k = intLen; k < padded; ++k) out[at++] = digit(k);
  }
  return out;
}

// A text that overflows double is huge or tiny depending on where its first significant digit
// sits; tell which so that "1e400" is not taken for zero.
bool overflowsUp(std::string_view s) {
  long long mag = 0;
  std::size_t i = 0;
  bool seenPoint = false, seenDigit = false;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      seenPoint = true;
    } else if (!seenDigit && s[i] == '0') {
      if (seenPoint) --mag;
    } else {
      seenDigit = true;
      if (!seenPoint) ++mag;
    }
  }
  long long exp = 0;
  if (i < s.size()) {
    std::string_view e = s.substr(i + 1);
    bool neg = !e.empty() && e[0] == '-';
    if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
    for (char c : e) exp = std::min(exp * 10 + (c - '0'), 1000000LL);
    if (neg) exp = -exp;
  }
  return mag + exp > 0;
}

}  // namespace

double roundHalfAway(double v, int decimals) {
  if (!std::isfinite(v)) return v;
  // Past these every double is already exact, or rounds to zero.
  if (decimals > 400) return v;
  if (decimals < -400) return 0;
  Scaled sc;
  std::string general;
  std::string_view digits;
  if (scaleRoundInto(v, decimals, sc)) {
    digits = sc.digits();
  } else {
    general = scaledDigits(v, decimals, sc.negative);
    digits = general;
  }
  std::string t = (sc.negative ? "-" : "") + std::string(digits) + "e" + std::to_string(-decimals);
  double out = 0;
  std::from_chars(t.data(), t.data() + t.size(), out);
  return out;
}

std::string formatPlain(double v) {
  if (v == 0) return "0";
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

double textToNumber(std::string_view s) {
  std::string t = trim(s);
  std::string_view body = t;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Only plain decimal numbers: from_chars would also take "inf" and "nan".
  if (body.empty() || !(isDigit(body[0]) || body[0] == '.')) return 0;
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  if (r.ptr != body.data() + body.size()) return 0;
  if (r.ec == std::errc::result_out_of_range)
    v = overflowsUp(body) ? std::numeric_limits<double>::infinity() : 0.0;
  else if (r.ec != std::errc())
    return 0;
  return negative ? -v : v;
}

std::string formatNumber(double v, std::string_view picture) {
  return formatWith(v, parse(picture));
}

std::string formatText(std::string_view s, std::string_view picture) {
  Picture pic = parse(picture);
  if (pic.text) return padRight(s, static_cast<std::size_t>(pic.width));
  return formatWith(textToNumber(s), pic);
}

std::string formatDate(const Date& d) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
  return buf;
}

std::string formatTime(const Time& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

namespace {

// The numbers of `s` between `separator`s, each of one to four digits; empty when the text is
// anything else.
std::vector<int> isoParts(std::string_view s, char separator) {
  std::vector<int> out;
  while (true) {
    const std::size_t end = std::min(s.find(separator), s.size());
    const std::string_view part = s.substr(0, end);
    int v = 0;
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (part.empty() || part.size() > 4 || ec != std::errc() || p != part.data() + part.size() ||
        part.front() == '-' || part.front() == '+')
      return {};
    out.push_back(v);
    if (end == s.size()) return out;
    s.remove_prefix(end + 1);
  }
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::optional<Date> parseIsoDate(std::string_view s) {
  const auto v = isoParts(s, '-');
  if (v.size() != 3 || v[1] < 1 || v[1] > 12 || v[2] < 1) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int days = kDays[v[1] - 1] + (v[1] == 2 && leapYear(v[0]) ? 1 : 0);
  if (v[2] > days) return std::nullopt;
  return Date{v[0], v[1], v[2]};
}

std::optional<Time> parseIsoTime(std::string_view s) {
  const auto v = isoParts(s, ':');
  if (v.size() != 3 || v[0] > 23 || v[1] > 59 || v[2] > 59) return std::nullopt;
  return Time{v[0], v[1], v[2]};
}

std::string formatPage(int page) {
  std::string n = std::to_string(page);
  return "Pagina " + (n.size() > 4 ? std::string(4, '#') : padLeft(n, 4));
}

}  // namespace kapor
