// The report's lines as files: the formulas of its totals and the CSV records, byte for byte.
// tests/lines/check_report_lines.py reads whole books back and has them recalculated.
#include "output/line_writers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kapor::runtime {
namespace {

namespace fs = std::filesystem;

TEST(LineWriters, TotalsAreSubtotalsOverTheirRows) {
  // Report rows count from 0 under the four rows at the top of every sheet; a sheet holds
  // 1,048,572 of them.
  struct Case {
    std::int64_t from, to;
    std::vector<std::int64_t> skip;
    int column;
    std::int64_t sheet;
    std::string want;
  } cases[] = {
      {0, 9, {}, 3, 0, "SUBTOTAL(9,D5:D14)"},
      {0, 0, {}, 0, 0, "SUBTOTAL(9,A5:A5)"},
      {0, 9, {3, 4}, 27, 0, "SUBTOTAL(9,AB5:AB7,AB10:AB14)"},
      {0, 9, {0, 0, 9, 12}, 1, 0, "SUBTOTAL(9,B6:B13)"},
      {2, 3, {0, 5}, 1, 0, ""},
      {1048570, 1048575, {}, 3, 1, "SUBTOTAL(9,Hoja1!D1048575:D1048576,D5:D8)"},
      {1048571, 2097144, {}, 2, 2, "SUBTOTAL(9,Hoja1!C1048576:C1048576,Hoja2!C5:C1048576,C5:C5)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(subtotalFormula(c.from, c.to, c.skip, c.column, c.sheet), c.want)
        << c.from << ".." << c.to;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

LineList sample() {
  LineList l;
  l.setRecorded();
  l.groups = 1;
  l.columns = {{0, 1000, false, "Centro, de Costo", false},
               {1000, 2000, false, "Nota", false},
               {3000, 1400, true, "Debitos", true}};
  auto cell = [](int col, std::string text) {
    LineCell c;
    c.column = col;
    c.text = std::move(text);
    return c;
  };
  auto amount = [](int col, double v, std::int64_t from = -1) {
    LineCell c;
    c.column = col;
    c.numeric = true;
    c.number = v;
    c.from = from;
    return c;
  };
  Line header;
  header.role = LineRole::PageHeader;
  header.cells = {cell(0, "not a row")};
  Line detail;
  detail.role = LineRole::Detail;
  detail.level = 1;
  detail.hidden = true;
  detail.row = 0;
  detail.cells = {cell(0, "0101"), cell(1, "=HYPERLINK(\"x\")"), amount(2, -0.001)};
  Line footer;
  footer.role = LineRole::GroupFooter;
  footer.row = 1;
  footer.cells = {cell(0, "0101"), cell(1, "dice \"si\""), amount(2, 1234.5, 0)};
  Line total;
  total.role = LineRole::PageFooter;
  total.total = true;
  total.row = 2;
  total.cells = {cell(1, "Total General "), amount(2, -1234.5, 0)};
  for (const Line& x : {header, detail, footer, total}) l.append(x);
  return l;
}

TEST(LineWriters, CsvRecordsFollowRfc4180) {
  const fs::path dir = fs::temp_directory_path() / "kapor-line-writers-test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const LineList lines = sample();
  writeLinesCsv(lines, (dir / "plain.csv").string());
  // Fields quoted only when they must be, quotes doubled, CRLF; a text a spreadsheet would
  // run led by an apostrophe; amounts plain with a point, never "-0.00"; page lines left out.
  EXPECT_EQ(slurp(dir / "plain.csv"),
            "Linea,Nivel,\"Centro, de Costo\",Nota,Debitos\r\n"
            "Detalle,2,0101,\"'=HYPERLINK(\"\"x\"\")\",0.00\r\n"
            "Total,1,0101,\"dice \"\"si\"\"\",1234.50\r\n"
            "Total General,0,,Total General ,-1234.50\r\n");
  writeLinesCsv(lines, (dir / "bom.csv").string(), true);
  EXPECT_EQ(slurp(dir / "bom.csv").substr(0, 8), "\xEF\xBB\xBFLinea");
  fs::remove_all(dir);
}

TEST(LineWriters, AFileThatCannotBeWrittenIsReportedAndLeftAbsent) {
  const fs::path dir = fs::temp_directory_path() / "kapor-line-writers-missing";
  fs::remove_all(dir);
  const std::string xlsx = (dir / "r.xlsx").string(), csv = (dir / "r.csv").string();
  try {
    writeLinesXlsx(sample(), xlsx);
    FAIL() << "no error";
  } catch (const OutputError& e) {
    EXPECT_NE(std::string(e.what()).find(xlsx), std::string::npos) << e.what();
  }
  EXPECT_THROW(writeLinesCsv(sample(), csv), OutputError);
  EXPECT_FALSE(fs::exists(dir));
  // A run that kept no lines has nothing to write.
  EXPECT_THROW(writeLinesXlsx(LineList(), (fs::temp_directory_path() / "none.xlsx").string()),
               OutputError);
}

}  // namespace
}  // namespace kapor::runtime
