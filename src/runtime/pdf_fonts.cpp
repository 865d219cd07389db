#include "runtime/pdf_fonts.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "base/lazy_library.hpp"

namespace kapor::runtime::pdf {

namespace {

// Decodes one UTF-8 character at s[i] into cp; its length, 1 for a byte that starts none.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const std::size_t left = s.size() - i;
  const auto cont = [&](std::size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  if (b(0) < 0x80) {
    cp = b(0);
    return 1;
  }
  if (b(0) >= 0xC2 && b(0) < 0xE0 && cont(1)) {
    cp = (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    return 2;
  }
  if (b(0) >= 0xE0 && b(0) < 0xF0 && cont(1) && cont(2)) {
    cp = (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return 3;
  }
  if (b(0) >= 0xF0 && b(0) < 0xF5 && cont(1) && cont(2) && cont(3)) {
    cp = (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
         (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    return 4;
  }
  cp = 0xFFFD;
  return 1;
}

std::uint32_t fnv1a(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

void shapeAlone(hb_buffer_t* buf, hb_font_t* font, std::string_view text) {
  hb_buffer_clear_contents(buf);
  hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0,
                     static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(font, buf, nullptr, 0);
}

// The glyphs of a shaped buffer when each is the nominal glyph of its character, at its own
// advance, with no offset; empty otherwise.
std::vector<std::uint32_t> nominalRun(hb_buffer_t* buf, const Face& f, std::string_view text) {
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  std::vector<std::uint32_t> out;
  std::size_t i = 0;
  for (unsigned k = 0; k < n; ++k) {
    if (i >= text.size() || info[k].cluster != i) return {};
    char32_t cp = 0;
    i += decode(text, i, cp);
    hb_codepoint_t g = 0;
    if (!hb_font_get_nominal_glyph(f.hbFont(), cp, &g) || g != info[k].codepoint ||
        pos[k].x_advance != f.advances[g] || pos[k].x_offset != 0 || pos[k].y_offset != 0)
      return {};
    out.push_back(g);
  }
  if (i != text.size()) return {};
  return out;
}

std::string utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// Finds which characters need no shaping. The mono face has one advance and, as checked on
// pairs that other faces kern or join, neither kerning nor ligatures: every character that
// lays out alone as its glyph is plain. Other faces kern, so only the characters of amounts
// and codes are tried, and only when no pair of them kerns.
void findPlainCharacters(Face& f) {
  std::unique_ptr<hb_buffer_t, HbDeleter> buf(hb_buffer_create());
  std::vector<char32_t> candidates;
  if (f.fixedPitch) {
    for (char32_t cp = 0x20; cp < Face::kPlainEnd; ++cp)
      if (cp < 0x7F || cp >= 0xA0) candidates.push_back(cp);
  } else {
    for (char cp : std::string_view(" 0123456789.,-+()/%$:")) candidates.push_back(cp);
  }
  for (char32_t cp : candidates) {
    const std::string s = utf8(cp);
    shapeAlone(buf.get(), f.hbFont(), s);
    const auto g = nominalRun(buf.get(), f, s);
    if (g.size() == 1) f.plain[cp] = g[0];
  }
  bool clean = true;
  if (f.fixedPitch) {
    static constexpr std::string_view sample =
        "AVAToWafifflTh--0123456789.,:;/ \xC3\x81\xC3\x89\xC3\x8D\xC3\x93\xC3\x9A\xC3\x91"
        "\xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA\xC3\xB1";
    shapeAlone(buf.get(), f.hbFont(), sample);
    clean = !nominalRun(buf.get(), f, sample).empty();
  } else {
    for (char32_t a : candidates) {
      for (char32_t b : candidates) {
        if (!f.plain[a] || !f.plain[b]) continue;
        const std::string s = utf8(a) + utf8(b);
        shapeAlone(buf.get(), f.hbFont(), s);
        if (nominalRun(buf.get(), f, s).size() != 2) clean = false;
      }
    }
  }
  if (!clean) f.plain.fill(0);
  // A glyph numbered 0 is the missing glyph: never plain.
}

// A face's numbers and tables as HarfBuzz reads them from its file; false when it cannot.
bool made(Face& face) {
  Face* f = &face;
  hb_face_t* hbFace = f->hbFace();
  if (!hbFace) return false;
  hb_font_t* font = f->hbFont();
  f->upem = hb_face_get_upem(hbFace);
  f->glyphCount = hb_face_get_glyph_count(hbFace);
  if (f->glyphCount == 0) return false;
  hb_font_extents_t e{};
  hb_font_get_h_extents(font, &e);
  f->ascender = e.ascender;
  f->descender = e.descender;
  hb_position_t p = 0;
  hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &p);
  f->underlineOffset = p;
  hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_UNDERLINE_SIZE, &p);
  f->underlineSize = p;
  hb_position_t cap = 0;
  hb_ot_metrics_get_position_with_fallback(font, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap);
  f->capHeight = cap;
  f->italicAngle = hb_style_get_value(font, HB_STYLE_TAG_SLANT_ANGLE);
  f->advances.resize(f->glyphCount);
  std::vector<hb_codepoint_t> gids(f->glyphCount);
  for (unsigned g = 0; g < f->glyphCount; ++g) gids[g] = g;
  hb_font_get_glyph_h_advances(font, f->glyphCount, gids.data(), sizeof(hb_codepoint_t),
                               f->advances.data(), sizeof(std::int32_t));
  hb_codepoint_t zero = 0, m = 0;
  f->fixedPitch = hb_font_get_nominal_glyph(font, '0', &zero) &&
                  hb_font_get_nominal_glyph(font, 'm', &m) && f->advances[zero] == f->advances[m] &&
                  hb_font_get_nominal_glyph(font, 'i', &m) && f->advances[zero] == f->advances[m];
  char name[128] = {};
  unsigned size = sizeof name;
  hb_ot_name_get_utf8(hbFace, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name);
  for (const char* c = name; *c; ++c)
    if (*c > ' ' && *c < 0x7F && !std::strchr("()<>[]{}/%#", *c)) f->psName += *c;
  if (f->psName.empty()) f->psName = "Font";
  f->characterOf.assign(f->glyphCount, 0);
  std::unique_ptr<hb_set_t, void (*)(hb_set_t*)> unicodes(hb_set_create(), hb_set_destroy);
  hb_face_collect_unicodes(hbFace, unicodes.get());
  for (hb_codepoint_t cp = HB_SET_VALUE_INVALID; hb_set_next(unicodes.get(), &cp);) {
    hb_codepoint_t g = 0;
    if (hb_font_get_nominal_glyph(font, cp, &g) && g != 0 && g < f->glyphCount &&
        f->characterOf[g] == 0)
      f->characterOf[g] = cp;
  }
  for (char32_t cp = 0; cp < Face::kPlainEnd; ++cp) {
    hb_codepoint_t g = 0;
    f->nominal[cp] = hb_font_get_nominal_glyph(font, cp, &g) && g < f->glyphCount ? g : 0;
  }
  findPlainCharacters(*f);
  return true;
}

void put32(std::string& b, std::uint32_t v) {
  char c[4];
  std::memcpy(c, &v, 4);
  b.append(c, 4);
}

// The 32-bit word at `at`, moving past it; false past the end.
bool get32(std::string_view b, std::size_t& at, std::uint32_t& v) {
  if (at > b.size() || b.size() - at < 4) return false;
  std::memcpy(&v, b.data() + at, 4);
  at += 4;
  return true;
}

// What the writer needs of a face, as kept: its numbers on a line, its name on another, then
// as 32-bit words its advances, its characters (count, then glyph and character) and its
// plain and nominal glyphs.
std::string faceBody(const Face& f) {
  char line[320];
  std::snprintf(line, sizeof line, "%u %u %.17g %.17g %.17g %.17g %.17g %.17g %d\n", f.upem,
                f.glyphCount, f.ascender, f.descender, f.underlineOffset, f.underlineSize,
                f.capHeight, f.italicAngle, f.fixedPitch ? 1 : 0);
  std::string b = line + f.psName + '\n';
  for (std::int32_t a : f.advances) put32(b, static_cast<std::uint32_t>(a));
  std::uint32_t n = 0;
  for (char32_t c : f.characterOf) n += c != 0;
  put32(b, n);
  for (std::size_t g = 0; g < f.characterOf.size(); ++g) {
    if (f.characterOf[g] == 0) continue;
    put32(b, static_cast<std::uint32_t>(g));
    put32(b, f.characterOf[g]);
  }
  for (std::uint32_t g : f.plain) put32(b, g);
  for (std::uint32_t g : f.nominal) put32(b, g);
  return b;
}

// Takes a kept face; false, leaving it as it was, when the body is not whole.
bool keptFace(Face& f, const std::optional<std::string>& kept) {
  if (!kept) return false;
  const std::string_view b = *kept;
  Face k;
  int fixed = 0, used = 0;
  if (std::sscanf(kept->c_str(), "%u %u %lf %lf %lf %lf %lf %lf %d\n%n", &k.upem, &k.glyphCount,
                  &k.ascender, &k.descender, &k.underlineOffset, &k.underlineSize, &k.capHeight,
                  &k.italicAngle, &fixed, &used) != 9 ||
      used <= 0 || k.upem == 0 || k.glyphCount == 0 || k.glyphCount > (1u << 16))
    return false;
  std::size_t at = static_cast<std::size_t>(used);
  const std::size_t feed = b.find('\n', at);
  if (feed == std::string_view::npos || feed == at) return false;
  k.psName = std::string(b.substr(at, feed - at));
  at = feed + 1;
  k.advances.resize(k.glyphCount);
  for (std::int32_t& a : k.advances) {
    std::uint32_t v = 0;
    if (!get32(b, at, v)) return false;
    a = static_cast<std::int32_t>(v);
  }
  std::uint32_t n = 0;
  if (!get32(b, at, n) || n > k.glyphCount) return false;
  k.characterOf.assign(k.glyphCount, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t g = 0, c = 0;
    if (!get32(b, at, g) || !get32(b, at, c) || g >= k.glyphCount || c == 0) return false;
    k.characterOf[g] = c;
  }
  for (auto* table : {&k.plain, &k.nominal})
    for (std::uint32_t& g : *table)
      if (!get32(b, at, g) || g >= k.glyphCount) return false;
  if (at != b.size()) return false;
  f.upem = k.upem;
  f.glyphCount = k.glyphCount;
  f.ascender = k.ascender;
  f.descender = k.descender;
  f.underlineOffset = k.underlineOffset;
  f.underlineSize = k.underlineSize;
  f.capHeight = k.capHeight;
  f.italicAngle = k.italicAngle;
  f.fixedPitch = fixed != 0;
  f.psName = std::move(k.psName);
  f.advances = std::move(k.advances);
  f.characterOf = std::move(k.characterOf);
  f.plain = k.plain;
  f.nominal = k.nominal;
  return true;
}

// The program's folder in the user's cache folder, made when `make`; empty when there is
// nowhere to keep it.
std::string cacheFolder(bool make) {
  const char* base = std::getenv("XDG_CACHE_HOME");
  std::string dir;
  if (base && *base == '/') {
    dir = base;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    dir = std::string(home) + "/.cache";
  } else {
    return {};
  }
  if (make) ::mkdir(dir.c_str(), 0700);
  dir += "/kapor";
  if (make) ::mkdir(dir.c_str(), 0700);
  return dir;
}

// Modification time and size of a path, "-" when it is missing.
std::string fileStamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "-";
  return std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ':' +
         std::to_string(st.st_size);
}

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The file a loaded library was loaded from, found by one of its functions; empty if unknown.
std::string libraryFile(const char* soname, const char* function) {
  Dl_info info{};
  if (::dladdr(kapor::lazySymbol(soname, function), &info) == 0 || !info.dli_fname ||
      *info.dli_fname != '/')
    return {};
  return info.dli_fname;
}

// What was made from a face is kept in files of the cache folder, each named by a hash of its
// key: the key, then the stamps of the files it was made from (the face's, the libraries')
// and the loader's that found them, then the body with its size and CRC-32. A file is taken
// only when whole and while all of them are as they were; else it is made again.
constexpr std::string_view kKeptHeader = "kapor-kept 1\n";
// Files kept in each folder; past this many the oldest go.
constexpr std::size_t kKeptFiles = 64;
// A file larger than this is none of ours.
constexpr std::uintmax_t kKeptLimit = 64u << 20;

std::string keptPath(const std::string& folder, const std::string& kind, const std::string& key) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  char name[24];
  std::snprintf(name, sizeof name, "%016" PRIx64, h);
  return folder + '/' + kind + '/' + name;
}

std::optional<std::string> keptData(const std::string& kind, const std::string& key) {
  const std::string folder = cacheFolder(false);
  if (folder.empty() || key.empty()) return std::nullopt;
  // Read whole at once: a stream's characters one by one cost more than the rest of it.
  const int fd = ::open(keptPath(folder, kind, key).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uintmax_t>(st.st_size) <= kKeptLimit) {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
  }
  ::close(fd);
  if (text.size() > kKeptLimit || text.compare(0, kKeptHeader.size(), kKeptHeader) != 0 ||
      text.compare(kKeptHeader.size(), key.size(), key) != 0)
    return std::nullopt;
  std::size_t at = kKeptHeader.size() + key.size();
  bool env = false;
  int paths = 0;
  for (;;) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (line.substr(0, 4) == "env\t") {
      if (line.substr(4) != envOr("LD_LIBRARY_PATH")) return std::nullopt;
      env = true;
    } else if (line.substr(0, 5) == "path\t") {
      const std::size_t tab = line.find('\t', 5);
      if (tab == std::string_view::npos ||
          fileStamp(std::string(line.substr(tab + 1))) != line.substr(5, tab - 5))
        return std::nullopt;
      ++paths;
    } else if (line.substr(0, 5) == "data\t") {
      unsigned long long size = 0;
      unsigned long crc = 0;
      char tail = 0;
      if (!env || paths < 2 ||
          std::sscanf(std::string(line.substr(5)).c_str(), "%llu\t%lx%c", &size, &crc, &tail) !=
              2 ||
          size != text.size() - at ||
          crc32(0, reinterpret_cast<const unsigned char*>(text.data() + at),
                static_cast<uInt>(size)) != crc)
        return std::nullopt;
      return text.substr(at);
    } else {
      return std::nullopt;
    }
  }
}

// Written aside and renamed, so a reader never finds half a file; the oldest files of the
// kind go past kKeptFiles. Any failure only leaves it unkept.
void keepData(const std::string& kind, const std::string& key,
              const std::vector<std::string>& madeFrom, const std::string& body) {
  std::string folder = cacheFolder(false);
  if (folder.empty() || key.empty() || key.back() != '\n' || body.size() > kKeptLimit / 2) return;
  std::string text = std::string(kKeptHeader) + key + "env\t" + envOr("LD_LIBRARY_PATH") + '\n';
  std::vector<std::string> paths = madeFrom;
  paths.emplace_back("/etc/ld.so.cache");
  for (const std::string& p : paths) {
    if (p.empty() || p.front() != '/' || p.find_first_of("\t\n") != std::string::npos) return;
    const std::string st = fileStamp(p);
    if (st == "-") return;
    text += "path\t" + st + '\t' + p + '\n';
  }
  char data[64];
  std::snprintf(data, sizeof data, "data\t%llu\t%lx\n", static_cast<unsigned long long>(body.size()),
                crc32(0, reinterpret_cast<const unsigned char*>(body.data()),
                      static_cast<uInt>(body.size())));
  text += data;
  text += body;
  folder = cacheFolder(true);
  const std::string dir = folder + '/' + kind;
  ::mkdir(dir.c_str(), 0700);
  const std::string path = keptPath(folder, kind, key);
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      ::unlink(temp.c_str());
      return;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> kept;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_time_type t = it->last_write_time(ec);
    if (!ec) kept.emplace_back(t, it->path());
  }
  if (kept.size() <= kKeptFiles) return;
  std::sort(kept.begin(), kept.end());
  for (std::size_t i = 0; i + kKeptFiles < kept.size(); ++i) fs::remove(kept[i].second, ec);
}

}  // namespace

