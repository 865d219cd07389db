#pragma once
// The queues a report hands to the spreadsheet export: columns, data rows and the parameter
// rows of the export window. Plain values, so reports fill them without knowing the writers.
#include <string>
#include <variant>
#include <vector>

namespace kapor::runtime {

struct ExportColumn {
  int number;         // from 1, in column order
  std::string title;  // up to 100 characters
  int width = 100;
  std::string picture;  // "@s20", "@n15", "@n17.2"
};

// Who and what an export is of, for the heading of the formats that have one: the company,
// the report's name and its period ("Marzo de 2026").
struct ExportHeading {
  std::string company, report, period;
};

// A cell is a text or a number; numbers stay numbers in the formats that have them.
using ExportCell = std::variant<std::string, double>;
using ExportRow = std::vector<ExportCell>;  // QDAT:C1 ... in column order

struct ExportQueues {
  std::vector<ExportColumn> columns;
  std::vector<ExportRow> data;
  std::vector<std::string> parameters;
};

// The formats the export window offers, in this order.
inline const std::vector<std::string>& exportFormats() {
  static const std::vector<std::string> f = {"HTML", "EXCEL", "WORD", "ASCII", "XML"};
  return f;
}

// The parameter rows for these columns: the column list ("1,2,3,"), ";", "Spanish", "", "1",
// "", the number of columns, the formats ("HTML|EXCEL|WORD|ASCII|XML|"), "REPORT".
inline std::vector<std::string> exportParameters(const std::vector<ExportColumn>& columns) {
  std::string list, formats;
  for (const auto& c : columns) list += std::to_string(c.number) + ",";
  for (const auto& f : exportFormats()) formats += f + "|";
  auto fit = [](std::string s) { return s.size() > 199 ? s.substr(0, 199) : s; };
  return {fit(list), ";", "Spanish", "", "1", "", std::to_string(columns.size()), formats,
          "REPORT"};
}

}  // namespace kapor::runtime
