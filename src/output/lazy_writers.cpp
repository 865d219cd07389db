// The spreadsheet (libxlsxwriter) and metafile (libuemf) functions as the exports and the
// page files call them, each loading its library on its first call: a run that writes
// neither never loads them, nor the zip and crypto libraries they bring. Hidden, so the core
// does not offer their names to the programs that link it.
#include "base/lazy_library.hpp"

#pragma GCC visibility push(hidden)
#include <uwmf.h>
#include <xlsxwriter.h>

namespace {

// This finds the spreadsheet functions by name, F being the function's type. Only the functions
// listed below are covered: when an export starts to use another libxlsxwriter function, it needs
// an entry here too, or the program has to be linked with the library and the loading on demand is
// lost.
template <class F>
F* xlsxwriter(const char* name) {
  // The library's file name comes from a macro defined outside this source, unlike the literal
  // names used for cairo and Pango. It has to stand for the same libxlsxwriter that xlsxwriter.h
  // belongs to. The workbook writer fills a lxw_workbook_options itself and passes its address, so
  // a library with another layout of that structure would read the wrong fields without any
  // message from the compiler or the linker.
  return kapor::lazyFunction<F>(KAPOR_XLSXWRITER_SONAME, name);
}
// The metafile counterpart of the helper above, kept apart so that writing a spreadsheet does not
// load libuemf, and writing a metafile does not load libxlsxwriter.
template <class F>
F* uemf(const char* name) {
  // The match with uwmf.h matters even more here, because several functions take or return whole
  // structures by value, among them U_PEN, U_POINT16, U_RECT16 and U_BITMAPINFOHEADER. Their size
  // and field order are compiled into the calls, so a library built with other definitions would
  // receive shifted arguments.
  return kapor::lazyFunction<F>(KAPOR_UEMF_SONAME, name);
}

}  // namespace

// The wrappers add no checks: a lxw_error or an int result goes back to the caller, who has to
// test it. The parameter names carry no meaning, only their order and types do, so a call such as
// worksheet_set_margins has to be read against the library's header. None of the functions listed
// takes a variable number of arguments; one that did could not be forwarded through a fixed list
// and would need a definition by hand, as curl_easy_setopt has. The U_WMR functions build single
// records as char*, which callers pass to wmf_append as U_METARECORD*.
KAPOR_LAZY(xlsxwriter, void, format_set_align, (lxw_format * a0, uint8_t a1), (a0, a1))
KAPOR_LAZY(xlsxwriter, void, format_set_bold, (lxw_format * a0), (a0))
KAPOR_LAZY(xlsxwriter, void, format_set_bottom, (lxw_format * a0, uint8_t a1), (a0, a1))
KAPOR_LAZY(xlsxwriter, void, format_set_font_size, (lxw_format * a0, double a1), (a0, a1))
KAPOR_LAZY(xlsxwriter, void, format_set_num_format, (lxw_format * a0, const char* a1), (a0, a1))
KAPOR_LAZY(xlsxwriter, void, format_set_text_wrap, (lxw_format * a0), (a0))
KAPOR_LAZY(xlsxwriter, void, format_set_top, (lxw_format * a0, uint8_t a1), (a0, a1))
KAPOR_LAZY(xlsxwriter, char*, lxw_strerror, (lxw_error a0), (a0))
KAPOR_LAZY(xlsxwriter, lxw_format*, workbook_add_format, (lxw_workbook * a0), (a0))
KAPOR_LAZY(xlsxwriter, lxw_worksheet*, workbook_add_worksheet, (lxw_workbook * a0, const char* a1),
           (a0, a1))
KAPOR_LAZY(xlsxwriter, lxw_error, workbook_close, (lxw_workbook * a0), (a0))
KAPOR_LAZY(xlsxwriter, lxw_workbook*, workbook_new_opt, (const char* a0, lxw_workbook_options* a1),
           (a0, a1))