// The faces fontconfig chose for each font before, kept in the user's cache folder: loading
// fontconfig's configuration costs a short report's run more than the rest of its PDF. The
// file holds what the choice depended on (the file fontconfig was loaded from and the loader's
// cache, the variables, its configuration files and font folders and the folders holding them,
// the places a user adds them in, each with its time and size) and is used only while every
// one of them is as it was; the faces themselves are checked the same way. Anything else, or
// any fault reading it, asks fontconfig.
class MatchCache {
 public:
  struct Match {
    std::string file;
    unsigned index = 0;
  };

  MatchCache() : path_(place()) {}

  static constexpr const char* kHeader = "kapor-fonts 2";

  std::optional<Match> find(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    load();
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    if (stamp(it->second.file) != it->second.stamp) return std::nullopt;
    return Match{it->second.file, it->second.index};
  }

  // After fontconfig chose: the entry is kept with what the choice depended on now.
  void store(const std::string& key, const Match& m) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty() || m.file.find_first_of("\t\n") != std::string::npos) return;
    const std::string depends = dependencies();
    if (depends.empty()) return;
    if (depends != depends_) entries_.clear();
    depends_ = depends;
    entries_[key] = Entry{m.file, m.index, stamp(m.file)};
    std::string text = std::string(kHeader) + '\n' + depends_;
    for (const auto& [k, e] : entries_)
      text +=
          "match\t" + k + '\t' + std::to_string(e.index) + '\t' + e.stamp + '\t' + e.file + '\n';
    // Written aside and renamed, so a reader never finds half a file.
    const std::string temp = path_ + "." + std::to_string(::getpid());
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out.flush()) {
        ::unlink(temp.c_str());
        return;
      }
    }
    if (std::rename(temp.c_str(), path_.c_str()) != 0) ::unlink(temp.c_str());
  }

 private:
  struct Entry {
    std::string file;
    unsigned index = 0;
    std::string stamp;
  };

  // The cache file, its folders made; empty when there is nowhere to keep it.
  static std::string place() {
    const std::string dir = cacheFolder(true);
    return dir.empty() ? dir : dir + "/font-matches";  // empty: fontconfig every time
  }

  static std::string stamp(const std::string& path) { return fileStamp(path); }
  static std::string env(const char* name) { return envOr(name); }

  // The places a user adds configuration or fonts in, present or not: creating one changes
  // the choice without changing what fontconfig read.
  static std::vector<std::string> userPlaces() {
    std::vector<std::string> out;
    const std::string home = env("HOME");
    const std::string config =
        !env("XDG_CONFIG_HOME").empty() ? env("XDG_CONFIG_HOME") : home + "/.config";
    const std::string data =
        !env("XDG_DATA_HOME").empty() ? env("XDG_DATA_HOME") : home + "/.local/share";
    for (const std::string& p :
         {config + "/fontconfig", config + "/fontconfig/fonts.conf", config + "/fontconfig/conf.d",
          home + "/.fonts.conf", home + "/.fonts.conf.d", home + "/.fonts", data + "/fonts"})
      out.push_back(p);
    return out;
  }

  // The variables that change which fontconfig is loaded and what it reads.
  static std::string variables() {
    return env("LD_LIBRARY_PATH") + '\t' + env("FONTCONFIG_FILE") + '\t' + env("FONTCONFIG_PATH") +
           '\t' + env("FONTCONFIG_SYSROOT");
  }

  // The file fontconfig was loaded from: a new version is a new file. Reading the cache must
  // not load the library (that and its parser cost what the cache saves), so its version is
  // known by that file, and by the loader's cache that finds it.
  static std::string library() { return libraryFile("libfontconfig.so.1", "FcGetVersion"); }

  // What a choice depends on, as lines of the file; fontconfig must be initialised.
  static std::string dependencies() {
    const std::string lib = library();
    if (lib.empty() || lib.find_first_of("\t\n") != std::string::npos) return {};
    std::string out = "fontconfig\t" + lib + '\t' + variables() + '\n';
    std::vector<std::string> paths = userPlaces();
    paths.push_back(lib);
    paths.emplace_back("/etc/ld.so.cache");
    FcConfig* config = FcConfigGetCurrent();
    // Its caches are made from these, and change as it writes them: they are not listed.
    for (FcStrList* list : {FcConfigGetConfigFiles(config), FcConfigGetConfigDirs(config),
                            FcConfigGetFontDirs(config)}) {
      if (!list) continue;
      for (FcChar8* p; (p = FcStrListNext(list));) {
        paths.emplace_back(reinterpret_cast<const char*>(p));
        // A file added beside a configuration file (conf.d) changes its folder.
        const std::string& last = paths.back();
        if (auto slash = last.rfind('/'); slash != std::string::npos && slash > 0)
          paths.push_back(last.substr(0, slash));
      }
      FcStrListDone(list);
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (const std::string& p : paths)
      if (p.find_first_of("\t\n") == std::string::npos)
        out += "path\t" + stamp(p) + '\t' + p + '\n';
    return out;
  }

  // The entries of the file, when everything they depend on is as it was.
  void load() {
    if (loaded_ || path_.empty()) return;
    loaded_ = true;
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kHeader) return;
    std::string depends;
    std::map<std::string, Entry> entries;
    bool library = false;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::size_t at = 0;
      for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        f.push_back(line.substr(at, tab - at));
      f.push_back(line.substr(at));
      if (f[0] == "fontconfig") {
        // Its file is stamped on a line of its own.
        if (f.size() < 2 || line != "fontconfig\t" + f[1] + '\t' + variables()) return;
        library = true;
      } else if (f[0] == "path" && f.size() == 3) {
        if (stamp(f[2]) != f[1]) return;
      } else if (f[0] == "match" && f.size() == 7) {
        // match, family, bold, italic, index, stamp, file: the key is the first three after it.
        char* end = nullptr;
        const unsigned long index = std::strtoul(f[4].c_str(), &end, 10);
        if (end == f[4].c_str() || *end) return;
        entries[f[1] + '\t' + f[2] + '\t' + f[3]] = Entry{f[6], static_cast<unsigned>(index), f[5]};
        continue;
      } else {
        return;
      }
      depends += line + '\n';
    }
    if (depends.empty() || !library) return;
    depends_ = std::move(depends);
    entries_ = std::move(entries);
  }

  std::mutex mutex_;
  std::string path_;
  bool loaded_ = false;
  std::string depends_;
  std::map<std::string, Entry> entries_;
};

