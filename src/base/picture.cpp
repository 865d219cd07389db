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
// rounds the way it reads: 2.68.
struct Scaled {
  bool negative = false;
  std::string digits;  // no leading zeros; "0" for zero
};

Scaled scaleRound(double v, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  Scaled out;
  std::size_t i = 0;
  if (s[i] == '-') {
    out.negative = true;
    ++i;
  }
  std::string mant;
  for (; i < s.size() && s[i] != 'e'; ++i)
    if (s[i] != '.') mant += s[i];
  int exp = 0;
  std::from_chars(s.data() + i + 1 + (s[i + 1] == '+'), s.data() + s.size(), exp);

  long long n = static_cast<long long>(mant.size());
  long long shift = exp - n + 1 + decimals;  // value * 10^decimals == mant * 10^shift
  std::string d;
  if (shift >= 0) {
    d = mant + std::string(static_cast<std::size_t>(shift), '0');
  } else if (-shift > n) {
    d = "0";
  } else {
    std::size_t keep = static_cast<std::size_t>(n + shift);
    d = mant.substr(0, keep);
    if (mant[keep] >= '5') {
      std::size_t k = d.size();
      while (k > 0 && d[k - 1] == '9') d[--k] = '0';
      if (k == 0)
        d.insert(d.begin(), '1');
      else
        ++d[k - 1];
    }
    if (d.empty()) d = "0";
  }
  std::size_t z = d.find_first_not_of('0');
  d = z == std::string::npos ? "0" : d.substr(z);
  if (d == "0") out.negative = false;  // "-0.00" never prints
  out.digits = std::move(d);
  return out;
}

std::string groupThousands(const std::string& intDigits) {
  std::string out;
  std::size_t n = intDigits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += intDigits[i];
  }
  return out;
}

std::string formatWith(double v, const Picture& pic) {
  auto w = static_cast<std::size_t>(pic.width);
  if (pic.text) return padRight(formatPlain(v), w);
  if (!std::isfinite(v)) return std::string(w, '#');

  Scaled sc = scaleRound(v, pic.decimals);
  if (pic.blankZero && sc.digits == "0") return std::string(w, ' ');

  auto dec = static_cast<std::size_t>(pic.decimals);
  std::string d = sc.digits;
  if (d.size() < dec + 1) d.insert(0, dec + 1 - d.size(), '0');
  std::string intPart = d.substr(0, d.size() - dec);
  std::string frac = dec ? "." + d.substr(d.size() - dec) : std::string();
  std::string sign = sc.negative ? "-" : "";

  std::string body = pic.zeroFill ? intPart + frac : groupThousands(intPart) + frac;
  if (sign.size() + body.size() > w) return std::string(w, '#');
  std::string fill(w - sign.size() - body.size(), pic.zeroFill ? '0' : ' ');
  return pic.zeroFill ? sign + fill + body : fill + sign + body;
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
  Scaled sc = scaleRound(v, decimals);
  std::string t = (sc.negative ? "-" : "") + sc.digits + "e" + std::to_string(-decimals);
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
