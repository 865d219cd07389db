// The drawing libraries (cairo, pango and the GLib object system under them) as the page
// images, the preview and the picture readers call them, each loading its library on its
// first call: a run that writes only PDF and text pages never loads them, nor the X11, font
// shaping and GLib I/O libraries they bring. Hidden, so the core does not offer their names
// to the programs that link it.
#include "base/lazy_library.hpp"

#pragma GCC visibility push(hidden)
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
// GLib wraps the function in a type-keeping macro; the definition needs the plain name.
#undef g_object_ref

namespace {

// F is a function type such as double(int), not a pointer to one, so F* is what a caller calls
// through. The template's name is also the first argument of the KAPOR_LAZY entries below, which
// is how an entry picks its library.
template <class F>
F* glib(const char* name) {
  // This is the run-time name with its ABI number. The bare libglib-2.0.so usually comes only with
  // the development package, so asking for it could fail on a machine that merely runs the
  // program.
  return kapor::lazyFunction<F>("libglib-2.0.so.0", name);
}
// The object system is a library of its own beside GLib. The g_object_ and g_type_ entries go
// through here while g_error_free goes through glib above, so the g_ prefix alone does not tell
// which helper a new entry needs.
template <class F>
F* gobject(const char* name) {
  // Both names here are plain strings that the compiler cannot check against the library: a
  // misspelt one still builds and shows up only when a function that depends on it is first
  // called.
  return kapor::lazyFunction<F>("libgobject-2.0.so.0", name);
}
// The PNG and PDF surface functions use this helper too. The PDF ones have a header of their own,
// cairo-pdf.h, but cairo exports them from its main library, provided it was built with support
// for those surfaces.
template <class F>
F* cairo(const char* name) {
  // The 2 is cairo's ABI number and not its release: the 1.x releases carry libcairo.so.2. It
  // changes only if cairo breaks binary compatibility, and the headers used for the build would
  // then have to change with it.
  return kapor::lazyFunction<F>("libcairo.so.2", name);
}
// Fonts, attributes and layouts come from here. The functions that begin with pango_cairo_ do not:
// they live in the separate library of the next helper, although the prefix looks like a part of
// this one.
template <class F>
F* pango(const char* name) {
  // The 1.0 belongs to the library's name and the last 0 is the ABI number. Layouts made through
  // pangocairo are handed to functions found here, so both names have to lead to the same
  // installed Pango.
  return kapor::lazyFunction<F>("libpango-1.0.so.0", name);
}
// The bridge between the two libraries: its functions take cairo contexts together with Pango
// layouts, contexts and fonts, so objects made through the helpers above are passed across it.
template <class F>
F* pangocairo(const char* name) {
  // This library depends on Pango and cairo itself. The dynamic loader normally keeps one copy for
  // each run-time name, so it shares the copies the helpers above use, and a cairo_t from
  // cairo_create can be given to pango_cairo_create_layout.
  return kapor::lazyFunction<F>("libpangocairo-1.0.so.0", name);
}

}  // namespace

// An entry gives the helper, the return type, the function, its parameters and the arguments to
// pass on; the last two stand in parentheses so that their commas do not split the macro's
// arguments. For cairo_move_to they are three parameters and (a0, a1, a2). Types must match the
// header exactly, since a definition with other parameter types would not be the function the
// callers name. The type functions pango_font_get_type and pango_cairo_font_get_type, with the two
// g_type_check_ ones, look unused in a search because the cast and test macros of GLib and Pango
// call them.
KAPOR_LAZY(glib, void, g_error_free, (GError * a0), (a0))
KAPOR_LAZY(gobject, gpointer, g_object_ref, (gpointer a0), (a0))
KAPOR_LAZY(gobject, void, g_object_unref, (gpointer a0), (a0))
KAPOR_LAZY(gobject, GTypeInstance*, g_type_check_instance_cast, (GTypeInstance * a0, GType a1),
           (a0, a1))
KAPOR_LAZY(gobject, gboolean, g_type_check_instance_is_a, (GTypeInstance * a0, GType a1), (a0, a1))
KAPOR_LAZY(cairo, cairo_t*, cairo_create, (cairo_surface_t * a0), (a0))
KAPOR_LAZY(cairo, void, cairo_destroy, (cairo_t * a0), (a0))
KAPOR_LAZY(cairo, void, cairo_fill, (cairo_t * a0), (a0))
KAPOR_LAZY(cairo, cairo_font_options_t*, cairo_font_options_create, (void), ())
KAPOR_LAZY(cairo, void, cairo_font_options_destroy, (cairo_font_options_t * a0), (a0))
KAPOR_LAZY(cairo, void, cairo_font_options_set_hint_metrics,
           (cairo_font_options_t * a0, cairo_hint_metrics_t a1), (a0, a1))
KAPOR_LAZY(cairo, void, cairo_font_options_set_hint_style,
           (cairo_font_options_t * a0, cairo_hint_style_t a1), (a0, a1))