bool Face::hasGlyph(char32_t cp) const {
  if (cp < kPlainEnd) return nominal[cp] != 0;
  hb_codepoint_t g = 0;
  hb_font_t* font = hbFont();
  return font && hb_font_get_nominal_glyph(font, cp, &g) && g != 0;
}

void Face::open() const {
  std::call_once(opened_, [this] {
    blob_.reset(hb_blob_create_from_file_or_fail(file.c_str()));
    if (!blob_) return;
    face_.reset(hb_face_create(blob_.get(), index));
    font_.reset(hb_font_create(face_.get()));
    const int units = static_cast<int>(hb_face_get_upem(face_.get()));
    hb_font_set_scale(font_.get(), units, units);
  });
}

hb_face_t* Face::hbFace() const {
  open();
  return blob_ ? face_.get() : nullptr;
}

hb_font_t* Face::hbFont() const {
  open();
  return blob_ ? font_.get() : nullptr;
}

struct FaceSet::Pattern {
  FcPattern* pattern = nullptr;
  FcFontSet* sorted = nullptr;
  ~Pattern() {
    if (sorted) FcFontSetDestroy(sorted);
    if (pattern) FcPatternDestroy(pattern);
  }
};

// fontconfig is initialised when a choice is not in the cache, or a text needs a fallback.
FaceSet::FaceSet() : matches_(std::make_unique<MatchCache>()) {}
FaceSet::~FaceSet() = default;

