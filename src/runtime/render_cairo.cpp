// Page images through cairo, texts through pango: the preview, and where texts show.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#ifdef KAPOR_HAVE_GDK_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

#include "base/files.hpp"
#include "base/text.hpp"
#include "runtime/logo_pixels.hpp"
#include "runtime/render.hpp"
#include "runtime/render_internal.hpp"

// The built-in logo, embedded at build time from assets/logo.png: the file, and its rows as
// the PDF writer embeds them (made by pack_logo.cpp).
extern const unsigned char kapor_logo_png[];
extern const std::size_t kapor_logo_png_size;
extern const int kapor_logo_width, kapor_logo_height;
extern const unsigned char kapor_logo_rgb[], kapor_logo_alpha[];
extern const std::size_t kapor_logo_rgb_size, kapor_logo_alpha_size;

namespace kapor::runtime {

namespace {

constexpr double kUnitsPerInch = 1000;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct GObjectDeleter {
  void operator()(void* o) const { g_object_unref(o); }
};
struct FontDescDeleter {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct FontOptionsDeleter {
  void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Cairo = std::unique_ptr<cairo_t, CairoDeleter>;
using Layout = std::unique_ptr<PangoLayout, GObjectDeleter>;
using FontDesc = std::unique_ptr<PangoFontDescription, FontDescDeleter>;

using detail::AtomicFile;
using detail::writeError;

// cairo's stream callback into a file written whole or not at all.
cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
  return static_cast<AtomicFile*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                : CAIRO_STATUS_WRITE_ERROR;
}

struct PngReader {
  const unsigned char* data;
  std::size_t size;
  std::size_t at = 0;
  static cairo_status_t read(void* closure, unsigned char* out, unsigned int length) {
    auto* self = static_cast<PngReader*>(closure);
    if (self->size - self->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, self->data + self->at, length);
    self->at += length;
    return CAIRO_STATUS_SUCCESS;
  }
};

Surface builtinLogo() {
  PngReader reader{kapor_logo_png, kapor_logo_png_size};
  return Surface(cairo_image_surface_create_from_png_stream(&PngReader::read, &reader));
}

bool usable(const Surface& s) { return s && cairo_surface_status(s.get()) == CAIRO_STATUS_SUCCESS; }

#ifdef KAPOR_HAVE_GDK_PIXBUF
Surface loadWithPixbuf(const std::string& path) {
  GError* error = nullptr;
  std::unique_ptr<GdkPixbuf, GObjectDeleter> pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (error) g_error_free(error);
  if (!pixbuf) return nullptr;
  GdkPixbuf* pb = pixbuf.get();
  int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  bool alpha = gdk_pixbuf_get_has_alpha(pb);
  if (gdk_pixbuf_get_bits_per_sample(pb) != 8 || channels < (alpha ? 4 : 3)) return nullptr;
  Surface s(cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h));
  if (!usable(s)) return nullptr;
  cairo_surface_flush(s.get());
  const guchar* src = gdk_pixbuf_read_pixels(pb);
  unsigned char* dst = cairo_image_surface_get_data(s.get());
  int dstStride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < h; ++y) {
    const guchar* p = src + static_cast<std::ptrdiff_t>(y) * stride;
    auto* q = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * dstStride);
    for (int x = 0; x < w; ++x, p += channels) {
      std::uint32_t a = alpha ? p[3] : 255;
      // cairo wants premultiplied alpha.
      std::uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
      q[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}
#endif

// PNG through cairo, JPEG through gdk-pixbuf when built with it; null for a path that is not
// a picture these can read.
Surface loadFile(const std::string& path) {
  if (path.empty()) return nullptr;
  char magic[4] = {};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in.read(magic, sizeof magic)) return nullptr;
  }
  Surface s;
  if (std::memcmp(magic, "\x89PNG", 4) == 0) {
    s.reset(cairo_image_surface_create_from_png(path.c_str()));
  } else {
#ifdef KAPOR_HAVE_GDK_PIXBUF
    s = loadWithPixbuf(path);
#endif
  }
  return usable(s) ? std::move(s) : nullptr;
}

// Anything that cannot be read shows the built-in logo, as a missing logo file does.
Surface loadImage(const std::string& path) {
  Surface s = loadFile(path);
  return s ? std::move(s) : builtinLogo();
}

// Decodes one UTF-8 character at s[i]; 0 when the bytes there are not a well-formed one.
int utf8Length(const std::string& s, std::size_t i, char32_t& cp) {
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
    return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) ? 3 : 0;
  }
  return 0;  // four-byte characters are never in the mono face's table
}