KAPOR_LAZY(cairo, void, cairo_get_current_point, (cairo_t * a0, double* a1, double* a2),
           (a0, a1, a2))
KAPOR_LAZY(cairo, cairo_pattern_t*, cairo_get_source, (cairo_t * a0), (a0))
KAPOR_LAZY(cairo, cairo_surface_t*, cairo_get_target, (cairo_t * a0), (a0))
KAPOR_LAZY(cairo, cairo_surface_t*, cairo_image_surface_create, (cairo_format_t a0, int a1, int a2),
           (a0, a1, a2))
KAPOR_LAZY(cairo, cairo_surface_t*, cairo_image_surface_create_from_png, (const char* a0), (a0))
KAPOR_LAZY(cairo, cairo_surface_t*, cairo_image_surface_create_from_png_stream,
           (cairo_read_func_t a0, void* a1), (a0, a1))
KAPOR_LAZY(cairo, unsigned char*, cairo_image_surface_get_data, (cairo_surface_t * a0), (a0))
KAPOR_LAZY(cairo, cairo_format_t, cairo_image_surface_get_format, (cairo_surface_t * a0), (a0))
KAPOR_LAZY(cairo, int, cairo_image_surface_get_height, (cairo_surface_t * a0), (a0))
KAPOR_LAZY(cairo, int, cairo_image_surface_get_stride, (cairo_surface_t * a0), (a0))
KAPOR_LAZY(cairo, int, cairo_image_surface_get_width, (cairo_surface_t * a0), (a0))
KAPOR_LAZY(cairo, void, cairo_line_to, (cairo_t * a0, double a1, double a2), (a0, a1, a2))
KAPOR_LAZY(cairo, void, cairo_move_to, (cairo_t * a0, double a1, double a2), (a0, a1, a2))
KAPOR_LAZY(cairo, void, cairo_paint, (cairo_t * a0), (a0))
KAPOR_LAZY(cairo, void, cairo_pattern_set_filter, (cairo_pattern_t * a0, cairo_filter_t a1),
           (a0, a1))
KAPOR_LAZY(cairo, cairo_surface_t*, cairo_pdf_surface_create_for_stream,
           (cairo_write_func_t a0, void* a1, double a2, double a3), (a0, a1, a2, a3))
KAPOR_LAZY(cairo, void, cairo_pdf_surface_set_metadata,
           (cairo_surface_t * a0, cairo_pdf_metadata_t a1, const char* a2), (a0, a1, a2))
KAPOR_LAZY(cairo, void, cairo_rectangle, (cairo_t * a0, double a1, double a2, double a3, double a4),
           (a0, a1, a2, a3, a4))
KAPOR_LAZY(cairo, void, cairo_restore, (cairo_t * a0), (a0))
KAPOR_LAZY(cairo, void, cairo_save, (cairo_t * a0), (a0))
KAPOR_LAZY(cairo, void, cairo_scale, (cairo_t * a0, double a1, double a2), (a0, a1, a2))
KAPOR_LAZY(cairo, void, cairo_set_line_cap, (cairo_t * a0, cairo_line_cap_t a1), (a0, a1))
KAPOR_LAZY(cairo, void, cairo_set_line_width, (cairo_t * a0, double a1), (a0, a1))
KAPOR_LAZY(cairo, void, cairo_set_scaled_font, (cairo_t * a0, const cairo_scaled_font_t* a1),
           (a0, a1))
KAPOR_LAZY(cairo, void, cairo_set_source_rgb, (cairo_t * a0, double a1, double a2, double a3),
           (a0, a1, a2, a3))
KAPOR_LAZY(cairo, void, cairo_set_source_surface,
           (cairo_t * a0, cairo_surface_t* a1, double a2, double a3), (a0, a1, a2, a3))
KAPOR_LAZY(cairo, void, cairo_show_glyphs, (cairo_t * a0, const cairo_glyph_t* a1, int a2),
           (a0, a1, a2))
KAPOR_LAZY(cairo, void, cairo_show_page, (cairo_t * a0), (a0))
KAPOR_LAZY(cairo, void, cairo_show_text_glyphs,
           (cairo_t * a0, const char* a1, int a2, const cairo_glyph_t* a3, int a4,
            const cairo_text_cluster_t* a5, int a6, cairo_text_cluster_flags_t a7),
           (a0, a1, a2, a3, a4, a5, a6, a7))