std::shared_ptr<FaceSet::Pattern> FaceSet::sorted(const FontKey& k) {
  FcInit();
  auto pattern = std::make_shared<Pattern>();
  pattern->pattern = FcPatternCreate();
  FcPatternAddString(pattern->pattern, FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(k.family.c_str()));
  FcPatternAddInteger(pattern->pattern, FC_WEIGHT, k.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern->pattern, FC_SLANT, k.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern->pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern->pattern);
  FcResult result = FcResultNoMatch;
  pattern->sorted = FcFontSort(nullptr, pattern->pattern, FcTrue, nullptr, &result);
  return pattern;
}

int FaceSet::load(const std::string& file, unsigned index) {
  const std::string key = file + '#' + std::to_string(index);
  if (auto it = byFile_.find(key); it != byFile_.end()) return it->second;
  const int id = count_.load(std::memory_order_relaxed);
  if (id >= kMaxFaces) return -1;
  auto f = std::make_unique<Face>();
  f->file = file;
  f->index = index;
  char resource[16];
  std::snprintf(resource, sizeof resource, "F%08x", fnv1a(key));
  f->resource = resource;
  // Made from the file by HarfBuzz (finding the plain characters shapes a few hundred texts)
  // unless kept from an earlier run with this file and this HarfBuzz.
  const std::string faceKey =
      file.find_first_of("\t\n") == std::string::npos ? "face 1\t" + key + '\n' : std::string();
  if (!keptFace(*f, keptData("faces", faceKey))) {
    if (!made(*f)) return -1;
    keepData("faces", faceKey, {file, libraryFile("libharfbuzz.so.0", "hb_face_create")},
             faceBody(*f));
  }
  faces_[static_cast<std::size_t>(id)] = std::move(f);
  count_.store(id + 1, std::memory_order_release);
  byFile_.emplace(key, id);
  return id;
}

