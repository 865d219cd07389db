// The font libraries (HarfBuzz, its subsetter and fontconfig) as the PDF writer calls them,
// each loading its library on its first call: a run that writes no PDF never loads them, nor
// FreeType, GLib and the image and compression libraries they bring. Hidden, so the core does
// not offer their names to the programs that link it.
#include "base/lazy_library.hpp"

#pragma GCC visibility push(hidden)
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

namespace {

// Forwards calls by name to shared libraries opened at run time: three small templates each tie
// one library to a lookup, and the table of KAPOR_LAZY rows below them pairs each function with
// the template that knows its library. F is a function type, and the template returns a pointer to
// it. Since F appears in no parameter it can't be deduced, so the caller has to spell it out.
// Nothing here can check that F and name belong together: a wrong pair still compiles and ends in
// a call through the wrong signature, so the types in a row must be those of the library's header.
template <class F>
F* harfbuzz(const char* name) {
  // The name carries the ABI number, as the runtime package installs it; the plain .so name
  // usually comes only with the development package. The number must stay in step with the headers
  // this is compiled against.
  return kapor::lazyFunction<F>("libharfbuzz.so.0", name);
}
// The subsetter is a shared library of its own, which depends on the main HarfBuzz library and not
// the other way round. A subset function looked up through harfbuzz would therefore not be found
// there, and needs this template.
template <class F>
F* hbsubset(const char* name) {
  // This library uses the main one for the types they share, so a set obtained from
  // hb_subset_input_glyph_set can be filled with hb_set_add, although the two functions come from
  // different files.
  return kapor::lazyFunction<F>("libharfbuzz-subset.so.0", name);
}
// Fontconfig shares no types with HarfBuzz, so its rows stand apart from the others: what passes
// between the two is plain data, such as a file name or a character code.
template <class F>
F* fontconfig(const char* name) {
  // The ABI number here is 1, where the two HarfBuzz libraries have 0: each library counts its
  // own, so one can't be copied from another.
  return kapor::lazyFunction<F>("libfontconfig.so.1", name);
}

}  // namespace

// A row gives the template, the return type, the function, its parameters and the arguments to
// pass on. The last two are in parentheses because their commas would otherwise split them into
// further macro arguments; a0, a1 and so on must agree in both, in order. A function without
// parameters takes (void) and (). For example, hb_subset_or_fail names hbsubset, so it is sought
// in libharfbuzz-subset.so.0, while hb_face_create names harfbuzz and is sought in
// libharfbuzz.so.0. Rows must stay before the visibility pop at the end to remain hidden.
KAPOR_LAZY(harfbuzz, hb_blob_t*, hb_blob_create_from_file_or_fail, (const char* a0), (a0))
KAPOR_LAZY(harfbuzz, void, hb_blob_destroy, (hb_blob_t * a0), (a0))
KAPOR_LAZY(harfbuzz, const char*, hb_blob_get_data, (hb_blob_t * a0, unsigned int* a1), (a0, a1))
KAPOR_LAZY(harfbuzz, void, hb_buffer_add_utf8,
           (hb_buffer_t * a0, const char* a1, int a2, unsigned int a3, int a4),
           (a0, a1, a2, a3, a4))
KAPOR_LAZY(harfbuzz, void, hb_buffer_clear_contents, (hb_buffer_t * a0), (a0))
KAPOR_LAZY(harfbuzz, hb_buffer_t*, hb_buffer_create, (void), ())
KAPOR_LAZY(harfbuzz, void, hb_buffer_destroy, (hb_buffer_t * a0), (a0))
KAPOR_LAZY(harfbuzz, hb_glyph_info_t*, hb_buffer_get_glyph_infos,
           (hb_buffer_t * a0, unsigned int* a1), (a0, a1))
KAPOR_LAZY(harfbuzz, hb_glyph_position_t*, hb_buffer_get_glyph_positions,
           (hb_buffer_t * a0, unsigned int* a1), (a0, a1))
