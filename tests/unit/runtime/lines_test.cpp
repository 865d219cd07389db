// The lines the band engine records beside its pages: roles, levels, keys, hidden details as
// the rows their footers sum, and which amounts are totals of the rows above them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/engine.hpp"

namespace kapor::runtime {
namespace {

struct Row {
  std::string voucher, centre;
  double debit = 0, credit = 0;
};

constexpr int kDebitX = 4000, kCreditX = 5500, kWidth = 1400;

Control text(int x, std::string s) {
  Control c;
  c.x = x;
  c.width = 2000;
  c.text = std::move(s);
  return c;
}

Control value(int x, std::function<std::string()> f) {
  Control c;
  c.kind = Control::Kind::Value;
  c.x = x;
  c.width = 2000;
  c.value = std::move(f);
  return c;
}

Control amount(int x, std::function<double()> f) {
  Control c = value(x, [f] { return std::to_string(f()); });
  c.number = f;
  c.width = kWidth;
  c.align = Align::Right;
  return c;
}

Control sum(int x, std::function<double()> f, std::string reset) {
  Control c;
  c.kind = Control::Kind::Sum;
  c.x = x;
  c.width = kWidth;
  c.align = Align::Right;
  c.source = std::move(f);
  c.resetGroup = std::move(reset);
  c.picture = "n10.2b";
  return c;
}

Band band(std::vector<Control> controls, int height = 100) {
  return Band{height, false, std::move(controls)};
}

// Vouchers and cost centres over hidden details, as "Centro de Costo Sumario" prints them.
class Summary {
 public:
  explicit Summary(int areaBands = 50) {
    l_.detailArea = {0, 1000, 8000, areaBands * 100};
    l_.pageHeader = band({text(0, "Informe")});
    l_.pageFooter =
        band({text(1000, "Total General"), sum(kDebitX, db(), ""), sum(kCreditX, cr(), "")});
    Group voucher;
    voucher.name = "comprobante";
    voucher.breakValue = [this] { return row_.voucher; };
    voucher.header = band({text(0, "Comprobante :"), value(1000, [this] { return row_.voucher; })});
    voucher.footer = band({text(1000, "Total Comprobante"), sum(kDebitX, db(), "comprobante"),
                           sum(kCreditX, cr(), "comprobante")});
    Group centre;
    centre.name = "ccosto";
    centre.breakValue = [this] { return row_.centre; };
    centre.footer = band({value(0, [this] { return row_.centre; }), sum(kDebitX, db(), "ccosto"),
                          sum(kCreditX, cr(), "ccosto")});
    l_.groups = {voucher, centre};
    l_.detail.hidden = true;
  }
  Layout& layout() { return l_; }
  void set(const Row& r) { row_ = r; }
  std::function<double()> db() {
    return [this] { return row_.debit; };
  }
  std::function<double()> cr() {
    return [this] { return row_.credit; };
  }

  Document run(const std::vector<Row>& rows, LineSetup setup = {}) {
    ReportEngine e(l_);
    e.recordLines(std::move(setup));
    for (const Row& r : rows) {
      row_ = r;
      e.printDetail();
    }
    return e.takeDocument();
  }

