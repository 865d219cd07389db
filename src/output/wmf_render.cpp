/*
 * Draws one page of a document into a placeable metafile through libuemf. renderWmfPage fetches
 * the page, opens a WmfWriter and feeds it images, then lines, then texts, so that text ends up on
 * top; finish must come last, as it writes the EOF record and closes the file. Drawing calls build
 * records and pass them to append. Fonts and pens are created once and found again by object
 * index, and the writer tracks the current font, pen, colour and alignment so that it writes a
 * record only when one changes. A failure while writing removes the partial file.
 */
#include <cairo.h>
#include <uwmf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "output/encoding.hpp"
#include "output/wmf.hpp"

extern const unsigned char kapor_logo_png[];
extern const std::size_t kapor_logo_png_size;

namespace kapor::runtime {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw OutputError("no se pudo escribir " + path + ": " + why);
}

struct TrackDeleter {
  void operator()(WMFTRACK* t) const { wmf_free(&t); }
};
struct HandlesDeleter {
  void operator()(WMFHANDLES* h) const { wmf_htable_free(&h); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
// What libuemf allocates for its caller to free: records, fonts, bitmap headers.
struct Free {
  // The one place that frees by hand: libuemf allocates with malloc.
  void operator()(void* p) const { std::free(p); }  // NOLINT(cppcoreguidelines-no-malloc)
};
using Record = std::unique_ptr<char, Free>;

// Metafile coordinates are signed 16-bit. Clamping turns 40000 into 32767, where a bare cast would
// wrap it to -25536.
std::int16_t c16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

// Feeds PNG bytes held in memory to cairo, which asks for them in pieces; the position advances by
// each piece, and a request past the end fails whole.
struct PngStream {
  const unsigned char* data;
  std::size_t size;
  std::size_t at = 0;
  static cairo_status_t read(void* closure, unsigned char* out, unsigned int length) {
    auto* self = static_cast<PngStream*>(closure);
    if (self->size - self->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, self->data + self->at, length);
    self->at += length;
    return CAIRO_STATUS_SUCCESS;
  }
};

// PNG logos only: a file that is missing or not a PNG shows the built-in logo.
Surface loadLogo(const std::string& path) {
  // cairo reports failure through a surface in an error state, not a null pointer, so the status
  // has to be asked.
  auto ok = [](cairo_surface_t* s) { return s && cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; };
  if (!path.empty()) {
    Surface s(cairo_image_surface_create_from_png(path.c_str()));
    if (ok(s.get())) return s;
  }
  PngStream in{kapor_logo_png, kapor_logo_png_size};
  Surface s(cairo_image_surface_create_from_png_stream(&PngStream::read, &in));
  return ok(s.get()) ? std::move(s) : nullptr;
}

class WmfWriter {
 public:
  WmfWriter(const std::string& path, const Document& doc) : path_(path) {
    WMFTRACK* t = nullptr;
    errno = 0;
    if (wmf_start(path.c_str(), 1 << 16, 1 << 16, &t) != 0 || !t)
      fail(path, errno ? std::strerror(errno) : "no se pudo empezar el metarchivo");
    track_.reset(t);
    // Unbuffered, so a write that fails (a full disk) fails in wmf_finish, where it is seen.
    if (t->fp) std::setvbuf(t->fp, nullptr, _IONBF, 0);
    WMFHANDLES* h = nullptr;
    if (wmf_htable_create(128, 128, &h) != 0) fail(path, "sin memoria");
    handles_.reset(h);
    U_PAIRF size{static_cast<float>(doc.paperWidth / 1000.0),
                 static_cast<float>(doc.paperHeight / 1000.0)};
    const Record header(U_WMRHEADER_set(&size, 1000));
    // The record stays ours (freerec 0): it is freed whether the append succeeds or not.
    if (!header ||
        wmf_header_append(reinterpret_cast<U_METARECORD*>(header.get()), track_.get(), 0) != 0)
      fail(path, "no se pudo armar el encabezado del metarchivo");
    // The mapping mode comes first because a window extent has no effect under the fixed modes.
    // Extents equal to the paper size then make one logical unit a thousandth of an inch.
    append(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC));
    append(U_WMRSETWINDOWORG_set(point16_set(0, 0)));
    append(U_WMRSETWINDOWEXT_set(point16_set(c16(doc.paperWidth), c16(doc.paperHeight))));
    // Keeps text from painting a filled box over the images and lines drawn before it.
    append(U_WMRSETBKMODE_set(U_TRANSPARENT));
  }

  // Takes the record libuemf built; it is freed whether the append succeeds or not.
  void append(char* built) {
    const Record rec(built);
    if (!rec || wmf_append(reinterpret_cast<U_METARECORD*>(rec.get()), track_.get(), 0) != 0)
      fail(path_, "no se pudo armar un registro del metarchivo");
  }

  void text(const TextRun& t) {
    if (t.text.empty()) return;
    selectFont(t.font);
    if (t.font.color != color_) {
      color_ = t.font.color;
      append(U_WMRSETTEXTCOLOR_set(
          U_RGB((color_ >> 16) & 0xFF, (color_ >> 8) & 0xFF, color_ & 0xFF)));
    }
    std::uint16_t align = U_TA_TOP | (t.align == Align::Right    ? U_TA_RIGHT
                                      : t.align == Align::Center ? U_TA_CENTER
                                                                 : 0);
    if (align != align_) {
      align_ = align;
      append(U_WMRSETTEXTALIGN_set(align));
    }
    // The reference point follows the alignment: for a box at 1000 that is 500 wide, right gives
    // 1500, centre 1250 and left 1000.
    int x = t.align == Align::Right ? t.x + t.width : t.align == Align::Center ? t.x + t.width / 2 : t.x;
    int fontHeight = static_cast<int>(std::lround(t.font.size * 1000.0 / 72.0));
    // Centres the text in its box: 10 points are 139 units, so in a box 200 high the text moves
    // down 30. A font taller than the box starts at the box's top.
    int y = t.y + std::max(0, (t.height - fontHeight) / 2);
    std::string s = utf8ToWindows1252(t.text);
    // Cut after the conversion, when each character is one byte, and below the 32767 that a signed
    // 16-bit length can hold.
    if (s.size() > 32000) s.resize(32000);
    if (t.width > 0 && t.font.family != "Draft 12cpi") {
      // The page model fits the mono face to its box; the viewer's own face is held inside
      // the box by clipping to it.
      U_RECT16 box{c16(t.x), c16(t.y), c16(t.x + t.width),
                   c16(t.y + std::max(t.height, fontHeight))};
      append(U_WMREXTTEXTOUT_set(point16_set(c16(x), c16(y)), c16(static_cast<int>(s.size())),
                                 U_ETO_CLIPPED, s.data(), nullptr, box));
    } else {
      append(U_WMRTEXTOUT_set(point16_set(c16(x), c16(y)), s.data()));
    }
  }

  void line(const LineRun& l) {
    selectPen(std::max(1, l.thickness));
    append(U_WMRMOVETO_set(point16_set(c16(l.x1), c16(l.y1))));
    append(U_WMRLINETO_set(point16_set(c16(l.x2), c16(l.y2))));
  }

  // The image as a 24-bit DIB on white; an image that cannot be decoded is left out.
  void image(const ImageRun& im) {
    Surface s = loadLogo(im.path);
    if (!s || im.width <= 0 || im.height <= 0) return;
    Surface rgb(cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(s.get()),
                                           cairo_image_surface_get_height(s.get())));
    {
      // The inner scope ends the context before the pixels are read. White goes down first, so
      // transparent parts of the image come out white.
      const std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(rgb.get()));
      cairo_set_source_rgb(cr.get(), 1, 1, 1);
      cairo_paint(cr.get());
      cairo_set_source_surface(cr.get(), s.get(), 0, 0);
      cairo_paint(cr.get());
    }
    // cairo requires a flush before its pixel memory is read directly.
    cairo_surface_flush(rgb.get());
    const int w = cairo_image_surface_get_width(rgb.get());
    const int h = cairo_image_surface_get_height(rgb.get());
    // Bounds the pixel buffer: 4000 by 4000 at three bytes a pixel is 48 million bytes.
    if (w <= 0 || h <= 0 || w > 4000 || h > 4000) return;
    const int stride = cairo_image_surface_get_stride(rgb.get());
    const unsigned char* src = cairo_image_surface_get_data(rgb.get());
    // DIB rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, stored as 16.
    const int rowBytes = (w * 3 + 3) & ~3;
    std::vector<char> px(static_cast<std::size_t>(rowBytes) * h, 0);
    for (int y = 0; y < h; ++y) {  // DIB rows run bottom-up, pixels as blue, green, red
      // Source rows are stride bytes apart, and each pixel is a native 32-bit value with red in
      // bits 16 to 23.
      const auto* in = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::ptrdiff_t>(y) * stride);
      char* out = px.data() + static_cast<std::ptrdiff_t>(h - 1 - y) * rowBytes;
      for (int x = 0; x < w; ++x) {
        out[3 * x] = static_cast<char>(in[x] & 0xFF);
        out[3 * x + 1] = static_cast<char>((in[x] >> 8) & 0xFF);
        out[3 * x + 2] = static_cast<char>((in[x] >> 16) & 0xFF);
      }
    }
    U_BITMAPINFOHEADER bh = bitmapinfoheader_set(w, h, 1, 24, U_BI_RGB,
                                                 static_cast<uint32_t>(px.size()), 0, 0, 0, 0);
    const std::unique_ptr<U_BITMAPINFO, Free> bmi(bitmapinfo_set(bh, nullptr));
    if (!bmi) return;
    append(U_WMRSTRETCHDIB_set(point16_set(c16(im.x), c16(im.y)),
                               point16_set(c16(im.width), c16(im.height)), point16_set(0, 0),
                               point16_set(c16(w), c16(h)), U_DIB_RGB_COLORS, U_SRCCOPY, bmi.get(),
                               static_cast<uint32_t>(px.size()), px.data()));
  }

  void finish() {
    append(U_WMREOF_set());
    errno = 0;
    if (wmf_finish(track_.get()) != 0)
      fail(path_, errno ? std::strerror(errno) : "no se pudo escribir el metarchivo");
    // wmf_finish leaves the stream to wmf_free: flush it here so a full disk is seen.
    if (track_->fp) {
      errno = 0;
      bool ok = std::fflush(track_->fp) == 0;
      int e = errno;
      ok = std::fclose(track_->fp) == 0 && ok;
      if (!e) e = errno;
      // Keeps wmf_free, called later by the deleter, from meeting a stream that is already closed.
      track_->fp = nullptr;
      if (!ok) fail(path_, e ? std::strerror(e) : "no se pudo escribir el metarchivo");
    }
  }

 private:
  // Adds a create record and returns the index that select records use. A metafile numbers its
  // objects in order of creation, fonts and pens together, so the table entry and the record have
  // to be made in step.
  std::uint32_t insertObject(char* built) {
    Record rec(built);
    std::uint32_t ih = 0;
    if (wmf_htable_insert(&ih, handles_.get()) != 0) fail(path_, "demasiados objetos en el metarchivo");
    append(rec.release());
    return ih - 1;  // the table counts from 1, the records from 0
  }

  void selectFont(const FontSpec& f) {
    // Colour is left out of the key: it has a record of its own, so texts in several colours share
    // one font object.
    auto key = std::make_tuple(f.family, f.size, f.bold, f.italic, f.underline);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
      bool mono = f.family == "Draft 12cpi";
      std::string face = mono ? "Courier New" : f.family;
      int height = static_cast<int>(std::lround(f.size * 1000.0 / 72.0));
      // The draft face keeps 12 characters to the inch, as in the PDF pages.
      int width = mono ? 1000 / 12 : 0;
      // The negative height asks for character height. The draft width is 1000 / 12, rounded down
      // to 83; 0 leaves other faces their natural width.
      const std::unique_ptr<U_FONT, Free> font(U_FONT_set(
          c16(-height), c16(width), 0, 0, f.bold ? U_FW_BOLD : U_FW_NORMAL, f.italic, f.underline,
          0, U_ANSI_CHARSET, U_OUT_DEFAULT_PRECIS, U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY,
          mono ? U_FIXED_PITCH | U_FF_MODERN : U_VARIABLE_PITCH | U_FF_SWISS, face.data()));
      if (!font) fail(path_, "sin memoria");
      it = fonts_.emplace(key, insertObject(U_WMRCREATEFONTINDIRECT_set(font.get()))).first;
    }
    if (currentFont_ != static_cast<int>(it->second)) {
      currentFont_ = static_cast<int>(it->second);
      append(U_WMRSELECTOBJECT_set(static_cast<std::uint16_t>(it->second)));
    }
  }

  void selectPen(int width) {
    auto it = pens_.find(width);
    if (it == pens_.end()) {
      U_PEN pen = U_PEN_set(U_PS_SOLID, static_cast<std::uint16_t>(width), U_RGB(0, 0, 0));
      it = pens_.emplace(width, insertObject(U_WMRCREATEPENINDIRECT_set(pen))).first;
    }
    if (currentPen_ != static_cast<int>(it->second)) {
      currentPen_ = static_cast<int>(it->second);
      append(U_WMRSELECTOBJECT_set(static_cast<std::uint16_t>(it->second)));
    }
  }

  std::string path_;
  std::unique_ptr<WMFTRACK, TrackDeleter> track_;
  std::unique_ptr<WMFHANDLES, HandlesDeleter> handles_;
  std::map<std::tuple<std::string, double, bool, bool, bool>, std::uint32_t> fonts_;
  std::map<int, std::uint32_t> pens_;
  // No object has index -1, so the first font and the first pen are always selected.
  int currentFont_ = -1, currentPen_ = -1;
  // Text starts out black in a device context, so black text needs no colour record until another
  // colour has been used.
  unsigned color_ = 0;
  // Matches no alignment that text() builds, so the first text writes its own.
  std::uint16_t align_ = 0xFFFF;
};

}  // namespace

void renderWmfPage(const Document& doc, std::size_t page, const std::string& path) {
  if (page >= doc.pages.size()) throw std::out_of_range("no page " + std::to_string(page + 1));
  // The reference keeps the returned copy alive to the end of the function.
  const Page& p = doc.pages[page];
  try {
    // Lives inside the try, so the writer is destroyed before the catch block removes the file.
    WmfWriter w(path, doc);
    for (const auto& im : p.images) w.image(im);
    for (const auto& l : p.lines) w.line(l);
    for (const auto& t : p.texts) w.text(t);
    w.finish();
  } catch (...) {
    // Never leave half a page behind; a device or other special file is left alone.
    std::error_code ec;
    // symlink_status looks at the link itself, so a symbolic link is not removed either.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
      std::filesystem::remove(path, ec);
    throw;
  }
}

}  // namespace kapor::runtime
