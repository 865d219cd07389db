// Draws assets/logo.png, the report header's built-in logo: a slate tile with ledger bars.
// Build and run by hand when the logo changes:
//   c++ draw_logo.cpp $(pkg-config --cflags --libs cairo) -o /tmp/draw_logo && /tmp/draw_logo
//   logo.png
#include <cairo.h>

#include <cmath>
#include <cstdio>

namespace {

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "logo.png";
  const int size = 320;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);

  cairo_pattern_t* tile = cairo_pattern_create_linear(0, 0, 0, size);
  cairo_pattern_add_color_stop_rgb(tile, 0, 0.20, 0.33, 0.47);
  cairo_pattern_add_color_stop_rgb(tile, 1, 0.12, 0.22, 0.33);
  roundedRect(cr, 8, 8, size - 16, size - 16, 56);
  cairo_set_source(cr, tile);
  cairo_fill(cr);
  cairo_pattern_destroy(tile);

  // Three ledger lines of a report and a total under a rule.
  cairo_set_source_rgb(cr, 1, 1, 1);
  const double left = 70, barH = 26;
  const double lengths[] = {180, 132, 156};
  for (int i = 0; i < 3; ++i) {
    roundedRect(cr, left, 74 + i * 48, lengths[i], barH, barH / 2);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0.86, 0.71, 0.36);
  cairo_rectangle(cr, left, 222, 180, 6);
  cairo_fill(cr);
  roundedRect(cr, left + 84, 240, 96, barH, barH / 2);
  cairo_fill(cr);

  cairo_destroy(cr);
  cairo_status_t st = cairo_surface_write_to_png(s, out);
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s: %s\n", out, cairo_status_to_string(st));
    return 1;
  }
  return 0;
}