 private:
  Layout l_;
  Row row_;
};

std::vector<Line> all(const LineList& lines) {
  std::vector<Line> out;
  LineList::Reader r(lines);
  for (Line l; r.next(l);) out.push_back(l);
  return out;
}

// The report's rows, each as its kind, level and cells ("text" or "number" with "<from" when
// it totals the rows from there).
std::vector<std::string> rows(const LineList& lines) {
  std::vector<std::string> out;
  for (const Line& l : all(lines)) {
    if (l.row < 0) continue;
    std::string s = std::to_string(l.row) + " " +
                    (l.total                           ? "T"
                     : l.role == LineRole::GroupHeader ? "H"
                     : l.role == LineRole::GroupFooter ? "F"
                     : l.role == LineRole::Extra       ? "X"
                     : l.hidden                        ? "d"
                                                       : "D") +
                    std::to_string(l.level);
    for (const LineCell& c : l.cells) {
      s += " " + std::to_string(c.column) + ":";
      if (!c.numeric) {
        s += c.text;
        continue;
      }
      char n[32];
      std::snprintf(n, sizeof n, "%.2f", c.number);
      s += n;
      if (c.from >= 0) s += "<" + std::to_string(c.from);
      for (std::size_t i = 0; i + 1 < c.skip.size(); i += 2)
        s += "-" + std::to_string(c.skip[i]) + ".." + std::to_string(c.skip[i + 1]);
    }
    out.push_back(s);
  }
  return out;
}

TEST(ReportLines, HiddenDetailsAreTheRowsTheirFootersTotal) {
  Summary report;
  Document doc = report.run({{"000100", "A", 10, 0},
                             {"000100", "A", 0, 5},
                             {"000100", "B", 7, 0},
                             {"000200", "B", 1.005, 0}},
                            {.titles = {"Empresa", "Informe - Sumario", "Marzo de 2026"},
                             .headings = {{"Debitos", kDebitX, kWidth}}});
  const LineList& lines = doc.lines;
  ASSERT_TRUE(lines.recorded());
  // Columns left to right: code, label, debit, credit; a heading names the column under it, a
  // group's value its own, else a label or its place.
  std::vector<std::string> titles;
  for (const auto& c : lines.columns) titles.push_back(c.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"ccosto", "comprobante", "Debitos", "Columna 4"}));
  EXPECT_EQ(lines.titles[1], "Informe - Sumario");
  const std::vector<std::string> want = {
      "0 H0 0:Comprobante : 1:000100",
      "1 d2 0:A 2:10.00 3:0.00",
      "2 d2 0:A 2:0.00 3:5.00",
      "3 F1 0:A 2:10.00<1 3:5.00<1",
      "4 d2 0:B 2:7.00 3:0.00",
      "5 F1 0:B 2:7.00<4 3:0.00<4",
      "6 F0 1:Total Comprobante 2:17.00<0 3:5.00<0",
      "7 H0 0:Comprobante : 1:000200",
      // Amounts go to the cent, rounded half away from zero.
      "8 d2 0:B 2:1.01 3:0.00",
      "9 F1 0:B 2:1.01<8 3:0.00<8",
      "10 F0 1:Total Comprobante 2:1.01<7 3:0.00<7",
      "11 T0 1:Total General 2:18.01<0 3:5.00<0",
  };
  EXPECT_EQ(rows(lines), want);
  EXPECT_EQ(lines.rows(), 12);
  // Each footer knows its group and the groups outside it.
  std::vector<std::vector<std::string>> keys;
  for (const Line& l : all(lines))
    if (l.role == LineRole::GroupFooter) keys.push_back(l.key);
  EXPECT_EQ(keys, (std::vector<std::vector<std::string>>{
                      {"000100", "A"}, {"000100", "B"}, {"000100"}, {"000200", "B"}, {"000200"}}));
}

TEST(ReportLines, WithoutBeingAskedNoLinesAreKept) {
  Summary report;
  ReportEngine e(report.layout());
  report.set({"000100", "A", 1, 0});
  e.printDetail();
  EXPECT_FALSE(e.takeDocument().lines.recorded());
  ReportEngine late(report.layout());
  late.printDetail();
  EXPECT_THROW(late.recordLines({}), std::logic_error);
}

// A total whose rows do not add up to it (here a visible detail shows something else in its
// column) stays a value, and the totals around it count it as one.
TEST(ReportLines, ASumItsRowsDoNotMakeIsAValue) {
  Summary report;
  double shown = 0;
  report.layout().detail = band({amount(kDebitX, [&] { return shown; })});
  Row r{"000100", "A", 10, 0};
  ReportEngine e(report.layout());
  e.recordLines({});
  for (double s : {10.0, 3.0}) {
    shown = s;
    report.set(r);
    e.printDetail();
  }
  Document doc = e.takeDocument();
  const std::vector<std::string> want = {
      "0 H0 0:Comprobante : 1:000100",
      "1 D2 2:10.00 3:0.00",
      "2 D2 2:3.00 3:0.00",
      "3 F1 0:A 2:20.00 3:0.00<1",
      "4 F0 1:Total Comprobante 2:20.00 3:0.00<0",
      "5 T0 1:Total General 2:20.00 3:0.00<0",
  };
  EXPECT_EQ(rows(doc.lines), want);
}