int FaceSet::primary(const FontSpec& spec) {
  const bool draft = isDraft(spec);
  const FontKey k{draft                    ? "DejaVu Sans Mono"
                  : spec.family == "Arial" ? "Liberation Sans"
                                           : spec.family,
                  spec.bold, spec.italic};
  const std::string key = k.family + (k.bold ? "\t1" : "\t0") + (k.italic ? "\t1" : "\t0");
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = byFont_.find(key); it != byFont_.end()) return it->second;
  const bool cacheable = k.family.find_first_of("\t\n") == std::string::npos;
  if (cacheable) {
    if (auto m = matches_->find(key)) {
      const int id = load(m->file, m->index);
      if (id >= 0) {
        byFont_.emplace(key, id);
        // The list of the faces after it, for the characters it lacks, when one is wanted.
        patterns_.try_emplace(id, nullptr);
        keys_.try_emplace(id, k);
        return id;
      }
    }
  }
  auto pattern = sorted(k);
  int id = -1;
  if (pattern->sorted && pattern->sorted->nfont > 0) {
    FcPattern* best = FcFontRenderPrepare(nullptr, pattern->pattern, pattern->sorted->fonts[0]);
    FcChar8* file = nullptr;
    int index = 0;
    if (best && FcPatternGetString(best, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(best, FC_INDEX, 0, &index);
      id = load(reinterpret_cast<const char*>(file), static_cast<unsigned>(index));
      if (id >= 0 && cacheable)
        matches_->store(key, {reinterpret_cast<const char*>(file), static_cast<unsigned>(index)});
    }
    if (best) FcPatternDestroy(best);
  }
  byFont_.emplace(key, id);
  if (id >= 0) patterns_.try_emplace(id, std::move(pattern));
  return id;
}

