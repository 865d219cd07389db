// PDF and PNG pages through cairo, texts through pango.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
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

#ifdef KAPOR_HAVE_GDK_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

#include "base/files.hpp"
#include "runtime/render.hpp"

// The built-in logo, embedded at build time from assets/logo.png.
extern const unsigned char kapor_logo_png[];
extern const std::size_t kapor_logo_png_size;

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

[[noreturn]] void writeError(const std::string& path, const std::string& reason) {
  throw std::runtime_error("cannot write " + path + ": " + reason);
}

// A file written under a temporary name and renamed over the final one only when complete,
// so a failed render never leaves a half-written file behind.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path) : path_(std::move(path)), target_(writeTarget(path_)) {
    const int flags = target_.inPlace ? O_WRONLY | O_CLOEXEC
                                      : O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = ::open(target_.tmp.c_str(), flags, 0666);
    if (fd < 0) writeError(path_, std::strerror(errno));
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      int e = errno;
      ::close(fd);
      discardTarget(target_);
      writeError(path_, std::strerror(e));
    }
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile() {
    if (file_) std::fclose(file_);
    if (!committed_) discardTarget(target_);
  }

  const std::string& path() const { return path_; }

  // cairo's stream callback: keeps the first failure's reason for the message.
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<AtomicFile*>(closure);
    if (self->errno_ != 0) return CAIRO_STATUS_WRITE_ERROR;
    if (std::fwrite(data, 1, length, self->file_) != length) {
      self->errno_ = errno != 0 ? errno : EIO;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }

  void fail(cairo_status_t status) const {
    writeError(path_, errno_ != 0 ? std::strerror(errno_) : cairo_status_to_string(status));
  }

  void commit() {
    int e = 0;
    if (std::fflush(file_) != 0 || (!target_.inPlace && ::fsync(::fileno(file_)) != 0)) e = errno;
    if (std::fclose(file_) != 0 && e == 0) e = errno;
    file_ = nullptr;
    if (e != 0) writeError(path_, std::strerror(e));
    if (int r = commitTarget(target_); r != 0) writeError(path_, std::strerror(r));
    committed_ = true;
  }

 private:
  std::string path_;
  WriteTarget target_;
  std::FILE* file_ = nullptr;
  int errno_ = 0;
  bool committed_ = false;
};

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

// PNG through cairo, JPEG through gdk-pixbuf when built with it; anything that cannot be read
// shows the built-in logo, as a missing logo file does.
Surface loadImage(const std::string& path) {
  if (path.empty()) return builtinLogo();
  char magic[4] = {};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in.read(magic, sizeof magic)) return builtinLogo();
  }
  Surface s;
  if (std::memcmp(magic, "\x89PNG", 4) == 0) {
    s.reset(cairo_image_surface_create_from_png(path.c_str()));
  } else {
#ifdef KAPOR_HAVE_GDK_PIXBUF
    s = loadWithPixbuf(path);
#endif
  }
  return usable(s) ? std::move(s) : builtinLogo();
}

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
    cairo_restore(cr_);
  }

 private:
  static bool isDraft(const FontSpec& f) { return f.family == "Draft 12cpi"; }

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

  PangoFontDescription* font(const FontSpec& f) {
    std::string key =
        f.family + '\x1f' + std::to_string(f.size) + (f.bold ? "b" : "") + (f.italic ? "i" : "");
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second.get();
    FontDesc desc(pango_font_description_new());
    if (isDraft(f)) {
      pango_font_description_set_family(desc.get(), "DejaVu Sans Mono");
      pango_font_description_set_absolute_size(desc.get(), draftSize_ * PANGO_SCALE);
    } else {
      pango_font_description_set_family(desc.get(),
                                        f.family == "Arial" ? "Liberation Sans" : f.family.c_str());
      double size = f.size > 0 ? f.size : 10;
      pango_font_description_set_absolute_size(desc.get(), size * kUnitsPerInch / 72 * PANGO_SCALE);
    }
    pango_font_description_set_weight(desc.get(), f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc.get(),
                                     f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return fonts_.emplace(key, std::move(desc)).first->second.get();
  }

  void paintText(const TextRun& t) {
    PangoLayout* layout = layout_.get();
    pango_layout_set_font_description(layout, font(t.font));
    if (t.font.underline) {
      PangoAttrList* attrs = pango_attr_list_new();
      pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      pango_layout_set_attributes(layout, attrs);
      pango_attr_list_unref(attrs);
    } else {
      pango_layout_set_attributes(layout, nullptr);
    }
    pango_layout_set_text(layout, t.text.c_str(), -1);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double width = logical.width / double(PANGO_SCALE);
    double x = t.x;
    if (t.align == Align::Right) x = t.x + t.width - width;
    if (t.align == Align::Center) x = t.x + (t.width - width) / 2;
    cairo_set_source_rgb(cr_, ((t.font.color >> 16) & 0xFF) / 255.0,
                         ((t.font.color >> 8) & 0xFF) / 255.0, (t.font.color & 0xFF) / 255.0);
    cairo_move_to(cr_, x, t.y);
    pango_cairo_show_layout(cr_, layout);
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

  cairo_t* cr_;
  Layout layout_;
  double draftSize_ = 0;
  std::map<std::string, FontDesc> fonts_;
  std::map<std::string, Surface> images_;
};

}  // namespace

void renderPdf(const Document& doc, const std::string& path) {
  AtomicFile file(path);
  const double w = doc.paperWidth * 72 / kUnitsPerInch, h = doc.paperHeight * 72 / kUnitsPerInch;
  Surface surface(cairo_pdf_surface_create_for_stream(&AtomicFile::write, &file, w, h));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    file.fail(cairo_surface_status(surface.get()));
  }
  if (!doc.title.empty()) {
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, doc.title.c_str());
  }
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "KAPOR");
  {
    Cairo cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), 72 / kUnitsPerInch, 72 / kUnitsPerInch);
    PagePainter painter(cr.get());
    // A document without pages still makes a valid file: one blank page.
    for (const Page& page : doc.pages) {
      painter.paint(page);
      cairo_show_page(cr.get());
    }
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) file.fail(cairo_status(cr.get()));
  }
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    file.fail(cairo_surface_status(surface.get()));
  }
  surface.reset();
  file.commit();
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
  cairo_status_t status =
      cairo_surface_write_to_png_stream(surface.get(), &AtomicFile::write, &file);
  if (status != CAIRO_STATUS_SUCCESS) file.fail(status);
  file.commit();
}

}  // namespace kapor::runtime
