// PDF written directly: each page's texts, lines and images as a content stream, laid out as
// pango lays them out, Flate-compressed on several threads and written in page order; then
// subsets of the TrueType faces used, with the text layer that makes the file searchable.
// Nothing in the file depends on the time or on which thread drew which page.
#include <hb-ot.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "runtime/logo_pixels.hpp"
#include "runtime/pdf_fonts.hpp"
#include "runtime/render.hpp"
#include "runtime/render_internal.hpp"

namespace kapor::runtime {

namespace {

using detail::AtomicFile;
using pdf::Face;
using pdf::FaceSet;
using pdf::GlyphUse;
using pdf::Shaped;
using pdf::Shaper;

constexpr double kPointsPerUnit = 72.0 / 1000;  // the page model counts thousandths of an inch

void putInt(std::string& b, long long v) {
  char t[24];
  auto r = std::to_chars(t, t + sizeof t, v);
  b.append(t, r.ptr);
}

// A number with at most three decimals, without trailing zeros: "12", "-0.5", "1612.45".
void putNum(std::string& b, double v) {
  long long m = std::llround(v * 1000);
  if (m < 0) {
    b += '-';
    m = -m;
  }
  putInt(b, m / 1000);
  int frac = static_cast<int>(m % 1000);
  if (frac == 0) return;
  char d[4] = {char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10), 0};
  int n = 3;
  while (d[n - 1] == '0') --n;
  b += '.';
  b.append(d, static_cast<std::size_t>(n));
}

// A glyph number as the two bytes of a literal string.
void putGlyph(std::string& b, std::uint32_t gid) {
  const auto plain = [](unsigned char c) {
    return c != '(' && c != ')' && c != '\\' && c != '\r' && c != '\n';
  };
  const char two[2] = {static_cast<char>(gid >> 8), static_cast<char>(gid)};
  if (plain(static_cast<unsigned char>(two[0])) && plain(static_cast<unsigned char>(two[1]))) {
    b.append(two, 2);
    return;
  }
  for (unsigned char c : {static_cast<unsigned char>(gid >> 8), static_cast<unsigned char>(gid)}) {
    if (c == '(' || c == ')' || c == '\\') {
      b += '\\';
      b += static_cast<char>(c);
    } else if (c == '\r') {
      b += "\\r";
    } else if (c == '\n') {
      b += "\\n";
    } else {
      b += static_cast<char>(c);
    }
  }
}

void putColor(std::string& b, unsigned color, const char* op) {
  for (int shift : {16, 8, 0}) {
    putNum(b, ((color >> shift) & 0xFF) / 255.0);
    b += ' ';
  }
  b += op;
  b += '\n';
}

std::string hex4(std::uint32_t v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 0xF];
  return s;
}

// UTF-8 as the hex digits of UTF-16, big-endian.
std::string utf16Hex(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const auto c = [&](std::size_t k) {
      return char32_t(static_cast<unsigned char>(s[i + k]) & 0x3F);
    };
    char32_t cp = 0xFFFD;
    std::size_t n = 1;
    if (b < 0x80) {
      cp = b;
    } else if ((b >> 5) == 0x6 && i + 1 < s.size()) {
      cp = (char32_t(b & 0x1F) << 6) | c(1);
      n = 2;
    } else if ((b >> 4) == 0xE && i + 2 < s.size()) {
      cp = (char32_t(b & 0x0F) << 12) | (c(1) << 6) | c(2);
      n = 3;
    } else if ((b >> 3) == 0x1E && i + 3 < s.size()) {
      cp = (char32_t(b & 0x07) << 18) | (c(1) << 12) | (c(2) << 6) | c(3);
      n = 4;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += hex4(0xD800 + (cp >> 10)) + hex4(0xDC00 + (cp & 0x3FF));
    } else {
      out += hex4(cp);
    }
    i += n;
  }
  return out;
}