int FaceSet::fallback(int face, char32_t cp) {
  if (face < 0 || this->face(face).hasGlyph(cp)) return face;
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = fallback_.find({face, cp}); it != fallback_.end()) return it->second;
  int found = face;
  auto p = patterns_.find(face);
  if (p != patterns_.end() && !p->second) p->second = sorted(keys_.at(face));
  if (p != patterns_.end() && p->second->sorted) {
    FcFontSet* set = p->second->sorted;
    for (int i = 0; i < set->nfont; ++i) {
      FcCharSet* chars = nullptr;
      if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch ||
          !FcCharSetHasChar(chars, cp))
        continue;
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
      const int id = load(reinterpret_cast<const char*>(file), static_cast<unsigned>(index));
      if (id >= 0 && faces_[static_cast<std::size_t>(id)]->hasGlyph(cp)) {
        found = id;
        break;
      }
    }
  }
  fallback_.emplace(std::pair{face, cp}, found);
  return found;
}

double FaceSet::emSize(int id, const FontSpec& f) const {
  if (isDraft(f)) {
    const Face& face = this->face(id);
    hb_codepoint_t zero = face.nominal['0'];
    // A '0' at glyph 0 is not told from none by the kept table: HarfBuzz tells.
    const bool found = zero != 0 || (face.hbFont() && hb_font_get_nominal_glyph(face.hbFont(), '0', &zero));
    const double advance = found ? face.advances[zero] : face.upem * 0.6;
    return (1000.0 / 12) * face.upem / (advance > 0 ? advance : face.upem * 0.6);
  }
  return (f.size > 0 ? f.size : 10) * 1000.0 / 72;
}

// The layouts kept for a face and the ones made since, by text.
struct FaceSet::Layouts {
  bool loaded = false;
  std::unordered_map<std::string, std::vector<ShapedGlyph>> kept, made;
};

namespace {

// Texts kept for each face, and the longest kept, so the file stays short to read at every
// run: past this many the ones made last stay.
constexpr std::size_t kKeptLayouts = 1024;
constexpr std::size_t kKeptText = 256;

std::string layoutsKey(const Face& f) {
  if (f.file.find_first_of("\t\n") != std::string::npos) return {};
  return "layouts 1\t" + f.file + '#' + std::to_string(f.index) + '\n';
}

// As kept: for each text its length and bytes, its glyph count and each glyph's number,
// advance, offsets and cluster, all as 32-bit words.
void putLayout(std::string& b, const std::string& text, const std::vector<ShapedGlyph>& glyphs) {
  put32(b, static_cast<std::uint32_t>(text.size()));
  b += text;
  put32(b, static_cast<std::uint32_t>(glyphs.size()));
  for (const ShapedGlyph& g : glyphs) {
    put32(b, g.gid);
    put32(b, static_cast<std::uint32_t>(g.advance));
    put32(b, static_cast<std::uint32_t>(g.dx));
    put32(b, static_cast<std::uint32_t>(g.dy));
    put32(b, g.cluster);
  }
}

// The kept layouts of a face; none when the body is not whole.
std::unordered_map<std::string, std::vector<ShapedGlyph>> keptLayouts(
    const Face& f, const std::optional<std::string>& kept) {
  std::unordered_map<std::string, std::vector<ShapedGlyph>> out;
  if (!kept) return out;
  const std::string_view b = *kept;
  std::size_t at = 0;
  while (at < b.size()) {
    std::uint32_t length = 0, n = 0;
    if (!get32(b, at, length) || b.size() - at < length) return {};
    std::string text(b.substr(at, length));
    at += length;
    if (!get32(b, at, n) || n > length * 4u + 4u) return {};
    std::vector<ShapedGlyph> glyphs(n);
    for (ShapedGlyph& g : glyphs) {
      std::uint32_t w[5];
      for (std::uint32_t& v : w)
        if (!get32(b, at, v)) return {};
      if (w[0] >= f.glyphCount || w[4] > length) return {};
      g = {w[0], static_cast<std::int32_t>(w[1]), static_cast<std::int32_t>(w[2]),
           static_cast<std::int32_t>(w[3]), w[4]};
    }
    out.emplace(std::move(text), std::move(glyphs));
  }
  return out;
}

}  // namespace

bool FaceSet::keptLayout(int face, std::string_view text, Segment& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& slot = layouts_[face];
  if (!slot) slot = std::make_unique<Layouts>();
  Layouts& l = *slot;
  const Face& f = *faces_[static_cast<std::size_t>(face)];
  if (!l.loaded) {
    l.loaded = true;
    l.kept = keptLayouts(f, keptData("layouts", layoutsKey(f)));
  }
  const std::string key(text);
  auto it = l.kept.find(key);
  if (it == l.kept.end()) return false;
  out = Segment{};
  out.face = face;
  out.begin = 0;
  out.end = static_cast<std::uint32_t>(text.size());
  out.glyphs = it->second;
  for (const ShapedGlyph& g : out.glyphs) out.width += g.advance;
  return true;
}

void FaceSet::noteLayout(int face, std::string_view text, const Segment& s) {
  // Only a text of characters the face has itself: its layout depends on the face's file and
  // HarfBuzz alone, never on which faces fontconfig offers for what it lacks.
  if (s.face != face || s.begin != 0 || s.end != text.size() || text.empty() ||
      text.size() > kKeptText)
    return;
  const Face& f = *faces_[static_cast<std::size_t>(face)];
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    i += decode(text, i, cp);
    if (cp < 0x20 || !f.hasGlyph(cp)) return;
  }
  for (const ShapedGlyph& g : s.glyphs)
    if (g.gid == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto& slot = layouts_[face];
  if (!slot) slot = std::make_unique<Layouts>();
  if (slot->made.size() < kKeptLayouts) slot->made.emplace(std::string(text), s.glyphs);
}