KAPOR_LAZY(harfbuzz, void, hb_buffer_guess_segment_properties, (hb_buffer_t * a0), (a0))
KAPOR_LAZY(harfbuzz, void, hb_face_collect_unicodes, (hb_face_t * a0, hb_set_t* a1), (a0, a1))
KAPOR_LAZY(harfbuzz, hb_face_t*, hb_face_create, (hb_blob_t * a0, unsigned int a1), (a0, a1))
KAPOR_LAZY(harfbuzz, void, hb_face_destroy, (hb_face_t * a0), (a0))
KAPOR_LAZY(harfbuzz, unsigned int, hb_face_get_glyph_count, (const hb_face_t* a0), (a0))
KAPOR_LAZY(harfbuzz, unsigned int, hb_face_get_upem, (const hb_face_t* a0), (a0))
KAPOR_LAZY(harfbuzz, hb_blob_t*, hb_face_reference_blob, (hb_face_t * a0), (a0))
KAPOR_LAZY(harfbuzz, hb_font_t*, hb_font_create, (hb_face_t * a0), (a0))
KAPOR_LAZY(harfbuzz, void, hb_font_destroy, (hb_font_t * a0), (a0))
KAPOR_LAZY(harfbuzz, hb_bool_t, hb_font_get_glyph_extents,
           (hb_font_t * a0, hb_codepoint_t a1, hb_glyph_extents_t* a2), (a0, a1, a2))
KAPOR_LAZY(harfbuzz, void, hb_font_get_glyph_h_advances,
           (hb_font_t * a0, unsigned int a1, const hb_codepoint_t* a2, unsigned int a3,
            hb_position_t* a4, unsigned int a5),
           (a0, a1, a2, a3, a4, a5))
KAPOR_LAZY(harfbuzz, hb_bool_t, hb_font_get_h_extents, (hb_font_t * a0, hb_font_extents_t* a1),
           (a0, a1))
KAPOR_LAZY(harfbuzz, hb_bool_t, hb_font_get_nominal_glyph,
           (hb_font_t * a0, hb_codepoint_t a1, hb_codepoint_t* a2), (a0, a1, a2))
KAPOR_LAZY(harfbuzz, void, hb_font_set_scale, (hb_font_t * a0, int a1, int a2), (a0, a1, a2))
KAPOR_LAZY(harfbuzz, void, hb_ot_metrics_get_position_with_fallback,
           (hb_font_t * a0, hb_ot_metrics_tag_t a1, hb_position_t* a2), (a0, a1, a2))
KAPOR_LAZY(harfbuzz, unsigned int, hb_ot_name_get_utf8,
           (hb_face_t * a0, hb_ot_name_id_t a1, hb_language_t a2, unsigned int* a3, char* a4),
           (a0, a1, a2, a3, a4))
KAPOR_LAZY(harfbuzz, void, hb_set_add, (hb_set_t * a0, hb_codepoint_t a1), (a0, a1))
KAPOR_LAZY(harfbuzz, hb_set_t*, hb_set_create, (void), ())
KAPOR_LAZY(harfbuzz, void, hb_set_destroy, (hb_set_t * a0), (a0))
KAPOR_LAZY(harfbuzz, hb_bool_t, hb_set_next, (const hb_set_t* a0, hb_codepoint_t* a1), (a0, a1))
KAPOR_LAZY(harfbuzz, void, hb_shape,
           (hb_font_t * a0, hb_buffer_t* a1, const hb_feature_t* a2, unsigned int a3),
           (a0, a1, a2, a3))