KAPOR_LAZY(xlsxwriter, lxw_error, workbook_set_properties,
           (lxw_workbook * a0, lxw_doc_properties* a1), (a0, a1))
KAPOR_LAZY(xlsxwriter, void, worksheet_fit_to_pages, (lxw_worksheet * a0, uint16_t a1, uint16_t a2),
           (a0, a1, a2))
KAPOR_LAZY(xlsxwriter, void, worksheet_freeze_panes,
           (lxw_worksheet * a0, lxw_row_t a1, lxw_col_t a2), (a0, a1, a2))
KAPOR_LAZY(xlsxwriter, void, worksheet_outline_settings,
           (lxw_worksheet * a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4),
           (a0, a1, a2, a3, a4))
KAPOR_LAZY(xlsxwriter, lxw_error, worksheet_repeat_rows,
           (lxw_worksheet * a0, lxw_row_t a1, lxw_row_t a2), (a0, a1, a2))
KAPOR_LAZY(xlsxwriter, lxw_error, worksheet_set_column,
           (lxw_worksheet * a0, lxw_col_t a1, lxw_col_t a2, double a3, lxw_format* a4),
           (a0, a1, a2, a3, a4))
KAPOR_LAZY(xlsxwriter, void, worksheet_set_landscape, (lxw_worksheet * a0), (a0))
KAPOR_LAZY(xlsxwriter, void, worksheet_set_margins,
           (lxw_worksheet * a0, double a1, double a2, double a3, double a4), (a0, a1, a2, a3, a4))
KAPOR_LAZY(xlsxwriter, void, worksheet_set_paper, (lxw_worksheet * a0, uint8_t a1), (a0, a1))
KAPOR_LAZY(xlsxwriter, void, worksheet_set_portrait, (lxw_worksheet * a0), (a0))
KAPOR_LAZY(xlsxwriter, lxw_error, worksheet_set_row_opt,
           (lxw_worksheet * a0, lxw_row_t a1, double a2, lxw_format* a3, lxw_row_col_options* a4),
           (a0, a1, a2, a3, a4))
KAPOR_LAZY(xlsxwriter, lxw_error, worksheet_write_formula_num,
           (lxw_worksheet * a0, lxw_row_t a1, lxw_col_t a2, const char* a3, lxw_format* a4,
            double a5),
           (a0, a1, a2, a3, a4, a5))
KAPOR_LAZY(xlsxwriter, lxw_error, worksheet_write_number,
           (lxw_worksheet * a0, lxw_row_t a1, lxw_col_t a2, double a3, lxw_format* a4),
           (a0, a1, a2, a3, a4))
KAPOR_LAZY(xlsxwriter, lxw_error, worksheet_write_string,
           (lxw_worksheet * a0, lxw_row_t a1, lxw_col_t a2, const char* a3, lxw_format* a4),
           (a0, a1, a2, a3, a4))
KAPOR_LAZY(uemf, U_FONT*, U_FONT_set,
           (int16_t a0, int16_t a1, int16_t a2, int16_t a3, int16_t a4, uint8_t a5, uint8_t a6,
            uint8_t a7, uint8_t a8, uint8_t a9, uint8_t a10, uint8_t a11, uint8_t a12, char* a13),
           (a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13))
KAPOR_LAZY(uemf, U_PEN, U_PEN_set, (uint16_t a0, uint16_t a1, U_COLORREF a2), (a0, a1, a2))
KAPOR_LAZY(uemf, char*, U_WMRCREATEFONTINDIRECT_set, (U_FONT * a0), (a0))
KAPOR_LAZY(uemf, char*, U_WMRCREATEPENINDIRECT_set, (U_PEN a0), (a0))
KAPOR_LAZY(uemf, char*, U_WMREOF_set, (void), ())
KAPOR_LAZY(uemf, char*, U_WMREXTTEXTOUT_set,
           (U_POINT16 a0, int16_t a1, uint16_t a2, const char* a3, int16_t* a4, U_RECT16 a5),
           (a0, a1, a2, a3, a4, a5))