// A font as the painter uses it. Texts of the mono face whose characters all have a known
// glyph are drawn straight through cairo: the face has one advance and no kerning or
// ligatures, so a text's glyphs are its characters' glyphs side by side, and laying it out
// (itemizing, shaping, breaking lines) for each of hundreds of thousands of runs would only
// find the same glyphs again.
struct Face {
  FontDesc desc;
  std::unique_ptr<PangoFont, GObjectDeleter> font;  // set when the glyph table may be used
  cairo_scaled_font_t* scaled = nullptr;            // owned by font
  int advance = 0;                                  // pango units
  double baseline = 0;                              // below the top of the line
  // Glyph by character, found by laying out the character alone; kNoGlyph when that does not
  // give exactly one glyph of this font at the common advance.
  static constexpr unsigned long kNoGlyph = ~0ul;
  static constexpr char32_t kTableEnd = 0x250;  // Latin, Latin-1 and Latin Extended
  std::array<unsigned long, kTableEnd> glyphs{};
  std::array<bool, kTableEnd> probed{};
  // Texts laid out by pango, by underline mark and text.
  std::unordered_map<std::string, Layout> layouts;
};

class PagePainter {
 public:
  explicit PagePainter(cairo_t* cr) : cr_(cr), layout_(pango_cairo_create_layout(cr)) {
    PangoContext* ctx = pango_layout_get_context(layout_.get());
    // Unhinted metrics keep 12 characters to the inch at every resolution, so the PDF and the
    // preview images lay out alike.
    std::unique_ptr<cairo_font_options_t, FontOptionsDeleter> opts(cairo_font_options_create());
    cairo_font_options_set_hint_metrics(opts.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(opts.get(), CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(ctx, opts.get());
    pango_context_set_round_glyph_positions(ctx, FALSE);
    pango_layout_context_changed(layout_.get());
    draftSize_ = draftFontSize();
    // Surfaces that keep text (PDF) get the characters behind each glyph, as pango gives them.
    withClusters_ = cairo_surface_has_show_text_glyphs(cairo_get_target(cr)) != 0;
  }

  // Where a text shows on the page: across, the room its visible characters take (blanks
  // that pad it show nothing); down, the ink of its glyphs. Fitted to the box it was given.
  TextBox measure(const TextRun& t) {
    TextBox b{t.x, t.y, 0, 0, fit(face(t.font), t)};
    const std::size_t first = b.text.find_first_not_of(' ');
    if (first == std::string::npos) return {t.x, t.y, 0, 0, {}};
    std::size_t last = b.text.find_last_not_of(' ');
    while (last > first && (static_cast<unsigned char>(b.text[last]) & 0xC0) == 0x80) --last;
    TextRun fitted = t;
    fitted.text = b.text;
    PangoLayout* layout = cachedLayout(face(t.font), fitted);
    PangoRectangle ink, logical, from, to;
    pango_layout_get_extents(layout, &ink, &logical);
    pango_layout_index_to_pos(layout, static_cast<int>(first), &from);
    pango_layout_index_to_pos(layout, static_cast<int>(last), &to);
    const double left = alignedX(t, logical.width / double(PANGO_SCALE));
    b.x = static_cast<int>(std::lround(left + from.x / double(PANGO_SCALE)));
    b.width = static_cast<int>(std::lround((to.x + to.width - from.x) / double(PANGO_SCALE)));
    b.y = t.y + static_cast<int>(std::lround(ink.y / double(PANGO_SCALE)));
    b.height = static_cast<int>(std::lround(ink.height / double(PANGO_SCALE)));
    b.text = clip(b.text.substr(first));
    return b;
  }

  void paint(const Page& page) {
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    for (const LineRun& l : page.lines) {
      cairo_set_line_width(cr_, l.thickness);
      cairo_move_to(cr_, l.x1, l.y1);
      cairo_line_to(cr_, l.x2, l.y2);
      cairo_stroke(cr_);
    }
    for (const ImageRun& im : page.images) paintImage(im);
    for (const TextRun& t : page.texts) paintText(t);
    flushGlyphs();
    cairo_restore(cr_);
  }

 private:
  static bool isDraft(const FontSpec& f) { return f.family == "Draft 12cpi"; }
  static bool sameFace(const FontSpec& a, const FontSpec& b) {
    return a.bold == b.bold && a.italic == b.italic && a.family == b.family &&
           (a.size == b.size || isDraft(a));
  }

  double draftFontSize() {
    FontDesc desc(pango_font_description_from_string("DejaVu Sans Mono"));
    constexpr double probe = 1000;
    pango_font_description_set_absolute_size(desc.get(), probe * PANGO_SCALE);
    pango_layout_set_font_description(layout_.get(), desc.get());
    pango_layout_set_attributes(layout_.get(), nullptr);
    pango_layout_set_text(layout_.get(), "0000000000", -1);
    PangoRectangle logical;
    pango_layout_get_extents(layout_.get(), nullptr, &logical);
    double advance = logical.width / double(PANGO_SCALE) / 10;
    return advance > 0 ? probe * (kUnitsPerInch / 12) / advance : probe * 0.6;
  }

  void setColor(unsigned color) {
    cairo_set_source_rgb(cr_, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         (color & 0xFF) / 255.0);
  }

  Face& face(const FontSpec& f) {
    if (last_ && sameFace(lastSpec_, f)) return *last_;
    std::string key =
        f.family + '\x1f' + std::to_string(f.size) + (f.bold ? "b" : "") + (f.italic ? "i" : "");
    if (isDraft(f)) key = f.family + (f.bold ? "b" : "") + (f.italic ? "i" : "");
    auto it = faces_.find(key);
    if (it == faces_.end()) it = faces_.emplace(key, makeFace(f)).first;
    lastSpec_ = f;
    last_ = it->second.get();
    return *last_;
  }

  std::unique_ptr<Face> makeFace(const FontSpec& f) {
    auto face = std::make_unique<Face>();
    face->desc.reset(pango_font_description_new());
    PangoFontDescription* desc = face->desc.get();
    if (isDraft(f)) {
      pango_font_description_set_family(desc, "DejaVu Sans Mono");
      pango_font_description_set_absolute_size(desc, draftSize_ * PANGO_SCALE);
    } else {
      pango_font_description_set_family(desc,
                                        f.family == "Arial" ? "Liberation Sans" : f.family.c_str());
      double size = f.size > 0 ? f.size : 10;
      pango_font_description_set_absolute_size(desc, size * kUnitsPerInch / 72 * PANGO_SCALE);
    }
    pango_font_description_set_weight(desc, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    if (isDraft(f)) enableGlyphTable(*face);
    return face;
  }

  // Lays out text alone in the face; the glyphs of its single run, or false when pango needs
  // more than one run (a fallback font, another direction) or more than one line.
  bool layOutAlone(Face& face, const char* text, PangoGlyphString*& glyphs, PangoFont*& font) {
    PangoLayout* layout = layout_.get();
    pango_layout_set_font_description(layout, face.desc.get());
    pango_layout_set_attributes(layout, nullptr);
    pango_layout_set_text(layout, text, -1);
    if (pango_layout_get_line_count(layout) != 1) return false;
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    if (!line->runs || line->runs->next) return false;
    auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
    if (run->item->analysis.level != 0) return false;
    glyphs = run->glyphs;
    font = run->item->analysis.font;
    return true;
  }

  static bool plainGlyph(const PangoGlyphInfo& g, int advance) {
    return g.geometry.width == advance && g.geometry.x_offset == 0 && g.geometry.y_offset == 0 &&
           g.glyph != PANGO_GLYPH_EMPTY && (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0;
  }

  // Uses the glyph table only when a sample with pairs that other faces kern or join lays out
  // exactly as its characters' glyphs side by side.
  void enableGlyphTable(Face& face) {
    static const char* const sample = "AVAToWafifflTh--0123456789.,:;/ ÁÉÍÓÚÑáéíóúñ";
    PangoGlyphString* glyphs = nullptr;
    PangoFont* font = nullptr;
    if (!layOutAlone(face, sample, glyphs, font) || !PANGO_IS_CAIRO_FONT(font)) return;
    face.advance = glyphs->glyphs[0].geometry.width;
    face.baseline = pango_layout_get_baseline(layout_.get()) / double(PANGO_SCALE);
    std::vector<unsigned long> expected;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      if (!plainGlyph(glyphs->glyphs[i], face.advance)) return;
      expected.push_back(glyphs->glyphs[i].glyph);
    }
    face.font.reset(PANGO_FONT(g_object_ref(font)));
    face.scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
    std::vector<unsigned long> composed;
    const std::string text = sample;
    for (std::size_t i = 0; i < text.size();) {
      char32_t cp = 0;
      int n = utf8Length(text, i, cp);
      composed.push_back(n > 0 ? glyph(face, cp) : Face::kNoGlyph);
      i += n > 0 ? n : 1;
    }
    if (!face.scaled || composed != expected) {
      face.font.reset();
      face.scaled = nullptr;
    }
  }

  unsigned long glyph(Face& face, char32_t cp) {
    if (cp < 0x20 || cp >= Face::kTableEnd || (cp >= 0x7F && cp < 0xA0)) return Face::kNoGlyph;
    if (face.probed[cp]) return face.glyphs[cp];
    face.probed[cp] = true;
    face.glyphs[cp] = Face::kNoGlyph;
    char utf8[3] = {};
    if (cp < 0x80) {
      utf8[0] = static_cast<char>(cp);
    } else {
      utf8[0] = static_cast<char>(0xC0 | (cp >> 6));
      utf8[1] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    PangoGlyphString* glyphs = nullptr;
    PangoFont* font = nullptr;
    if (layOutAlone(face, utf8, glyphs, font) && font == face.font.get() &&
        glyphs->num_glyphs == 1 && plainGlyph(glyphs->glyphs[0], face.advance) &&
        pango_layout_get_baseline(layout_.get()) / double(PANGO_SCALE) == face.baseline) {
      face.glyphs[cp] = glyphs->glyphs[0].glyph;
    }
    return face.glyphs[cp];
  }

  // Adds the run's glyphs from the face's table to the pending ones; false, adding nothing,
  // when some character is not in the table.
  bool appendGlyphs(Face& face, const TextRun& t) {
    const std::size_t first = glyphs_.size();
    char32_t cp = 0;
    for (std::size_t i = 0; i < t.text.size();) {
      int n = utf8Length(t.text, i, cp);
      unsigned long g = n > 0 ? glyph(face, cp) : Face::kNoGlyph;
      if (g == Face::kNoGlyph) {
        glyphs_.resize(first);
        clusters_.resize(first);
        return false;
      }
      glyphs_.push_back(cairo_glyph_t{g, 0, 0});
      clusters_.push_back(cairo_text_cluster_t{n, 1});
      i += n;
    }
    const std::size_t count = glyphs_.size() - first;
    const double width = double(face.advance) * count / PANGO_SCALE;
    // Pango starts a text at cairo's current point, which cairo holds in fixed point; going
    // through it puts every glyph exactly where pango would.
    double x = 0, y = 0;
    cairo_move_to(cr_, alignedX(t, width), t.y);
    cairo_get_current_point(cr_, &x, &y);
    y += face.baseline;
    // Pango places each glyph at the sum of the advances before it, in its own units.
    for (std::size_t i = 0; i < count; ++i) {
      glyphs_[first + i].x = x + double(face.advance * static_cast<long>(i)) / PANGO_SCALE;
      glyphs_[first + i].y = y;
    }
    text_ += t.text;
    return true;
  }

  // Draws the pending glyphs in one operation: cairo's PDF surface does work per operation
  // that grows with the operations already on the page, so a page's runs of one font and
  // colour go together. Runs are never reordered: anything else drawn flushes first.
  void flushGlyphs() {
    if (glyphs_.empty()) return;
    setColor(pendingColor_);
    cairo_set_scaled_font(cr_, pendingFace_->scaled);
    if (withClusters_) {
      cairo_show_text_glyphs(cr_, text_.data(), static_cast<int>(text_.size()), glyphs_.data(),
                             static_cast<int>(glyphs_.size()), clusters_.data(),
                             static_cast<int>(clusters_.size()), cairo_text_cluster_flags_t(0));
    } else {
      cairo_show_glyphs(cr_, glyphs_.data(), static_cast<int>(glyphs_.size()));
    }
    glyphs_.clear();
    clusters_.clear();
    text_.clear();
  }

  // The text cut, at a character, where it would leave its box (a box without width has no
  // edge): the mono face at 12 characters to the inch, as the page model and the text pages
  // count them; any other face where pango puts the box's right edge.
  std::string fit(Face& f, const TextRun& t) {
    if (t.width <= 0) return t.text;
    if (isDraft(t.font))
      return fitChars(t.text, static_cast<std::size_t>(std::lround(t.width * 12 / 1000.0)));
    PangoLayout* layout = cachedLayout(f, t);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    if (logical.width <= t.width * PANGO_SCALE) return t.text;
    int index = 0, trailing = 0;
    pango_layout_line_x_to_index(pango_layout_get_line_readonly(layout, 0), t.width * PANGO_SCALE,
                                 &index, &trailing);
    return t.text.substr(0, static_cast<std::size_t>(std::clamp<int>(index, 0, t.text.size())));
  }

  void paintText(const TextRun& given) {
    if (given.text.empty()) return;
    Face& f = face(given.font);
    TextRun cut;
    const TextRun* run = &given;
    if (given.width > 0) {
      std::string fitted = fit(f, given);
      if (fitted.size() != given.text.size()) {
        cut = given;
        cut.text = std::move(fitted);
        run = &cut;
        if (cut.text.empty()) return;
      }
    }
    const TextRun& t = *run;
    if (f.scaled && !t.font.underline) {
      if (&f != pendingFace_ || t.font.color != pendingColor_) flushGlyphs();
      pendingFace_ = &f;
      pendingColor_ = t.font.color;
      if (appendGlyphs(f, t)) return;
    }
    flushGlyphs();
    PangoLayout* layout = cachedLayout(f, t);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    setColor(t.font.color);
    cairo_move_to(cr_, alignedX(t, logical.width / double(PANGO_SCALE)), t.y);
    pango_cairo_show_layout(cr_, layout);
  }

  static double alignedX(const TextRun& t, double width) {
    if (t.align == Align::Right) return t.x + t.width - width;
    if (t.align == Align::Center) return t.x + (t.width - width) / 2;
    return t.x;
  }

  // Laid-out texts by face and text: headers, labels and codes repeat on every page. The
  // cache starts over when full, so unique texts such as amounts cannot grow it without bound.
  PangoLayout* cachedLayout(Face& f, const TextRun& t) {
    std::string key = (t.font.underline ? "u" : "-") + t.text;
    auto it = f.layouts.find(key);
    if (it != f.layouts.end()) return it->second.get();
    if (f.layouts.size() >= kCachedLayouts) f.layouts.clear();
    Layout layout(pango_layout_new(pango_layout_get_context(layout_.get())));
    pango_layout_set_font_description(layout.get(), f.desc.get());
    if (t.font.underline) {
      PangoAttrList* attrs = pango_attr_list_new();
      pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      pango_layout_set_attributes(layout.get(), attrs);
      pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(layout.get(), t.text.c_str(), -1);
    return f.layouts.emplace(std::move(key), std::move(layout)).first->second.get();
  }

  void paintImage(const ImageRun& im) {
    auto it = images_.find(im.path);
    if (it == images_.end()) it = images_.emplace(im.path, loadImage(im.path)).first;
    cairo_surface_t* s = it->second.get();
    if (!usable(it->second)) return;
    double iw = cairo_image_surface_get_width(s), ih = cairo_image_surface_get_height(s);
    if (iw <= 0 || ih <= 0) return;
    // Fit the box keeping the picture's proportions; a box without a size takes it from the
    // picture at 96 dots per inch.
    double bw = im.width, bh = im.height;
    if (bw <= 0 && bh <= 0) {
      bw = iw * kUnitsPerInch / 96;
      bh = ih * kUnitsPerInch / 96;
    } else if (bw <= 0) {
      bw = bh * iw / ih;
    } else if (bh <= 0) {
      bh = bw * ih / iw;
    }
    double scale = std::min(bw / iw, bh / ih);
    cairo_save(cr_);
    cairo_translate(cr_, im.x + (bw - iw * scale) / 2, im.y + (bh - ih * scale) / 2);
    cairo_scale(cr_, scale, scale);
    cairo_set_source_surface(cr_, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_BEST);
    cairo_rectangle(cr_, 0, 0, iw, ih);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }

  static constexpr std::size_t kCachedLayouts = 4096;

  cairo_t* cr_;
  Layout layout_;  // for measuring and for finding glyphs
  double draftSize_ = 0;
  bool withClusters_ = false;
  std::map<std::string, std::unique_ptr<Face>> faces_;
  FontSpec lastSpec_;
  Face* last_ = nullptr;
  std::map<std::string, Surface> images_;
  std::vector<cairo_glyph_t> glyphs_;
  std::vector<cairo_text_cluster_t> clusters_;
  // Glyphs of consecutive runs in one face and colour, with their texts.
  Face* pendingFace_ = nullptr;
  unsigned pendingColor_ = 0;
  std::string text_;
};

}  // namespace

std::vector<TextBox> textBoxes(const Document& doc, std::size_t page) {
  if (page >= doc.pages.size())
    throw std::out_of_range("page " + std::to_string(page) + " is not in the document");
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
  Cairo cr(cairo_create(surface.get()));
  PagePainter painter(cr.get());
  std::vector<TextBox> boxes;
  doc.pages.visit(page, [&](const Page& p) {
    for (const TextRun& t : p.texts) {
      TextBox b = painter.measure(t);
      if (!b.text.empty()) boxes.push_back(std::move(b));
    }
  });
  return boxes;
}

void renderPng(const Document& doc, int page, const std::string& path, double dpi) {
  if (page < 0 || page >= static_cast<int>(doc.pages.size())) {
    throw std::out_of_range("page " + std::to_string(page) + " is not in the document");
  }
  if (!(dpi > 0 && dpi <= 1200)) throw std::invalid_argument("resolution out of range");
  const int w = static_cast<int>(std::lround(doc.paperWidth * dpi / kUnitsPerInch));
  const int h = static_cast<int>(std::lround(doc.paperHeight * dpi / kUnitsPerInch));
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    writeError(path, cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  {
    Cairo cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_scale(cr.get(), dpi / kUnitsPerInch, dpi / kUnitsPerInch);
    PagePainter painter(cr.get());
    painter.paint(doc.pages[page]);
  }
  AtomicFile file(path);
  cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), &writeToFile, &file);
  if (status != CAIRO_STATUS_SUCCESS) file.fail(cairo_status_to_string(status));
  file.commit();
}

}  // namespace kapor::runtime

namespace kapor::runtime::detail {

void renderCairoPdf(const Document& doc, const std::string& path, std::size_t first,
                    std::size_t last) {
  AtomicFile file(path);
  const double w = doc.paperWidth * 72 / kUnitsPerInch, h = doc.paperHeight * 72 / kUnitsPerInch;
  Surface surface(cairo_pdf_surface_create_for_stream(&writeToFile, &file, w, h));
  auto check = [&](cairo_status_t s) {
    if (s != CAIRO_STATUS_SUCCESS) file.fail(cairo_status_to_string(s));
  };
  check(cairo_surface_status(surface.get()));
  if (!doc.title.empty())
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, doc.title.c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "KAPOR");
  {
    Cairo cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), 72 / kUnitsPerInch, 72 / kUnitsPerInch);
    PagePainter painter(cr.get());
    for (std::size_t i = first; i < std::min(last, doc.pages.size()); ++i) {
      doc.pages.visit(i, [&](const Page& page) { painter.paint(page); });
      cairo_show_page(cr.get());
    }
    check(cairo_status(cr.get()));
  }
  cairo_surface_finish(surface.get());
  check(cairo_surface_status(surface.get()));
  surface.reset();
  file.commit();
}