KAPOR_LAZY(harfbuzz, float, hb_style_get_value, (hb_font_t * a0, hb_style_tag_t a1), (a0, a1))
KAPOR_LAZY(hbsubset, hb_subset_input_t*, hb_subset_input_create_or_fail, (void), ())
KAPOR_LAZY(hbsubset, void, hb_subset_input_destroy, (hb_subset_input_t * a0), (a0))
KAPOR_LAZY(hbsubset, hb_set_t*, hb_subset_input_glyph_set, (hb_subset_input_t * a0), (a0))
KAPOR_LAZY(hbsubset, hb_set_t*, hb_subset_input_set, (hb_subset_input_t * a0, hb_subset_sets_t a1),
           (a0, a1))
KAPOR_LAZY(hbsubset, void, hb_subset_input_set_flags, (hb_subset_input_t * a0, unsigned int a1),
           (a0, a1))
KAPOR_LAZY(hbsubset, hb_face_t*, hb_subset_or_fail, (hb_face_t * a0, const hb_subset_input_t* a1),
           (a0, a1))
KAPOR_LAZY(fontconfig, FcBool, FcCharSetHasChar, (const FcCharSet* a0, FcChar32 a1), (a0, a1))
KAPOR_LAZY(fontconfig, FcStrList*, FcConfigGetConfigDirs, (FcConfig * a0), (a0))
KAPOR_LAZY(fontconfig, FcStrList*, FcConfigGetConfigFiles, (FcConfig * a0), (a0))
KAPOR_LAZY(fontconfig, FcConfig*, FcConfigGetCurrent, (void), ())
KAPOR_LAZY(fontconfig, FcStrList*, FcConfigGetFontDirs, (FcConfig * a0), (a0))
KAPOR_LAZY(fontconfig, FcBool, FcConfigSubstitute, (FcConfig * a0, FcPattern* a1, FcMatchKind a2),
           (a0, a1, a2))
KAPOR_LAZY(fontconfig, void, FcDefaultSubstitute, (FcPattern * a0), (a0))
KAPOR_LAZY(fontconfig, FcPattern*, FcFontRenderPrepare,
           (FcConfig * a0, FcPattern* a1, FcPattern* a2), (a0, a1, a2))
KAPOR_LAZY(fontconfig, void, FcFontSetDestroy, (FcFontSet * a0), (a0))
KAPOR_LAZY(fontconfig, FcFontSet*, FcFontSort,
           (FcConfig * a0, FcPattern* a1, FcBool a2, FcCharSet** a3, FcResult* a4),
           (a0, a1, a2, a3, a4))
KAPOR_LAZY(fontconfig, int, FcGetVersion, (void), ())
KAPOR_LAZY(fontconfig, FcBool, FcInit, (void), ())
KAPOR_LAZY(fontconfig, FcBool, FcPatternAddInteger, (FcPattern * a0, const char* a1, int a2),
           (a0, a1, a2))
KAPOR_LAZY(fontconfig, FcBool, FcPatternAddString,
           (FcPattern * a0, const char* a1, const FcChar8* a2), (a0, a1, a2))
KAPOR_LAZY(fontconfig, FcPattern*, FcPatternCreate, (void), ())
KAPOR_LAZY(fontconfig, void, FcPatternDestroy, (FcPattern * a0), (a0))
KAPOR_LAZY(fontconfig, FcResult, FcPatternGetCharSet,
           (const FcPattern* a0, const char* a1, int a2, FcCharSet** a3), (a0, a1, a2, a3))
KAPOR_LAZY(fontconfig, FcResult, FcPatternGetInteger,
           (const FcPattern* a0, const char* a1, int a2, int* a3), (a0, a1, a2, a3))
KAPOR_LAZY(fontconfig, FcResult, FcPatternGetString,
           (const FcPattern* a0, const char* a1, int a2, FcChar8** a3), (a0, a1, a2, a3))
KAPOR_LAZY(fontconfig, void, FcStrListDone, (FcStrList * a0), (a0))
KAPOR_LAZY(fontconfig, FcChar8*, FcStrListNext, (FcStrList * a0), (a0))

#pragma GCC visibility pop
