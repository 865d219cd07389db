#pragma once
// The writers behind the export window: the report's column and data queues as a spreadsheet
// (.xlsx), an HTML table, a Word document (.docx), delimited text or XML.
#include <string>

#include "output/error.hpp"
#include "output/export.hpp"

namespace kapor::runtime {

// "HTML", "EXCEL", "WORD", "ASCII" or "XML" (any case). Writes next to `path` and renames, so
// a failure leaves no partial file; throws OutputError naming the file and the reason.
// Numbers are amounts: the formats read by people show them with their cents, whatever
// decimals their column's picture has. The .xlsx opens with the heading (company, report,
// period; the title when there is none), the column titles frozen under it, a totals row of
// formulas after the rows, and prints on letter paper fitted to the page's width.
void writeExport(const std::string& format, const std::vector<ExportColumn>& columns,
                 const std::vector<ExportRow>& data, const std::string& title,
                 const std::string& path, const ExportHeading& heading = {});
// The picture an amount column shows with: its own when it has decimals, else the same with
// two ("@n15" -> "@n15.2"); a text picture stays as it is.
std::string amountPicture(const std::string& picture);
// ".html", ".xlsx", ".docx", ".txt", ".xml"; empty for an unknown format.
std::string exportExtension(const std::string& format);

// The spreadsheet number format of a numeric picture ("@n17.2" -> "#,##0.00", "@n015.2" ->
// "000000000000.00"); empty for a text picture.
std::string spreadsheetNumberFormat(const std::string& picture);
// A column's width in characters: its picture's width, at least its title's, 8 to 60.
double exportColumnWidth(const ExportColumn& column);
// One cell of the ASCII format: numbers plain, texts quoted with quotes doubled, and a text
// that begins with "=", "+", "-" or "@" led by an apostrophe so no spreadsheet runs it.
std::string asciiCell(const ExportCell& cell);

// Rows of one sheet, heading and totals included (the format's limit).
inline constexpr long kSheetRows = 1048576;

}  // namespace kapor::runtime
