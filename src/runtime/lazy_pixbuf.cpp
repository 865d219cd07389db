// The gdk-pixbuf functions as the picture reader calls them for JPEG logos, loading the
// library on the first call: a run with no such logo never loads it. Hidden, so the core does
// not offer their names to the programs that link it.
#include "base/lazy_library.hpp"

#pragma GCC visibility push(hidden)
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

template <class F>
F* pixbuf(const char* name) {
  return kapor::lazyFunction<F>("libgdk_pixbuf-2.0.so.0", name);
}

}  // namespace

KAPOR_LAZY(pixbuf, int, gdk_pixbuf_get_bits_per_sample, (const GdkPixbuf* a0), (a0))
KAPOR_LAZY(pixbuf, gboolean, gdk_pixbuf_get_has_alpha, (const GdkPixbuf* a0), (a0))
KAPOR_LAZY(pixbuf, int, gdk_pixbuf_get_height, (const GdkPixbuf* a0), (a0))
KAPOR_LAZY(pixbuf, int, gdk_pixbuf_get_n_channels, (const GdkPixbuf* a0), (a0))
KAPOR_LAZY(pixbuf, int, gdk_pixbuf_get_rowstride, (const GdkPixbuf* a0), (a0))
KAPOR_LAZY(pixbuf, int, gdk_pixbuf_get_width, (const GdkPixbuf* a0), (a0))
KAPOR_LAZY(pixbuf, GdkPixbuf*, gdk_pixbuf_new_from_file, (const char* a0, GError** a1), (a0, a1))
KAPOR_LAZY(pixbuf, const guint8*, gdk_pixbuf_read_pixels, (const GdkPixbuf* a0), (a0))

#pragma GCC visibility pop