Pixels imagePixels(const std::string& path) {
  Pixels p;
  Surface s = loadFile(path);
  if (!s) {
    p.width = kapor_logo_width;
    p.height = kapor_logo_height;
    p.packedRgb = {reinterpret_cast<const char*>(kapor_logo_rgb), kapor_logo_rgb_size};
    p.packedAlpha = {reinterpret_cast<const char*>(kapor_logo_alpha), kapor_logo_alpha_size};
    return p;
  }
  cairo_surface_t* img = s.get();
  if (cairo_image_surface_get_format(img) != CAIRO_FORMAT_ARGB32 &&
      cairo_image_surface_get_format(img) != CAIRO_FORMAT_RGB24)
    return p;
  cairo_surface_flush(img);
  p.width = cairo_image_surface_get_width(img);
  p.height = cairo_image_surface_get_height(img);
  unpremultipliedRows(cairo_image_surface_get_data(img), p.width, p.height,
                      cairo_image_surface_get_stride(img),
                      cairo_image_surface_get_format(img) == CAIRO_FORMAT_ARGB32, p.rgb, p.alpha);
  return p;
}

void unpack(Pixels& p) {
  const auto inflate = [](std::string_view packed, std::size_t size, std::string& out) {
    out.resize(size);
    uLongf length = static_cast<uLongf>(size);
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                   reinterpret_cast<const Bytef*>(packed.data()),
                   static_cast<uLong>(packed.size())) != Z_OK ||
        length != size)
      throw std::runtime_error("the packed logo does not inflate to its size");
  };
  const std::size_t n = static_cast<std::size_t>(p.width) * p.height;
  if (!p.packedRgb.empty()) inflate(p.packedRgb, n * 3, p.rgb);
  if (!p.packedAlpha.empty()) inflate(p.packedAlpha, n, p.alpha);
  p.packedRgb = p.packedAlpha = {};
}

}  // namespace kapor::runtime::detail