KAPOR_LAZY(uemf, char*, U_WMRHEADER_set, (U_PAIRF * a0, unsigned int a1), (a0, a1))
KAPOR_LAZY(uemf, char*, U_WMRLINETO_set, (U_POINT16 a0), (a0))
KAPOR_LAZY(uemf, char*, U_WMRMOVETO_set, (U_POINT16 a0), (a0))
KAPOR_LAZY(uemf, char*, U_WMRSELECTOBJECT_set, (uint16_t a0), (a0))
KAPOR_LAZY(uemf, char*, U_WMRSETBKMODE_set, (uint16_t a0), (a0))
KAPOR_LAZY(uemf, char*, U_WMRSETMAPMODE_set, (uint16_t a0), (a0))
KAPOR_LAZY(uemf, char*, U_WMRSETTEXTALIGN_set, (uint16_t a0), (a0))
KAPOR_LAZY(uemf, char*, U_WMRSETTEXTCOLOR_set, (U_COLORREF a0), (a0))
KAPOR_LAZY(uemf, char*, U_WMRSETWINDOWEXT_set, (U_POINT16 a0), (a0))
KAPOR_LAZY(uemf, char*, U_WMRSETWINDOWORG_set, (U_POINT16 a0), (a0))
KAPOR_LAZY(uemf, char*, U_WMRSTRETCHDIB_set,
           (U_POINT16 a0, U_POINT16 a1, U_POINT16 a2, U_POINT16 a3, const uint16_t a4, uint32_t a5,
            const U_BITMAPINFO* a6, uint32_t a7, const char* a8),
           (a0, a1, a2, a3, a4, a5, a6, a7, a8))
KAPOR_LAZY(uemf, char*, U_WMRTEXTOUT_set, (U_POINT16 a0, char* a1), (a0, a1))
KAPOR_LAZY(uemf, PU_BITMAPINFO, bitmapinfo_set, (U_BITMAPINFOHEADER a0, PU_RGBQUAD a1), (a0, a1))
KAPOR_LAZY(uemf, U_BITMAPINFOHEADER, bitmapinfoheader_set,
           (int32_t a0, int32_t a1, uint16_t a2, uint16_t a3, uint32_t a4, uint32_t a5, int32_t a6,
            int32_t a7, U_NUM_RGBQUAD a8, uint32_t a9),
           (a0, a1, a2, a3, a4, a5, a6, a7, a8, a9))
KAPOR_LAZY(uemf, U_COLORREF, colorref3_set, (uint8_t a0, uint8_t a1, uint8_t a2), (a0, a1, a2))
KAPOR_LAZY(uemf, U_POINT16, point16_set, (int16_t a0, int16_t a1), (a0, a1))
KAPOR_LAZY(uemf, int, wmf_append, (U_METARECORD * a0, WMFTRACK* a1, int a2), (a0, a1, a2))
KAPOR_LAZY(uemf, int, wmf_finish, (WMFTRACK * a0), (a0))
KAPOR_LAZY(uemf, int, wmf_free, (WMFTRACK * *a0), (a0))
KAPOR_LAZY(uemf, int, wmf_header_append, (U_METARECORD * a0, WMFTRACK* a1, int a2), (a0, a1, a2))
KAPOR_LAZY(uemf, int, wmf_htable_create, (uint32_t a0, uint32_t a1, WMFHANDLES** a2), (a0, a1, a2))
KAPOR_LAZY(uemf, int, wmf_htable_free, (WMFHANDLES * *a0), (a0))
KAPOR_LAZY(uemf, int, wmf_htable_insert, (uint32_t * a0, WMFHANDLES* a1), (a0, a1))
KAPOR_LAZY(uemf, int, wmf_start, (const char* a0, uint32_t a1, uint32_t a2, WMFTRACK** a3),
           (a0, a1, a2, a3))

#pragma GCC visibility pop