std::string utf8Of(char32_t cp) {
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

// A text string of the document information: literal when plain ASCII, else UTF-16 with its
// byte-order mark.
std::string textString(const std::string& s) {
  bool ascii = true;
  for (unsigned char c : s) ascii = ascii && c >= 0x20 && c < 0x7F;
  if (!ascii) return "<FEFF" + utf16Hex(s) + ">";
  std::string out = "(";
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

std::uint32_t fnv1a(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// Flate with a stream kept from page to page.
class Deflater {
 public:
  explicit Deflater(int level) {
    if (deflateInit(&z_, level) != Z_OK) throw OutputError("no arrancó zlib");
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void compress(const std::string& in, std::string& out) {
    deflateReset(&z_);
    out.resize(deflateBound(&z_, static_cast<uLong>(in.size())));
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) throw OutputError("zlib failed");
    out.resize(out.size() - z_.avail_out);
  }

 private:
  z_stream z_{};
};

// Compression level of the page streams: their texts repeat from line to line, so the
// fastest level already makes them small.
constexpr int kPageLevel = 1;
constexpr int kResourceLevel = Z_BEST_COMPRESSION;
// Pictures: detail::kImageLevel.

// The pictures of the image runs, each embedded once. Thread-safe.
class ImageSet {
 public:
  struct Image {
    std::string resource;
    detail::Pixels pixels;
  };
  // The picture of a path, loaded on first use.
  const Image& get(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = images_.find(path);
    if (it != images_.end()) return it->second;
    Image im;
    char name[16];
    std::snprintf(name, sizeof name, "Im%08x", fnv1a(path));
    im.resource = name;
    while (names_.count(im.resource)) im.resource += 'x';
    names_.insert(im.resource);
    im.pixels = detail::imagePixels(path);
    return images_.emplace(path, std::move(im)).first->second;
  }
  // After the pages: by resource name, so the file does not depend on the order of use.
  std::vector<const Image*> sorted() const {
    std::vector<const Image*> out;
    for (const auto& [path, im] : images_)
      if (im.pixels.width > 0) out.push_back(&im);
    std::sort(out.begin(), out.end(),
              [](const Image* a, const Image* b) { return a->resource < b->resource; });
    return out;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Image> images_;
  std::set<std::string> names_;
};

// A page as the workers draw it: the bytes of its texts in one buffer and their fonts in a
// short table. The report's thread copies every page it hands over, and this copy is a few
// appends where a copy of the page itself makes every text again.
struct Sheet {
  struct Text {
    int x, y, width;
    Align align;
    std::uint32_t font, at, size;
  };
  std::vector<Text> texts;
  std::string bytes;
  std::vector<FontSpec> fonts;
  std::vector<LineRun> lines;
  std::vector<ImageRun> images;

  // Reuses the room the sheet already has.
  void assign(const Page& p) {
    texts.clear();
    bytes.clear();
    fonts.clear();
    for (const TextRun& t : p.texts) {
      std::size_t f = fonts.size();
      for (std::size_t k = fonts.size(); k-- > 0;)
        if (same(fonts[k], t.font)) {
          f = k;
          break;
        }
      if (f == fonts.size()) fonts.push_back(t.font);
      texts.push_back({t.x, t.y, t.width, t.align, static_cast<std::uint32_t>(f),
                       static_cast<std::uint32_t>(bytes.size()),
                       static_cast<std::uint32_t>(t.text.size())});
      bytes += t.text;
    }
    lines = p.lines;
    images = p.images;
  }

 private:
  static bool same(const FontSpec& a, const FontSpec& b) {
    return a.size == b.size && a.bold == b.bold && a.italic == b.italic &&
           a.underline == b.underline && a.color == b.color && a.family == b.family;
  }
};

// A text of a sheet as it is drawn.
struct Run {
  int x, y, width;
  Align align;
  std::string_view text;
  const FontSpec& font;
};

// Writes the content streams of pages for one thread.
class PageWriter {
 public:
  PageWriter(FaceSet& faces, ImageSet& images) : faces_(faces), images_(images), shaper_(faces) {}

  void write(const Sheet& page, int paperHeight, std::string& out) {
    out.clear();
    out += "q\n";
    // Thousandths of an inch from the top-left corner, as the page model counts.
    putNum(out, kPointsPerUnit);
    out += " 0 0 ";
    putNum(out, -kPointsPerUnit);
    out += " 0 ";
    putNum(out, paperHeight * kPointsPerUnit);
    out += " cm\n";
    int width = -1;
    for (const LineRun& l : page.lines) {
      if (l.thickness != width) {
        width = l.thickness;
        putInt(out, width);
        out += " w\n";
      }
      putInt(out, l.x1);
      out += ' ';
      putInt(out, l.y1);
      out += " m ";
      putInt(out, l.x2);
      out += ' ';
      putInt(out, l.y2);
      out += " l S\n";
    }
    for (const ImageRun& im : page.images) writeImage(im, out);
    underlines_.clear();
    out += "BT\n";
    face_ = -1;
    em_ = 0;
    color_ = 0;
    for (const Sheet::Text& t : page.texts)
      writeText({t.x, t.y, t.width, t.align, std::string_view(page.bytes).substr(t.at, t.size),
                 page.fonts[t.font]},
                out);
    out += "ET\n";
    for (const Underline& u : underlines_) {
      putColor(out, u.color, "rg");
      for (double v : {u.x, u.y, u.width, u.height}) {
        putNum(out, v);
        out += ' ';
      }
      out += "re f\n";
    }
    out += "Q\n";
  }

  GlyphUse& use() { return use_; }

 private:
  struct Underline {
    double x, y, width, height;
    unsigned color;
  };

  // The face and em size of a font, the last one remembered: a page's runs mostly share it.
  std::pair<int, double> resolve(const FontSpec& f) {
    const bool draft = FaceSet::isDraft(f);
    if (haveLast_ && lastSpec_.bold == f.bold && lastSpec_.italic == f.italic &&
        lastSpec_.family == f.family && (draft || lastSpec_.size == f.size))
      return last_;
    const int face = faces_.primary(f);
    last_ = {face, face >= 0 ? faces_.emSize(face, f) : 0};
    lastSpec_ = f;
    haveLast_ = true;
    return last_;
  }

  // The text cut, at a character, where it would leave its box (a box without width has no
  // edge): the mono face at 12 characters to the inch, as the page model and the text pages
  // count them; any other face where its own widths reach the box's right edge.
  std::string_view fit(const Run& t, int face, double em) {
    if (t.width <= 0) return t.text;
    if (FaceSet::isDraft(t.font)) {
      const std::size_t n = static_cast<std::size_t>(std::lround(t.width * 12 / 1000.0));
      std::size_t i = 0, count = 0;
      while (i < t.text.size() && count < n) {
        const auto b = static_cast<unsigned char>(t.text[i]);
        i += b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        ++count;
      }
      return t.text.substr(0, std::min(i, t.text.size()));
    }
    const Shaped& s = shaper_.shape(face, t.text);
    if (s.width(faces_, em) <= t.width) return t.text;
    double x = 0;
    for (const auto& seg : s.segments) {
      const double scale = em / faces_.face(seg.face).upem;
      for (const auto& g : seg.glyphs) {
        x += g.advance * scale;
        if (x > t.width) return t.text.substr(0, g.cluster);
      }
    }
    return t.text;
  }

  static double alignedX(const Run& t, double width) {
    if (t.align == Align::Right) return t.x + t.width - width;
    if (t.align == Align::Center) return t.x + (t.width - width) / 2;
    return t.x;
  }

  void writeText(const Run& t, std::string& out) {
    if (t.text.empty()) return;
    const auto [face, em] = resolve(t.font);
    if (face < 0) return;
    const std::string_view text = fit(t, face, em);
    if (text.empty()) return;
    const Shaped& s = shaper_.shape(face, text);
    double width = 0, ascender = 0;
    for (const auto& seg : s.segments) {
      const Face& f = faces_.face(seg.face);
      width += seg.width * em / f.upem;
      ascender = std::max(ascender, f.ascender * em / f.upem);
    }
    // Pango puts the top of a text's line at its y and the baseline below by the ascent.
    double x = alignedX(t, width);
    const double baseline = t.y + ascender;
    if (t.font.color != color_) {
      putColor(out, t.font.color, "rg");
      color_ = t.font.color;
    }
    const double start = x;
    for (const auto& seg : s.segments) {
      const Face& f = faces_.face(seg.face);
      const double unit = em / f.upem;
      if (seg.face != face_ || em != em_) {
        out += '/';
        out += f.resource;
        out += ' ';
        putNum(out, em);
        out += " Tf\n";
        face_ = seg.face;
        em_ = em;
      }
      out += "1 0 0 -1 ";
      putNum(out, x);
      out += ' ';
      putNum(out, baseline);
      out += " Tm [(";
      double pending = 0;  // thousandths of an em to move left before the next glyph
      for (std::size_t k = 0; k < seg.glyphs.size(); ++k) {
        const auto& g = seg.glyphs[k];
        // Most glyphs sit at their own advance: nothing to add to what is pending.
        if (g.dx != 0) pending -= g.dx * 1000.0 / f.upem;
        if (std::abs(pending) > 1e-9) {
          out += ')';
          putNum(out, pending);
          out += '(';
          pending = 0;
        }
        putGlyph(out, g.gid);
        const std::uint32_t next = k + 1 < seg.glyphs.size() ? seg.glyphs[k + 1].cluster : seg.end;
        const std::uint32_t from = std::min(g.cluster, next), to = std::max(g.cluster, next);
        use_.add(faces_, seg.face, g.gid, text.substr(from, to - from));
        const std::int32_t nominal = g.gid < f.advances.size() ? f.advances[g.gid] : 0;
        if (const std::int32_t moved = nominal - g.advance + g.dx; moved != 0)
          pending += moved * 1000.0 / f.upem;
      }
      out += ")] TJ\n";
      x += seg.width * unit;
    }
    if (t.font.underline) {
      const Face& f = faces_.face(face);
      const double unit = em / f.upem;
      underlines_.push_back({start, baseline - f.underlineOffset * unit, width,
                             std::max(1.0, f.underlineSize * unit), t.font.color});
    }
  }

  void writeImage(const ImageRun& im, std::string& out) {
    const ImageSet::Image& img = images_.get(im.path);
    const double iw = img.pixels.width, ih = img.pixels.height;
    if (iw <= 0 || ih <= 0) return;
    // Fit the box keeping the picture's proportions; a box without a size takes it from the
    // picture at 96 dots per inch.
    double bw = im.width, bh = im.height;
    if (bw <= 0 && bh <= 0) {
      bw = iw * 1000 / 96;
      bh = ih * 1000 / 96;
    } else if (bw <= 0) {
      bw = bh * iw / ih;
    } else if (bh <= 0) {
      bh = bw * ih / iw;
    }
    const double scale = std::min(bw / iw, bh / ih);
    const double w = iw * scale, h = ih * scale;
    const double x = im.x + (bw - w) / 2, y = im.y + (bh - h) / 2;
    out += "q ";
    putNum(out, w);
    out += " 0 0 ";
    putNum(out, -h);
    out += ' ';
    putNum(out, x);
    out += ' ';
    putNum(out, y + h);
    out += " cm /";
    out += img.resource;
    out += " Do Q\n";
  }

  FaceSet& faces_;
  ImageSet& images_;
  Shaper shaper_;
  GlyphUse use_;
  bool haveLast_ = false;
  FontSpec lastSpec_;
  std::pair<int, double> last_{-1, 0};
  int face_ = -1;
  double em_ = 0;
  unsigned color_ = 0;
  std::vector<Underline> underlines_;
};

// The file: objects numbered as they are planned, written in order, with the offsets the
// cross-reference table needs.
class PdfOut {
 public:
  explicit PdfOut(AtomicFile& file) : file_(file) {}

  void raw(std::string_view s) {
    if (!file_.write(s)) file_.fail("write failed");
    offset_ += s.size();
  }
  void begin(int object) {
    if (static_cast<std::size_t>(object) >= offsets_.size()) offsets_.resize(object + 1, 0);
    offsets_[static_cast<std::size_t>(object)] = offset_;
    std::string s;
    putInt(s, object);
    s += " 0 obj\n";
    raw(s);
  }
  void object(int n, std::string_view dict) {
    begin(n);
    raw(dict);
    raw("\nendobj\n");
  }
  void stream(int n, std::string dict, std::string_view data) {
    begin(n);
    dict += " /Length ";
    putInt(dict, static_cast<long long>(data.size()));
    raw("<< ");
    raw(dict);
    raw(" >>\nstream\n");
    raw(data);
    raw("\nendstream\nendobj\n");
  }
  void finish(int root, int info) {
    const std::uint64_t xref = offset_;
    std::string s = "xref\n0 ";
    putInt(s, static_cast<long long>(offsets_.size()));
    s += "\n0000000000 65535 f \n";
    char entry[32];
    for (std::size_t i = 1; i < offsets_.size(); ++i) {
      std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                    static_cast<unsigned long long>(offsets_[i]));
      s += entry;
    }
    s += "trailer\n<< /Size ";
    putInt(s, static_cast<long long>(offsets_.size()));
    s += " /Root ";
    putInt(s, root);
    s += " 0 R /Info ";
    putInt(s, info);
    s += " 0 R >>\nstartxref\n";
    putInt(s, static_cast<long long>(xref));
    s += "\n%%EOF\n";
    raw(s);
  }

 private:
  AtomicFile& file_;
  std::uint64_t offset_ = 0;
  std::vector<std::uint64_t> offsets_{0};
};

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// Six capitals naming a subset, from its glyphs: the same glyphs, the same name.
std::string subsetTag(const std::vector<bool>& used) {
  std::uint32_t h = 2166136261u;
  for (std::size_t g = 0; g < used.size(); ++g)
    if (used[g]) h = (h ^ static_cast<std::uint32_t>(g)) * 16777619u;
  std::string tag(6, 'A');
  for (char& c : tag) {
    c = static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag;
}

// The objects of one embedded face, numbered from `next`: the font, its descendant, the
// descriptor, the font file and the text layer. Returns the font's number.
int writeFont(PdfOut& out, int& next, const Face& f, const GlyphUse::PerFace& use) {
  const int font = next++, cid = next++, descriptor = next++, file = next++, cmap = next++;
  const std::string name = subsetTag(use.used) + "+" + f.psName;
  const double scale = 1000.0 / f.upem;

  // Made only when the subset or the text layer was not kept packed.
  std::optional<Deflater> z;
  static const std::string packer = "flate " + std::to_string(kResourceLevel) + " " + zlibVersion();
  const auto pack = [&](const std::string& s) {
    if (!z) z.emplace(kResourceLevel);
    std::string packed;
    z->compress(s, packed);
    return packed;
  };
  const pdf::FontFile embedded = pdf::embeddedFont(f, use.used, packer, pack);
  out.stream(file, "/Length1 " + std::to_string(embedded.length) + " /Filter /FlateDecode",
             embedded.packed);

  const double italic = f.italicAngle;
  const double cap = f.capHeight;
  std::string d = "<< /Type /FontDescriptor /FontName /" + name + " /Flags ";
  putInt(d, 4 | (f.fixedPitch ? 1 : 0) | (italic != 0 ? 64 : 0));
  d += " /FontBBox [";
  for (std::int32_t v : embedded.box) {
    d += ' ';
    putInt(d, std::llround(v * scale));
  }
  d += " ] /ItalicAngle ";
  putNum(d, italic);
  d += " /Ascent ";
  putInt(d, std::llround(f.ascender * scale));
  d += " /Descent ";
  putInt(d, std::llround(f.descender * scale));
  d += " /CapHeight ";
  putInt(d, std::llround(cap * scale));
  d += " /StemV 80 /FontFile2 " + ref(file) + " >>";
  out.object(descriptor, d);

  std::string w = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                  " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                  " /FontDescriptor " +
                  ref(descriptor) + " /CIDToGIDMap /Identity /W [";
  for (std::size_t g = 0; g < use.used.size();) {
    if (!use.used[g]) {
      ++g;
      continue;
    }
    w += '\n';
    putInt(w, static_cast<long long>(g));
    w += " [";
    for (; g < use.used.size() && use.used[g]; ++g) {
      w += ' ';
      putNum(w, f.advances[g] * scale);
    }
    w += " ]";
  }
  w += " ] >>";
  out.object(cid, w);

  // The text layer: each glyph's characters, so the pages can be searched and copied.
  std::vector<std::pair<std::uint32_t, std::string>> map;
  for (std::size_t g = 1; g < use.used.size(); ++g) {
    if (!use.used[g]) continue;
    std::string text;
    if (f.characterOf[g] != 0)
      text = utf16Hex(utf8Of(f.characterOf[g]));
    else if (auto it = use.text.find(static_cast<std::uint32_t>(g)); it != use.text.end())
      text = utf16Hex(it->second);
    if (!text.empty()) map.emplace_back(static_cast<std::uint32_t>(g), std::move(text));
  }
  std::string c =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  for (std::size_t i = 0; i < map.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, map.size() - i);
    putInt(c, static_cast<long long>(n));
    c += " beginbfchar\n";
    for (std::size_t k = i; k < i + n; ++k)
      c += "<" + hex4(map[k].first) + "> <" + map[k].second + ">\n";
    c += "endbfchar\n";
  }
  c += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  out.stream(cmap, "/Filter /FlateDecode", pdf::keptPacking(c, packer, pack));

  out.object(font, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                       " /Encoding /Identity-H /DescendantFonts [" + ref(cid) + "] /ToUnicode " +
                       ref(cmap) + " >>");
  return font;
}

int writeImage(PdfOut& out, int& next, const ImageSet::Image& im) {
  const int image = next++;
  const int mask = im.pixels.hasAlpha() ? next++ : 0;
  std::optional<Deflater> z;
  std::string packed;
  // The built-in logo's rows come compressed already.
  const auto pack = [&](const std::string& rows, std::string_view prepacked) {
    if (!prepacked.empty()) return prepacked;
    if (!z) z.emplace(detail::kImageLevel);
    z->compress(rows, packed);
    return std::string_view(packed);
  };
  const std::string size =
      "/Width " + std::to_string(im.pixels.width) + " /Height " + std::to_string(im.pixels.height);
  if (mask) {
    out.stream(mask,
               "/Type /XObject /Subtype /Image " + size +
                   " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
               pack(im.pixels.alpha, im.pixels.packedAlpha));
  }
  const std::string_view rgb = pack(im.pixels.rgb, im.pixels.packedRgb);
  out.stream(image,
             "/Type /XObject /Subtype /Image " + size +
                 " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate true"
                 " /Filter /FlateDecode" +
                 (mask ? " /SMask " + ref(mask) : std::string()),
             rgb);
  return image;
}

unsigned workerCount(unsigned asked) {
  unsigned n = asked;
  if (n == 0) n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  return std::max(n, 1u);
}

// Pages a worker draws at a time.
constexpr std::size_t kBatch = 8;

// The fixed objects come first; each page is its content stream and then its page object.
constexpr int kCatalog = 1, kPages = 2, kResources = 3;
int contentOf(std::size_t i) { return static_cast<int>(4 + 2 * i); }

}  // namespace

// Pages drawn by worker threads, any of them any page, and written in page order by a writer
// thread of their own; at most `window` pages wait to be drawn or written, so a caller that
// makes pages faster than they are written waits for them.
struct PdfStream::Impl {
  Impl(const std::string& path, int paperWidth, int paperHeight, const PdfStreamOptions& o)
      : file(path), out(file), paperHeight(paperHeight), publishEarly(o.publishEarly) {
    // A binary comment after the version marks the file as binary for transfer programs.
    out.raw("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    box = "[0 0 ";
    putNum(box, paperWidth * kPointsPerUnit);
    box += ' ';
    putNum(box, paperHeight * kPointsPerUnit);
    box += ']';
    maxWorkers = workerCount(o.threads);
    window = 2 * kBatch * maxWorkers;
  }

  // The threads start with the second page: a document of one page is drawn and written on
  // the caller's thread when it is finished or waited for, which costs less than starting them.
  void startThreads() {
    if (threaded) return;
    threaded = true;
    try {
      startWorker();
      writer = std::thread([this] { write(); });
    } catch (...) {
      stop();
      throw;
    }
  }

  // The caller's own drawer and packer, made the first time it draws.
  void drawingHere() {
    if (!here) here = std::make_unique<PageWriter>(faces, images);
    if (!hereZ) hereZ.emplace(kPageLevel);
  }

  // Without threads, the caller draws and writes the pages that wait, in order.
  void drawHere() {
    if (threaded || todo.empty()) return;
    drawingHere();
    std::string content, packed;
    while (!todo.empty()) {
      auto [index, page] = std::move(todo.front());
      todo.pop_front();
      here->write(page, paperHeight, content);
      hereZ->compress(content, packed);
      writePage(index, packed);
      if (index == 0 && publishEarly) file.publish();
      ++written;
    }
  }

  // At the end the caller draws the pages still waiting beside the workers rather than wait
  // for one to wake up for them: most of a short report's pages are still waiting then, a
  // batch not being full.
  void helpDraw() {
    if (!threaded) return;
    drawingHere();
    std::string content, packed;
    std::unique_lock<std::mutex> lock(mutex);
    while (!failed && !todo.empty()) {
      auto job = std::move(todo.front());
      todo.pop_front();
      lock.unlock();
      try {
        here->write(job.second, paperHeight, content);
        hereZ->compress(content, packed);
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      lock.lock();
      const bool awaited = job.first == written;
      drawn.emplace(job.first, std::move(packed));
      packed.clear();
      done.push_back(std::move(job.second));
      if (awaited) ready.notify_one();
    }
  }

  // Workers start as pages come faster than the running ones draw them: a report of a few
  // pages starts one, not one per processor (each costs its stack and its wake-ups).
  void startWorker() {
    drawers.push_back(std::make_unique<PageWriter>(faces, images));
    workers.emplace_back([this, w = drawers.back().get()] { draw(*w); });
  }
  ~Impl() { stop(); }

  void draw(PageWriter& w) {
    try {
      Deflater z(kPageLevel);
      std::string content, packed;
      std::vector<std::pair<std::size_t, Sheet>> batch;
      std::vector<std::pair<std::size_t, std::string>> made;
      for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        ++idle;
        work.wait(lock, [&] {
          return failed || closed || todo.size() >= kBatch ||
                 (!todo.empty() && (eager || todo.front().first == 0));
        });
        --idle;
        if (failed || todo.empty()) return;
        while (!todo.empty() && batch.size() < kBatch) {
          batch.push_back(std::move(todo.front()));
          todo.pop_front();
        }
        lock.unlock();
        for (auto& [index, page] : batch) {
          w.write(page, paperHeight, content);
          z.compress(content, packed);
          made.emplace_back(index, std::move(packed));
          packed.clear();
        }
        lock.lock();
        bool awaited = false;
        for (auto& [index, data] : made) {
          awaited = awaited || index == written;
          drawn.emplace(index, std::move(data));
        }
        made.clear();
        for (auto& job : batch) done.push_back(std::move(job.second));
        batch.clear();
        // Waking the writer for any other page would only send it back to sleep.
        if (awaited) ready.notify_one();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  void writePage(std::size_t i, const std::string& data) {
    out.stream(contentOf(i), "/Filter /FlateDecode", data);
    out.object(contentOf(i) + 1, "<< /Type /Page /Parent " + ref(kPages) + " /MediaBox " + box +
                                     " /Resources " + ref(kResources) + " /Contents " +
                                     ref(contentOf(i)) + " >>");
  }

  void write() {
    try {
      std::string data;
      auto flushed = std::chrono::steady_clock::now();
      std::size_t first = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        first = written;  // the ones before were written on the caller's thread
      }
      for (std::size_t i = first;; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return failed || drawn.count(i) || (closed && i >= added); });
        if (failed || !drawn.count(i)) return;
        data.swap(drawn.at(i));
        drawn.erase(i);
        lock.unlock();
        writePage(i, data);
        if (publishEarly) {
          // Whoever reads the file while it grows finds the first page at once and the
          // others soon after they are written, without a write to the disk for each.
          const auto now = std::chrono::steady_clock::now();
          if (i == 0) {
            file.publish();
            flushed = now;
          } else if (now - flushed > std::chrono::milliseconds(100)) {
            file.flush();
            flushed = now;
          }
        }
        lock.lock();
        ++written;
        room.notify_one();
        toldCv.notify_all();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  void fail(std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!error) error = e;
    failed = true;
    notifyAll();
  }

  void notifyAll() {
    work.notify_all();
    ready.notify_all();
    room.notify_all();
    toldCv.notify_all();
  }

  // Ends the threads, whatever they were doing.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      failed = true;
      notifyAll();
    }
    join();
  }

  void join() {
    for (auto& t : workers)
      if (t.joinable()) t.join();
    if (writer.joinable()) writer.join();
  }

  void add(const Page& page) {
    std::unique_lock<std::mutex> lock(mutex);
    if (closed) throw std::logic_error("a page added to a finished PDF");
    room.wait(lock, [&] { return failed || added - written < window; });
    if (error) std::rethrow_exception(error);
    if (failed) throw OutputError("no se pudo escribir " + file.path() + ": detenido");
    // A drawn copy takes the new page: its room is reused rather than freed and allocated
    // again for every page. The copy is made with the lock free for the workers.
    Sheet copy;
    if (!done.empty()) {
      copy = std::move(done.back());
      done.pop_back();
    }
    lock.unlock();
    copy.assign(page);
    lock.lock();
    todo.emplace_back(added++, std::move(copy));
    const bool starting = !threaded;
    if (starting) {
      if (added < 2) return;
      lock.unlock();
      startThreads();
      lock.lock();
    }
    // Pages go to the workers a few at a time, the first ones at once: a wake-up per page
    // would take the report's own thread off its processor as often. While someone waits
    // for the pages each goes at once: a worker asleep would leave a short batch undrawn.
    if (starting || todo.size() == kBatch || eager) {
      if (todo.size() == kBatch && idle == 0 && workers.size() < maxWorkers) {
        try {
          startWorker();
        } catch (const std::system_error&) {
          drawers.resize(workers.size());  // the running ones go on alone
        }
      }
      work.notify_one();
    }
    // The copies beyond those the next pages take are freed here, where they were made:
    // freed on the workers they would contend for the allocator with the thread that makes
    // the report.
    std::vector<Sheet> free;
    if (done.size() > window) {
      free.assign(std::make_move_iterator(done.begin() + static_cast<std::ptrdiff_t>(window)),
                  std::make_move_iterator(done.end()));
      done.resize(window);
    }
    lock.unlock();
  }

  bool waitWritten(std::size_t n, const PageProgress& progress, std::size_t total) {
    drawHere();
    std::unique_lock<std::mutex> lock(mutex);
    // Someone waits for the pages: they are drawn however few are waiting.
    if (!eager || !todo.empty()) {
      eager = true;
      work.notify_all();
    }
    while (told < n) {
      toldCv.wait(lock, [&] { return failed || written > told; });
      if (failed) break;
      const std::size_t now = written;
      while (told < std::min(now, n)) {
        ++told;
        if (!progress) continue;
        lock.unlock();
        const bool go = progress(told, total);
        lock.lock();
        if (!go) return false;
      }
    }
    if (error) std::rethrow_exception(error);
    return true;
  }

  void sync() {
    drawHere();
    std::unique_lock<std::mutex> lock(mutex);
    const bool wasEager = eager;
    eager = true;
    work.notify_all();
    toldCv.wait(lock, [&] { return failed || written >= added; });
    eager = wasEager;
    if (error) std::rethrow_exception(error);
    // The writer waits for a page that has not come: the file is the caller's for a moment.
    if (publishEarly && written > 0) file.flush();
  }

  void finish(const std::string& title) {
    // A document without pages still makes a valid file: one blank page.
    if (added == 0) add(Page{});
    drawHere();
    helpDraw();
    {
      std::lock_guard<std::mutex> lock(mutex);
      closed = true;
      notifyAll();
    }
    join();
    if (error) std::rethrow_exception(error);
    const std::size_t pages = added;

    GlyphUse use;
    if (here) use.merge(here->use());
    for (auto& w : drawers) use.merge(w->use());
    int next = contentOf(pages);
    std::vector<std::pair<std::string, int>> fonts;
    for (const auto& [id, perFace] : use.faces()) fonts.emplace_back(faces.face(id).resource, id);
    std::sort(fonts.begin(), fonts.end());
    std::string resources = "<< /Font <<";
    for (const auto& [name, id] : fonts) {
      const int n = writeFont(out, next, faces.face(id), use.faces().at(id));
      resources += " /" + name + " " + ref(n);
    }
    resources += " >> /XObject <<";
    for (const ImageSet::Image* im : images.sorted())
      resources += " /" + im->resource + " " + ref(writeImage(out, next, *im));
    resources += " >> >>";
    out.object(kResources, resources);

    std::string kids = "<< /Type /Pages /Kids [";
    for (std::size_t i = 0; i < pages; ++i) {
      kids += i % 10 == 0 ? "\n" : " ";
      kids += ref(contentOf(i) + 1);
    }
    kids += " ] /Count " + std::to_string(pages) + " >>";
    out.object(kPages, kids);
    out.object(kCatalog, "<< /Type /Catalog /Pages " + ref(kPages) + " >>");
    const int info = next++;
    std::string meta = "<<";
    if (!title.empty()) meta += " /Title " + textString(title);
    meta += " /Creator (KAPOR) /Producer (KAPOR) >>";
    out.object(info, meta);
    out.finish(kCatalog, info);
    file.commit();
    faces.keepLayouts();
  }

  AtomicFile file;
  PdfOut out;
  FaceSet faces;
  ImageSet images;
  int paperHeight;
  bool publishEarly;
  std::string box;
  std::size_t window = 4;
  unsigned maxWorkers = 1;
  unsigned idle = 0;  // workers waiting for pages
  bool threaded = false;
  // What draws on the caller's thread before the threads start, and beside them at the end.
  std::unique_ptr<PageWriter> here;
  std::optional<Deflater> hereZ;
  // Grown by the caller's thread only, which alone joins them.
  std::vector<std::unique_ptr<PageWriter>> drawers;
  std::vector<std::thread> workers;
  std::thread writer;

  std::mutex mutex;
  // Workers wait for pages to draw, the writer for its next page, the caller for room and
  // for pages written.
  std::condition_variable work, ready, room, toldCv;
  std::deque<std::pair<std::size_t, Sheet>> todo;  // pages to draw
  std::map<std::size_t, std::string> drawn;       // drawn, waiting for their turn
  std::vector<Sheet> done;                        // the copies drawn, to reuse or free
  std::size_t added = 0, written = 0, told = 0;
  bool closed = false, failed = false;
  bool eager = false;  // pages are drawn as they come, not a batch at a time
  std::exception_ptr error;
};

PdfStream::PdfStream(const std::string& path, int paperWidth, int paperHeight,
                     const PdfStreamOptions& options)
    : impl_(std::make_unique<Impl>(path, paperWidth, paperHeight, options)) {}

PdfStream::~PdfStream() = default;

void PdfStream::add(const Page& page) { impl_->add(page); }

void PdfStream::sync() { impl_->sync(); }

std::size_t PdfStream::pages() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->added;
}

void PdfStream::finish(const std::string& title) {
  if (!impl_) throw std::logic_error("the PDF has already finished");
  impl_->finish(title);
  impl_.reset();
}

bool renderPdf(const Document& doc, const std::string& path, const PdfOptions& options) {
  const std::size_t total = std::max<std::size_t>(doc.pages.size(), 1);
  PdfStreamOptions so;
  so.threads =
      static_cast<unsigned>(std::clamp<std::size_t>(total, 1, workerCount(options.threads)));
  PdfStream pdf(path, doc.paperWidth, doc.paperHeight, so);
  PdfStream::Impl& s = *pdf.impl_;
  // Pages go in a window ahead of the one told, so the threads stay busy while each written
  // page is told in order; a stop leaves no file.
  const std::size_t ahead = s.window;
  std::size_t added = 0;
  for (std::size_t i = 0; i < doc.pages.size(); ++i) {
    while (added < doc.pages.size() && added < i + ahead) {
      doc.pages.visit(added, [&](const Page& page) { s.add(page); });
      ++added;
    }
    if (!s.waitWritten(i + 1, options.progress, total)) return false;
  }
  if (doc.pages.empty()) {
    s.add(Page{});
    if (!s.waitWritten(1, options.progress, total)) return false;
  }
  pdf.finish(doc.title);
  return true;
}
void renderPdf(const Document& doc, const std::string& path) { (void)renderPdf(doc, path, {}); }

}  // namespace kapor::runtime