// A summary printed by hand among the rows (an extra band) is left out of the totals below
// it, unless it is itself the total of its group's rows; a zero in it is neither.
TEST(ReportLines, SummariesAmongTheRowsAreLeftOutOfLaterTotals) {
  Summary report;
  double recap = 0, recapCredit = 0;
  report.layout().extraBands = {band({text(1000, "Resumen"), amount(kDebitX, [&] { return recap; }),
                                      amount(kCreditX, [&] { return recapCredit; })})};
  ReportEngine e(report.layout());
  e.recordLines({});
  report.set({"000100", "A", 4, 0});
  e.printDetail();
  report.set({"000100", "A", 6, 0});
  e.printDetail();
  for (double v : {4.0, 10.0, 99.0}) {  // a recap of two details, the group's own total, another
    recap = v;
    e.printBand(e.layout().extraBands[0]);
  }
  Document doc = e.takeDocument();
  const std::vector<std::string> want = {
      "0 H0 0:Comprobante : 1:000100",
      "1 d2 0:A 2:4.00 3:0.00",
      "2 d2 0:A 2:6.00 3:0.00",
      "3 X1 1:Resumen 2:4.00 3:0.00",
      "4 X1 1:Resumen 2:10.00<1-3..3 3:0.00",
      "5 X1 1:Resumen 2:99.00 3:0.00",
      "6 F1 0:A 2:10.00<1-3..3-5..5 3:0.00<1",
      "7 F0 1:Total Comprobante 2:10.00<0-3..3-5..5 3:0.00<0",
      "8 T0 1:Total General 2:10.00<0-3..3-5..5 3:0.00<0",
  };
  EXPECT_EQ(rows(doc.lines), want);
}

// Where each footer printed, so a click on the page finds it; group headers that a page's
// overflow carries to the next page are recorded where they print.
TEST(ReportLines, FootersKnowTheirPageAndPlace) {
  Summary report(/*areaBands=*/4);
  std::vector<Row> data;
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 5; ++c)
      data.push_back({"V" + std::to_string(v), "C" + std::to_string(c), 1, 0});
  Document doc = report.run(data);
  ASSERT_GT(doc.pages.size(), 2u);
  for (std::size_t p = 0; p < doc.pages.size(); ++p) {
    const Page page = doc.pages[p];
    for (const Line& l : doc.lines.onPage(static_cast<int>(p))) {
      ASSERT_EQ(l.page, static_cast<int>(p));
      if (l.role != LineRole::GroupFooter && l.role != LineRole::GroupHeader) continue;
      // The line's first text is on this page at the line's height.
      const std::string& first = l.cells.front().text;
      bool found = false;
      for (const TextRun& t : page.texts) found = found || (t.y == l.y && t.text == first);
      EXPECT_TRUE(found) << "page " << p + 1 << ": " << first << " at " << l.y;
    }
  }
}

TEST(ReportLines, ManyLinesComeBackAsWritten) {
  LineList list;
  list.setRecorded();
  const int n = 40000;  // past the spool's buffer several times
  for (int i = 0; i < n; ++i) {
    Line l;
    l.row = i;
    l.page = i / 100;
    l.cells.resize(2);
    l.cells[0].text = std::string(static_cast<std::size_t>(i % 50), 'x');
    l.cells[1].column = 1;
    l.cells[1].numeric = true;
    l.cells[1].number = i * 0.5;
    l.cells[1].skip = {1, i};
    list.append(l);
  }
  LineList copy = list;  // copies read the same spool
  LineList::Reader r(copy);
  Line l;
  int i = 0;
  for (; r.next(l); ++i) {
    ASSERT_EQ(l.row, i);
    ASSERT_EQ(l.cells[0].text.size(), static_cast<std::size_t>(i % 50));
    ASSERT_EQ(l.cells[1].number, i * 0.5);
    ASSERT_EQ(l.cells[1].skip, (std::vector<std::int64_t>{1, i}));
  }
  EXPECT_EQ(i, n);
  const std::vector<Line> page7 = list.onPage(7);
  ASSERT_EQ(page7.size(), 100u);
  EXPECT_EQ(page7.front().row, 700);
}

}  // namespace
}  // namespace kapor::runtime