void FaceSet::keepLayouts() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [face, l] : layouts_) {
    if (!l || l->made.empty()) continue;
    const Face& f = *faces_[static_cast<std::size_t>(face)];
    std::string body;
    // Sorted, so that the same texts make the same file.
    std::map<std::string_view, const std::vector<ShapedGlyph>*> all;
    for (const auto& [text, glyphs] : l->made) all.emplace(text, &glyphs);
    for (const auto& [text, glyphs] : l->kept) {
      if (all.size() >= kKeptLayouts) break;
      all.emplace(text, &glyphs);
    }
    for (const auto& [text, glyphs] : all) {
      putLayout(body, std::string(text), *glyphs);
    }
    keepData("layouts", layoutsKey(f), {f.file, libraryFile("libharfbuzz.so.0", "hb_face_create")},
             body);
    for (auto& [text, glyphs] : l->made) l->kept.emplace(text, std::move(glyphs));
    l->made.clear();
  }
}

double Shaped::width(const FaceSet& faces, double em) const {
  double w = 0;
  for (const Segment& s : segments) w += s.width * em / faces.face(s.face).upem;
  return w;
}

// The buffer is made at the first text HarfBuzz lays out: a report whose texts are all plain
// or kept never loads it.
Shaper::Shaper(FaceSet& faces) : faces_(faces) {}

const Shaped& Shaper::shape(int face, std::string_view text) {
  // Plain characters only: their glyphs side by side, without a look-up.
  const Face& f = faces_.face(face);
  scratch_.segments.resize(1);
  Segment& s = scratch_.segments[0];
  s.face = face;
  s.begin = 0;
  s.end = static_cast<std::uint32_t>(text.size());
  s.glyphs.clear();
  s.width = 0;
  bool plain = true;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = static_cast<unsigned char>(text[i]);
    std::size_t n = 1;
    if (cp >= 0x80) n = decode(text, i, cp);
    const std::uint32_t g = cp < Face::kPlainEnd ? f.plain[cp] : 0;
    if (g == 0) {
      plain = false;
      break;
    }
    s.glyphs.push_back({g, f.advances[g], 0, 0, static_cast<std::uint32_t>(i)});
    s.width += f.advances[g];
    i += n;
  }
  if (plain) return scratch_;

  key_.assign(1, static_cast<char>(face));
  key_ += text;
  if (auto it = cache_.find(key_); it != cache_.end()) return it->second;
  if (cache_.size() >= 4096) cache_.clear();
  Shaped out;
  Segment kept;
  if (faces_.keptLayout(face, text, kept)) {
    out.segments.push_back(std::move(kept));
  } else {
    layOut(face, text, out);
    if (out.segments.size() == 1) faces_.noteLayout(face, text, out.segments[0]);
  }
  return cache_.emplace(key_, std::move(out)).first->second;
}

void Shaper::layOut(int face, std::string_view text, Shaped& out) {
  // Items by face, as pango itemizes by the faces that hold each character.
  std::size_t start = 0;
  int current = -1;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = decode(text, i, cp);
    // Controls and blanks go with the text around them.
    int f = (cp < 0x20 || cp == ' ') && current >= 0 ? current : faces_.fallback(face, cp);
    if (current < 0) current = f;
    if (f != current) {
      Segment s;
      s.face = current;
      s.begin = static_cast<std::uint32_t>(start);
      s.end = static_cast<std::uint32_t>(i);
      shapeSegment(faces_.face(current), text, s);
      out.segments.push_back(std::move(s));
      start = i;
      current = f;
    }
    i += n;
  }
  if (current >= 0 && start < text.size()) {
    Segment s;
    s.face = current;
    s.begin = static_cast<std::uint32_t>(start);
    s.end = static_cast<std::uint32_t>(text.size());
    shapeSegment(faces_.face(current), text, s);
    out.segments.push_back(std::move(s));
  }
}

void Shaper::shapeSegment(const Face& f, std::string_view text, Segment& s) {
  if (!buffer_) buffer_.reset(hb_buffer_create());
  hb_buffer_t* buf = buffer_.get();
  hb_buffer_clear_contents(buf);
  hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), s.begin,
                     static_cast<int>(s.end - s.begin));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(f.hbFont(), buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  s.glyphs.reserve(n);
  for (unsigned k = 0; k < n; ++k) {
    s.glyphs.push_back(
        {info[k].codepoint, pos[k].x_advance, pos[k].x_offset, pos[k].y_offset, info[k].cluster});
    s.width += pos[k].x_advance;
  }
}

void GlyphUse::add(const FaceSet& faces, int face, std::uint32_t gid, std::string_view text) {
  if (face != lastFace_) {
    auto [it, inserted] = faces_.try_emplace(face);
    if (inserted) it->second.used.assign(faces.face(face).glyphCount, false);
    last_ = &it->second;
    lastFace_ = face;
  }
  if (gid >= last_->used.size()) return;
  last_->used[gid] = true;
  // A character's own glyph stands for that character; only the others (ligatures, forms
  // chosen by context) keep the text they came from.
  if (faces.face(face).characterOf[gid] != 0 || text.empty()) return;
  auto [it, inserted] = last_->text.try_emplace(gid, text);
  if (!inserted && std::string_view(it->second) > text) it->second = std::string(text);
}

