#pragma once
// The report's lines (Document::lines) as files: a spreadsheet that keeps the report's groups
// as outline levels and its totals as formulas over the rows they are made of, and CSV
// records for machines. Both read the lines as they go, so memory stays flat whatever the
// report's size. A failure leaves no partial file and throws OutputError naming the file.
#include <cstdint>
#include <string>
#include <vector>

#include "output/lines.hpp"

namespace kapor::runtime {

// One sheet of the lines (more past the format's rows): the company, the report and its
// period on top, the headings as a frozen row, one row per line as printed, each group level
// an outline level with its total below, hidden details on a collapsed level, totals as
// SUBTOTAL formulas over their rows, amounts as numbers with two decimals, codes as text;
// printed fit to the width of letter paper.
void writeLinesXlsx(const LineList& lines, const std::string& path);

// RFC 4180 records in UTF-8 (a byte-order mark first only when asked): a header row, then one
// record per line with its kind ("Encabezado", "Detalle", "Total", "Resumen", "Total General")
// and level, and one field per column; amounts as plain decimals with a point.
void writeLinesCsv(const LineList& lines, const std::string& path, bool byteOrderMark = false);

// The kind of a line as the CSV names it.
std::string lineKind(const Line& line);

// "A1" names: column 0 is "A", 26 is "AA".
std::string columnName(int column);

// The spreadsheet's formula of a total: SUBTOTAL(9, ...) over the report's rows `from` to `to`
// in one column, leaving out the runs in `skip` (first and last row of each), each part on the
// sheet where its rows are (named when it is not `sheet`, the total's own). Every part is a
// range, also of one cell: LibreOffice counts a total it finds named as a single cell. Empty
// when no row is left.
std::string subtotalFormula(std::int64_t from, std::int64_t to,
                            const std::vector<std::int64_t>& skip, int column, std::int64_t sheet);

}  // namespace kapor::runtime
