// Build step: packs the built-in logo (assets/logo.png) as the PDF writer embeds it, its rows
// Flate-compressed, into a source file, so a run that shows the logo neither decodes the PNG
// (nor loads cairo to do it) nor compresses the rows again.
//   kapor_pack_logo LOGO.png OUT.cpp
#include <cairo.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "runtime/logo_pixels.hpp"

namespace {

bool deflateAll(const std::string& in, std::string& out) {
  z_stream z{};
  if (deflateInit(&z, kapor::runtime::detail::kImageLevel) != Z_OK) return false;
  // deflateBound gives the largest size the result can have, so the single Z_FINISH call below has
  // room to end the stream. It needs the initialised stream, whose settings affect the bound.
  out.resize(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const bool ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
  // avail_out is what was left unused, so this trims the buffer to the bytes written.
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return ok;
}

// Bytes go out as decimal numbers, sixteen to a line. The cast through unsigned char makes 0xFF
// print as 255, not as a negative value wrapped round.
void bytes(std::ofstream& out, const char* name, const std::string& data) {
  out << "extern const unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < data.size(); ++i)
    out << (i % 16 ? "" : "\n") << static_cast<unsigned>(static_cast<unsigned char>(data[i]))
        << ',';
  // The closing 0 is not part of the size; it keeps the array valid when data is empty, as C++ has
  // no zero-length arrays.
  out << "0};\nextern const std::size_t " << name << "_size = " << data.size() << ";\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: %s LOGO.png SALIDA.cpp\n", argv[0]);
    return 2;
  }
  cairo_surface_t* s = cairo_image_surface_create_from_png(argv[1]);
  const cairo_format_t format = cairo_image_surface_get_format(s);
  // cairo returns an error surface, not null, so the format can be asked before the status. Both
  // accepted formats have the 32-bit pixels unpremultipliedRows reads.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) {
    std::fprintf(stderr, "%s: no es un PNG que se pueda leer\n", argv[1]);
    return 1;
  }
  cairo_surface_flush(s);
  const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
  std::string rgb, alpha, packedRgb, packedAlpha;
  kapor::runtime::detail::unpremultipliedRows(cairo_image_surface_get_data(s), width, height,
                                              cairo_image_surface_get_stride(s),
                                              format == CAIRO_FORMAT_ARGB32, rgb, alpha);
  cairo_surface_destroy(s);
  // An opaque logo has no alpha, so packedAlpha stays empty and its size is written as 0.
  if (!deflateAll(rgb, packedRgb) || (!alpha.empty() && !deflateAll(alpha, packedAlpha))) {
    std::fprintf(stderr, "zlib failed\n");
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << "// Made by kapor_pack_logo from " << argv[1] << "; not edited by hand.\n"
      << "#include <cstddef>\n"
      << "extern const int kapor_logo_width = " << width << ";\n"
      << "extern const int kapor_logo_height = " << height << ";\n";
  bytes(out, "kapor_logo_rgb", packedRgb);
  bytes(out, "kapor_logo_alpha", packedAlpha);
  // Closing first writes out the buffer, so the test below also catches a failure in the last
  // write.
  out.close();
  if (!out) {
    std::fprintf(stderr, "no se pudo escribir %s\n", argv[2]);
    return 1;
  }
  return 0;
}