void GlyphUse::merge(const GlyphUse& other) {
  for (const auto& [face, theirs] : other.faces_) {
    auto [it, inserted] = faces_.try_emplace(face, theirs);
    if (inserted) continue;
    PerFace& ours = it->second;
    for (std::size_t g = 0; g < theirs.used.size() && g < ours.used.size(); ++g)
      if (theirs.used[g]) ours.used[g] = true;
    for (const auto& [gid, text] : theirs.text) {
      auto [t, added] = ours.text.try_emplace(gid, text);
      if (!added && t->second > text) t->second = text;
    }
  }
  lastFace_ = -1;
  last_ = nullptr;
}

std::string subsetFont(const Face& face, const std::vector<bool>& used) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (!input) throw std::runtime_error("cannot subset the font " + face.file);
  hb_set_t* glyphs = hb_subset_input_glyph_set(input);
  hb_set_add(glyphs, 0);
  for (std::size_t g = 0; g < used.size(); ++g)
    if (used[g]) hb_set_add(glyphs, static_cast<hb_codepoint_t>(g));
  // The page content names glyphs by their numbers in the whole font; the PDF draws them and
  // never lays out again, so hinting and the layout tables are left out.
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t t :
       {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
        HB_TAG('k', 'e', 'r', 'n'), HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'),
        HB_TAG('M', 'A', 'T', 'H'), HB_TAG('G', 'P', 'K', 'G'), HB_TAG('m', 'o', 'r', 'x'),
        HB_TAG('k', 'e', 'r', 'x')})
    hb_set_add(drop, t);
  hb_face_t* source = face.hbFace();
  hb_face_t* subset = source ? hb_subset_or_fail(source, input) : nullptr;
  hb_subset_input_destroy(input);
  if (!subset) throw std::runtime_error("cannot subset the font " + face.file);
  hb_blob_t* blob = hb_face_reference_blob(subset);
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  std::string out(data, length);
  hb_blob_destroy(blob);
  hb_face_destroy(subset);
  if (out.empty()) throw std::runtime_error("cannot subset the font " + face.file);
  return out;
}

namespace {

// The glyphs as ranges, "0-3,7,9-12".
std::string glyphRanges(const std::vector<bool>& used) {
  std::string out;
  for (std::size_t g = 0; g < used.size();) {
    if (!used[g]) {
      ++g;
      continue;
    }
    std::size_t end = g;
    while (end + 1 < used.size() && used[end + 1]) ++end;
    if (!out.empty()) out += ',';
    out += std::to_string(g);
    if (end > g) out += '-' + std::to_string(end);
    g = end + 1;
  }
  return out;
}

}  // namespace

FontFile embeddedFont(const Face& face, const std::vector<bool>& used, std::string_view packer,
                      const std::function<std::string(const std::string&)>& pack) {
  std::string key;
  if (packer.find('\n') == std::string_view::npos) {
    key = "subset 2\t" + face.file + '#' + std::to_string(face.index) + "\nglyphs\t" +
          std::to_string(used.size()) + '\t' + glyphRanges(used) + "\npacker\t";
    key += packer;
    key += '\n';
  }
  // The body: the size unpacked and the box on a line, then the packed bytes.
  if (auto body = keptData("subsets", key)) {
    FontFile f;
    unsigned long long length = 0;
    int used = 0;
    if (std::sscanf(body->c_str(), "%llu %d %d %d %d\n%n", &length, &f.box[0], &f.box[1],
                    &f.box[2], &f.box[3], &used) == 5 &&
        used > 0 && length > 0) {
      f.length = static_cast<std::size_t>(length);
      f.packed = body->substr(static_cast<std::size_t>(used));
      return f;
    }
  }
  FontFile f;
  const std::string subset = subsetFont(face, used);
  f.length = subset.size();
  f.packed = pack(subset);
  // The box of the glyphs used.
  bool any = false;
  for (std::size_t g = 0; g < used.size(); ++g) {
    hb_glyph_extents_t e{};
    if (!used[g] || !hb_font_get_glyph_extents(face.hbFont(), static_cast<hb_codepoint_t>(g), &e) ||
        e.width == 0)
      continue;
    const std::array<std::int32_t, 4> b{e.x_bearing, e.y_bearing + e.height, e.x_bearing + e.width,
                                        e.y_bearing};
    if (!any) f.box = b;
    any = true;
    f.box = {std::min(f.box[0], b[0]), std::min(f.box[1], b[1]), std::max(f.box[2], b[2]),
             std::max(f.box[3], b[3])};
  }
  char line[96];
  std::snprintf(line, sizeof line, "%llu %d %d %d %d\n", static_cast<unsigned long long>(f.length),
                f.box[0], f.box[1], f.box[2], f.box[3]);
  keepData("subsets", key,
           {face.file, libraryFile("libharfbuzz-subset.so.0", "hb_subset_or_fail"),
            libraryFile("libharfbuzz.so.0", "hb_face_create")},
           line + f.packed);
  return f;
}

std::string keptPacking(const std::string& bytes, std::string_view packer,
                        const std::function<std::string(const std::string&)>& pack) {
  std::string key;
  if (packer.find('\n') == std::string_view::npos) {
    key = "packed 1\t";
    key += packer;
    key += '\n' + std::to_string(bytes.size()) + '\n' + bytes + '\n';
  }
  if (auto kept = keptData("packed", key)) return std::move(*kept);
  std::string packed = pack(bytes);
  keepData("packed", key, {libraryFile("libz.so.1", "deflate")}, packed);
  return packed;
}

}  // namespace kapor::runtime::pdf