KAPOR_LAZY(cairo, cairo_status_t, cairo_status, (cairo_t * a0), (a0))
KAPOR_LAZY(cairo, const char*, cairo_status_to_string, (cairo_status_t a0), (a0))
KAPOR_LAZY(cairo, void, cairo_stroke, (cairo_t * a0), (a0))
KAPOR_LAZY(cairo, void, cairo_surface_destroy, (cairo_surface_t * a0), (a0))
KAPOR_LAZY(cairo, void, cairo_surface_finish, (cairo_surface_t * a0), (a0))
KAPOR_LAZY(cairo, void, cairo_surface_flush, (cairo_surface_t * a0), (a0))
KAPOR_LAZY(cairo, cairo_bool_t, cairo_surface_has_show_text_glyphs, (cairo_surface_t * a0), (a0))
KAPOR_LAZY(cairo, void, cairo_surface_mark_dirty, (cairo_surface_t * a0), (a0))
KAPOR_LAZY(cairo, cairo_status_t, cairo_surface_status, (cairo_surface_t * a0), (a0))
KAPOR_LAZY(cairo, cairo_status_t, cairo_surface_write_to_png_stream,
           (cairo_surface_t * a0, cairo_write_func_t a1, void* a2), (a0, a1, a2))
KAPOR_LAZY(cairo, void, cairo_translate, (cairo_t * a0, double a1, double a2), (a0, a1, a2))
KAPOR_LAZY(pango, void, pango_attr_list_insert, (PangoAttrList * a0, PangoAttribute* a1), (a0, a1))
KAPOR_LAZY(pango, PangoAttrList*, pango_attr_list_new, (void), ())
KAPOR_LAZY(pango, void, pango_attr_list_unref, (PangoAttrList * a0), (a0))
KAPOR_LAZY(pango, PangoAttribute*, pango_attr_underline_new, (PangoUnderline a0), (a0))
KAPOR_LAZY(pango, void, pango_context_set_round_glyph_positions, (PangoContext * a0, gboolean a1),
           (a0, a1))
KAPOR_LAZY(pango, void, pango_font_description_free, (PangoFontDescription * a0), (a0))
KAPOR_LAZY(pango, PangoFontDescription*, pango_font_description_from_string, (const char* a0), (a0))
KAPOR_LAZY(pango, PangoFontDescription*, pango_font_description_new, (void), ())
KAPOR_LAZY(pango, void, pango_font_description_set_absolute_size,
           (PangoFontDescription * a0, double a1), (a0, a1))
KAPOR_LAZY(pango, void, pango_font_description_set_family,
           (PangoFontDescription * a0, const char* a1), (a0, a1))
KAPOR_LAZY(pango, void, pango_font_description_set_style,
           (PangoFontDescription * a0, PangoStyle a1), (a0, a1))
KAPOR_LAZY(pango, void, pango_font_description_set_weight,
           (PangoFontDescription * a0, PangoWeight a1), (a0, a1))
KAPOR_LAZY(pango, GType, pango_font_get_type, (void), ())
KAPOR_LAZY(pango, void, pango_layout_context_changed, (PangoLayout * a0), (a0))
KAPOR_LAZY(pango, int, pango_layout_get_baseline, (PangoLayout * a0), (a0))
KAPOR_LAZY(pango, PangoContext*, pango_layout_get_context, (PangoLayout * a0), (a0))
KAPOR_LAZY(pango, void, pango_layout_get_extents,
           (PangoLayout * a0, PangoRectangle* a1, PangoRectangle* a2), (a0, a1, a2))
KAPOR_LAZY(pango, int, pango_layout_get_line_count, (PangoLayout * a0), (a0))
KAPOR_LAZY(pango, PangoLayoutLine*, pango_layout_get_line_readonly, (PangoLayout * a0, int a1),
           (a0, a1))
KAPOR_LAZY(pango, void, pango_layout_index_to_pos, (PangoLayout * a0, int a1, PangoRectangle* a2),
           (a0, a1, a2))
KAPOR_LAZY(pango, gboolean, pango_layout_line_x_to_index,
           (PangoLayoutLine * a0, int a1, int* a2, int* a3), (a0, a1, a2, a3))
KAPOR_LAZY(pango, PangoLayout*, pango_layout_new, (PangoContext * a0), (a0))
KAPOR_LAZY(pango, void, pango_layout_set_attributes, (PangoLayout * a0, PangoAttrList* a1),
           (a0, a1))
KAPOR_LAZY(pango, void, pango_layout_set_font_description,
           (PangoLayout * a0, const PangoFontDescription* a1), (a0, a1))
KAPOR_LAZY(pango, void, pango_layout_set_text, (PangoLayout * a0, const char* a1, int a2),
           (a0, a1, a2))
KAPOR_LAZY(pangocairo, void, pango_cairo_context_set_font_options,
           (PangoContext * a0, const cairo_font_options_t* a1), (a0, a1))
KAPOR_LAZY(pangocairo, PangoLayout*, pango_cairo_create_layout, (cairo_t * a0), (a0))
KAPOR_LAZY(pangocairo, cairo_scaled_font_t*, pango_cairo_font_get_scaled_font,
           (PangoCairoFont * a0), (a0))
KAPOR_LAZY(pangocairo, GType, pango_cairo_font_get_type, (void), ())
KAPOR_LAZY(pangocairo, void, pango_cairo_show_layout, (cairo_t * a0, PangoLayout* a1), (a0, a1))

#pragma GCC visibility pop
