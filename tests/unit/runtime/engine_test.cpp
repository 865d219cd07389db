#include "runtime/engine.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/printable.hpp"
#include "runtime/render.hpp"

namespace kapor::runtime {
namespace {

// One movement as a summary report sees it.
struct Row {
  std::string voucher, centre, description;
  double debit = 0, credit = 0;
};

constexpr int kAreaTop = 1000;
constexpr int kBand = 100;
constexpr int kLineSumX = 2000;  // cost-centre footer sums
constexpr int kVoucherSumX = 3000;

Control text(int x, std::string s) {
  Control c;
  c.x = x;
  c.text = std::move(s);
  return c;
}

Control value(int x, std::function<std::string()> f) {
  Control c;
  c.kind = Control::Kind::Value;
  c.x = x;
  c.value = std::move(f);
  return c;
}

Control sum(int x, std::function<double()> f, std::string reset, std::string picture = "n10.2") {
  Control c;
  c.kind = Control::Kind::Sum;
  c.x = x;
  c.source = std::move(f);
  c.resetGroup = std::move(reset);
  c.picture = std::move(picture);
  return c;
}

Band band(std::vector<Control> controls, int height = kBand) {
  return Band{height, false, controls};
}

// Voucher and cost-centre groups over hidden details, like the cost-centre summary: the rows
// are fed one by one through `current`.
class SummaryReport {
 public:
  explicit SummaryReport(int areaBands = 50) {
    Layout l;
    l.detailArea = {0, kAreaTop, 8000, areaBands * kBand};
    Control page;
    page.kind = Control::Kind::PageNumber;
    page.x = 5000;
    page.text = "Pagina ";
    l.pageHeader = band({text(0, "Informe"), page});
    l.pageFooter =
        band({text(0, "Total General"), sum(kLineSumX, db(), ""), sum(kVoucherSumX, cr(), "")});
    Group voucher;
    voucher.name = "voucher";
    voucher.breakValue = [this] { return row().voucher; };
    voucher.header =
        band({text(0, "Comprobante :"), value(1500, [this] { return row().voucher; })});
    voucher.footer = band({text(0, "Total Comprobante"), sum(kVoucherSumX, db(), "voucher"),
                           sum(kVoucherSumX + 1000, cr(), "voucher", "n10.2b")});
    Group centre;
    centre.name = "centre";
    centre.breakValue = [this] { return row().centre; };
    centre.footer = band({value(0, [this] { return row().centre; }),
                          value(500, [this] { return row().description; }), sum(kLineSumX, db(), "centre"),
                          sum(kLineSumX + 1000, cr(), "centre", "n10.2b")});
    l.groups = {voucher, centre};
    l.detail = band({sum(0, db(), ""), sum(1000, cr(), "")});
    l.detail.hidden = true;
    layout_ = std::move(l);
  }

  Layout& layout() { return layout_; }

  // `between(engine, i)` runs after row i has printed.
  Document run(const std::vector<Row>& rows,
               const std::function<void(ReportEngine&, std::size_t)>& between = {}) {
    ReportEngine engine(layout_);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      current_ = rows[i];
      engine.printDetail();
      if (between) between(engine, i);
    }
    engine.finish();
    return engine.takeDocument();
  }

 private:
  const Row& row() const { return current_; }
  std::function<double()> db() {
    return [this] { return current_.debit; };
  }
  std::function<double()> cr() {
    return [this] { return current_.credit; };
  }

  Layout layout_;
  Row current_;
};

// The text of each page, blanks between words collapsed, so expectations read like the page.
std::vector<std::vector<std::string>> pages(const Document& doc) {
  std::vector<std::vector<std::string>> out(1);
  std::istringstream in(renderText(doc));
  for (std::string line; std::getline(in, line);) {
    if (line == "\f") {
      out.emplace_back();
      continue;
    }
    std::string collapsed;
    std::istringstream words(line);
    for (std::string w; words >> w;) collapsed += (collapsed.empty() ? "" : " ") + w;
    out.back().push_back(collapsed);
  }
  return out;
}

double number(const std::string& s) {
  std::string digits;
  for (char c : s) {
    if (c != ',' && c != ' ') digits += c;
  }
  return std::stod(digits);
}

TEST(BandEngine, FootersShowTheirGroupsLastDetailAndSumsResetPerGroup) {
  SummaryReport report;
  Document doc = report.run({
      {"000100", "A", "first of A", 10, 0},
      {"000100", "A", "last of A", 0, 5},
      {"000100", "B", "only B", 7, 0},
      // Same cost centre as the previous group, but the voucher changed: it starts again.
      {"000200", "B", "B again", 1, 0},
  });
  std::vector<std::vector<std::string>> expected = {{
      "Informe Pagina 1",
      "Comprobante : 000100",
      "A last of A 10.00 5.00",
      "B only B 7.00",
      "Total Comprobante 17.00 5.00",
      "Comprobante : 000200",
      "B B again 1.00",
      "Total Comprobante 1.00",
      "Total General 18.00 5.00",
  }};
  EXPECT_EQ(pages(doc), expected);
}

TEST(BandEngine, WithoutDetailsOnePageHasHeaderAndFooter) {
  SummaryReport report;
  Document doc = report.run({});
  std::vector<std::vector<std::string>> expected = {
      {"Informe Pagina 1", "Total General 0.00 0.00"}};
  EXPECT_EQ(pages(doc), expected);
}

// Every page's running total must equal the lines printed up to and including that page, even
// when the group whose footer did not fit has already fed its details to the sums.
TEST(BandEngine, RunningPageTotalEqualsLinesPrintedSoFar) {
  SummaryReport report(/*areaBands=*/4);
  std::vector<Row> rows;
  for (int v = 0; v < 3; ++v) {
    for (int c = 0; c < 5; ++c) {
      for (int k = 0; k <= c; ++k) {
        rows.push_back({"V" + std::to_string(v), "C" + std::to_string(c), "", 1.25 * (k + 1), 0});
      }
    }
  }
  Document doc = report.run(rows);
  ASSERT_GT(doc.pages.size(), 3u);
  const int footerY = kAreaTop + 4 * kBand;
  double printed = 0, grand = 0;
  for (const Row& r : rows) grand += r.debit;
  for (std::size_t p = 0; p < doc.pages.size(); ++p) {
    const Page page = doc.pages[p];
    std::optional<double> pageTotal;
    for (const TextRun& t : page.texts) {
      if (t.x != kLineSumX) continue;
      if (t.y == footerY) {
        pageTotal = number(t.text);
      } else {
        EXPECT_LT(t.y + kBand, footerY + 1) << "band below the detail area on page " << p + 1;
        printed += number(t.text);
      }
    }
    ASSERT_TRUE(pageTotal) << "page " << p + 1 << " has no page footer";
    EXPECT_DOUBLE_EQ(*pageTotal, printed) << "page " << p + 1;
  }
  EXPECT_DOUBLE_EQ(printed, grand);
}

TEST(BandEngine, VisibleDetailsOverflowOntoNewPagesWithHeaderAndRunningTotal) {
  Layout l;
  l.detailArea = {0, kAreaTop, 8000, 5 * kBand};
  Control page;
  page.kind = Control::Kind::PageNumber;
  page.x = 2000;
  page.text = "Pagina ";
  page.picture = "n4";
  double amount = 0;
  l.pageHeader = band({text(0, "Informe"), page});
  l.pageFooter = band({text(0, "Total"), sum(kLineSumX, [&] { return amount; }, "")});
  l.detail = band({value(0, [&] { return "line " + std::to_string(static_cast<int>(amount)); })});
  ReportEngine engine(l);
  for (int i = 1; i <= 12; ++i) {
    amount = i;
    engine.printDetail();
  }
  engine.finish();
  std::vector<std::vector<std::string>> expected = {
      {"Informe Pagina 1", "line 1", "line 2", "line 3", "line 4", "line 5", "Total 15.00"},
      {"Informe Pagina 2", "line 6", "line 7", "line 8", "line 9", "line 10", "Total 55.00"},
      {"Informe Pagina 3", "line 11", "line 12", "Total 78.00"},
  };
  EXPECT_EQ(pages(engine.document()), expected);
  EXPECT_EQ(engine.document().pages[0].texts.back().y, kAreaTop + 5 * kBand);
}

TEST(BandEngine, PageAfterFooterNeverLeavesAnEmptyLastPage) {
  SummaryReport report;
  report.layout().groups[1].pageAfterFooter = true;
  Document doc = report.run({
      {"000100", "A", "a", 1, 0},
      {"000100", "B", "b", 2, 0},
  });
  std::vector<std::vector<std::string>> expected = {
      {"Informe Pagina 1", "Comprobante : 000100", "A a 1.00", "Total General 1.00 0.00"},
      // The voucher footer is what prints after the second cost centre's footer.
      {"Informe Pagina 2", "B b 2.00", "Total General 3.00 0.00"},
      {"Informe Pagina 3", "Total Comprobante 3.00", "Total General 3.00 0.00"},
  };
  EXPECT_EQ(pages(doc), expected);

  // With the break on the outer group, the end of the report adds no page.
  SummaryReport single;
  single.layout().groups[0].pageAfterFooter = true;
  doc = single.run({{"000100", "A", "a", 1, 0}, {"000200", "A", "a", 2, 0}});
  ASSERT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(pages(doc)[1].back(), "Total General 3.00 0.00");
}

TEST(BandEngine, ExtraBandsAndOversizedBands) {
  Layout l;
  l.detailArea = {0, kAreaTop, 8000, 3 * kBand};
  double amount = 0;
  l.detail = band({value(0, [] { return std::string("d"); })});
  l.detail.hidden = true;
  l.extraBands = {band({text(0, "Resumen"), sum(kLineSumX, [&] { return amount; }, "")})};
  ReportEngine engine(l);
  amount = 2.5;
  engine.printDetail();
  amount = 4;
  engine.printDetail();
  // Taller than the whole detail area: it gets a page of its own instead of looping.
  engine.printBand(band({text(0, "tall")}, 10 * kBand));
  engine.printBand(engine.layout().extraBands[0]);
  EXPECT_THROW(engine.printBand(band({sum(0, [] { return 1.0; }, "")})),
               std::logic_error);
  engine.finish();
  EXPECT_THROW(engine.printDetail(), std::logic_error);
  std::vector<std::vector<std::string>> expected = {{"tall"}, {"Resumen 6.50"}};
  EXPECT_EQ(pages(engine.document()), expected);
}

// A summary printed after closing the groups follows the last footers; a detail after it opens
// every group again, with its header and sums from nothing, while the running total goes on.
TEST(BandEngine, ClosingTheGroupsPutsASummaryAfterTheLastFooters) {
  SummaryReport report;
  report.layout().extraBands = {band({text(0, "RESUMEN")})};
  report.layout().groups[0].pageAfterFooter = true;
  const std::vector<Row> rows = {
      {"000100", "A", "a", 1, 0}, {"000100", "A", "a", 2, 0}, {"000100", "A", "a", 4, 0}};
  Document doc = report.run(rows, [](ReportEngine& e, std::size_t i) {
    if (i != 1) return;
    e.closeGroups();
    e.closeGroups();  // nothing left open: no second footer
    e.printBand(e.layout().extraBands[0]);
  });
  std::vector<std::vector<std::string>> expected = {
      {"Informe Pagina 1", "Comprobante : 000100", "A a 3.00", "Total Comprobante 3.00",
       "Total General 3.00 0.00"},
      // The voucher's page break comes before what prints next: the summary.
      {"Informe Pagina 2", "RESUMEN", "Comprobante : 000100", "A a 4.00", "Total Comprobante 4.00",
       "Total General 7.00 0.00"},
  };
  EXPECT_EQ(pages(doc), expected);
}

// Landscape turns an upright paper and breaks its pages for the paper as printed, so every
// page keeps its footer on the paper; a paper already wider than tall is printed as it is.
TEST(BandEngine, LandscapeBreaksPagesForThePaperAsPrinted) {
  struct Case {
    int paperWidth, paperHeight;
    bool landscape;
    int printedWidth, printedHeight, pages;
  } cases[] = {
      {8500, 11000, false, 8500, 11000, 4},  // 59 lines a page
      {8500, 11000, true, 11000, 8500, 5},
      {14000, 11000, false, 14000, 11000, 4},
      {14000, 11000, true, 14000, 11000, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.paperWidth) + (c.landscape ? " landscape" : " upright"));
    Layout l;
    l.paperWidth = c.paperWidth;
    l.paperHeight = c.paperHeight;
    l.landscape = c.landscape;
    // 760 below the detail area, where the page footer prints.
    l.detailArea = {354, 1573, 7781, c.paperHeight - 760 - 1573};
    int n = 0;
    l.detail = band({value(354, [&] { return "line " + std::to_string(n); })}, 146);
    l.pageFooter = band({text(354, "Total General"), sum(kLineSumX, [] { return 1.0; }, "")},
                        300);
    ReportEngine engine(l);
    for (n = 1; n <= 200; ++n) engine.printDetail();
    const Document doc = engine.takeDocument();
    EXPECT_EQ(doc.paperWidth, c.printedWidth);
    EXPECT_EQ(doc.paperHeight, c.printedHeight);
    EXPECT_EQ(doc.landscape, c.printedWidth > c.printedHeight);
    EXPECT_EQ(static_cast<int>(doc.pages.size()), c.pages);
    int lines = 0;
    for (const Page& p : doc.pages) {
      bool total = false;
      for (const TextRun& t : p.texts) {
        EXPECT_LE(t.y + t.height, doc.paperHeight) << t.text;
        lines += t.text.starts_with("line ");
        total = total || t.text == "Total General";
      }
      EXPECT_TRUE(total);
    }
    EXPECT_EQ(lines, 200);
  }
}

// A group header moves to the next page with its first line, whether that line is a detail
// or, in a summary, the first footer of an inner group.
TEST(BandEngine, AGroupHeaderGoesOnWithItsFirstLine) {
  Layout l;
  l.detailArea = {0, kAreaTop, 8000, 5 * kBand};
  std::string voucher, line;
  Group g;
  g.breakValue = [&] { return voucher; };
  g.header = band({text(0, "Comprobante :"), value(1500, [&] { return voucher; })});
  g.footer = band({text(0, "Total"), value(1500, [&] { return voucher; })});
  l.groups = {g};
  l.detail = band({value(0, [&] { return line; })});
  ReportEngine engine(l);
  for (auto [v, d] : {std::pair{"A", "a1"}, {"A", "a2"}, {"B", "b1"}}) {
    voucher = v;
    line = d;
    engine.printDetail();
  }
  std::vector<std::vector<std::string>> expected = {
      {"Comprobante : A", "a1", "a2", "Total A"},
      {"Comprobante : B", "b1", "Total B"},
  };
  EXPECT_EQ(pages(engine.takeDocument()), expected);

  SummaryReport summary(5);
  Document doc = summary.run(
      {{"000100", "A", "a", 1, 0}, {"000100", "B", "b", 2, 0}, {"000200", "C", "c", 4, 0}});
  std::vector<std::vector<std::string>> summaryPages = {
      {"Informe Pagina 1", "Comprobante : 000100", "A a 1.00", "B b 2.00", "Total Comprobante 3.00",
       "Total General 3.00 0.00"},
      {"Informe Pagina 2", "Comprobante : 000200", "C c 4.00", "Total Comprobante 4.00",
       "Total General 7.00 0.00"},
  };
  EXPECT_EQ(pages(doc), summaryPages);
}

// A group may name the text it breaks on rather than give it by a call; a change of an outer
// group closes the inner ones too, even where their own value stays, and every footer shows the
// last detail of its group.
TEST(BandEngine, GroupsBreakOnATextReadInPlace) {
  Layout l;
  l.detailArea = {0, kAreaTop, 8000, 20 * kBand};
  std::string voucher, centre, line;
  Group v;
  v.breakOn = &voucher;
  v.footer = band({text(0, "Total"), value(1500, [&] { return voucher; })});
  Group c;
  c.breakValue = [&] { return centre; };
  c.footer = band({text(0, "Centro"), value(1500, [&] { return centre; })});
  l.groups = {v, c};
  l.detail = band({value(0, [&] { return line; })});
  ReportEngine engine(l);
  struct In {
    const char *voucher, *centre, *line;
  };
  for (const In& in : {In{"A", "1", "a1"}, In{"A", "1", "a2"}, In{"B", "1", "b1"},
                       In{"B", "2", "b2"}, In{"B", "2", "b3"}}) {
    voucher = in.voucher;
    centre = in.centre;
    line = in.line;
    engine.printDetail();
  }
  engine.finish();
  std::vector<std::vector<std::string>> expected = {
      {"a1", "a2", "Centro 1", "Total A", "b1", "Centro 1", "b2", "b3", "Centro 2", "Total B"}};
  EXPECT_EQ(pages(engine.takeDocument()), expected);
}

// A page that a group footer opens names in its header the group being closed, not the one
// that follows it.
TEST(BandEngine, APageOpenedByAFooterShowsTheClosingGroupInItsHeader) {
  // The header reads the voucher of the row at hand, as the reports' header controls do.
  Row current;
  SummaryReport report;
  report.layout().pageHeader.controls.push_back(value(6000, [&] { return current.voucher; }));
  report.layout().groups[0].breakValue = [&] { return current.voucher; };
  report.layout().groups[1].breakValue = [&] { return current.centre; };
  report.layout().groups[1].pageAfterFooter = true;  // GLO:SALTO on the cost centre
  ReportEngine engine(report.layout());
  for (const Row& r : {Row{"000100", "A", "a", 1, 0}, Row{"000200", "A", "a", 2, 0}}) {
    current = r;
    engine.printDetail();
  }
  const auto p = pages(engine.takeDocument());
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0][0], "Informe Pagina 1 000100");
  EXPECT_EQ(p[1][0], "Informe Pagina 2 000100");  // opens with 000100's voucher total
  EXPECT_TRUE(p[1][1].starts_with("Total Comprobante")) << p[1][1];
  EXPECT_EQ(p[2][0], "Informe Pagina 3 000200");
}

// Control characters print as blanks, so a line break in a description never starts a line of
// its own; a text in the mono face keeps to the columns of its box.
TEST(BandEngine, TextsPrintWithoutControlsAndInsideTheirBoxes) {
  Layout l;
  l.detailArea = {0, kAreaTop, 8000, 5 * kBand};
  std::string description;
  Control narrow = value(0, [&] { return description; });
  narrow.width = 1000;  // 12 columns
  Control wide = value(1200, [&] { return description; });
  l.detail = band({narrow, wide, text(4000, "fin")});
  ReportEngine engine(l);
  description =
      "Sueldos\r\nmarzo\t\x7f"
      "1\xc2\x85X";
  engine.printDetail();
  const Document doc = engine.takeDocument();
  const Page p = doc.pages[0];
  ASSERT_EQ(p.texts.size(), 3u);
  EXPECT_EQ(p.texts[0].text, "Sueldos  mar");
  EXPECT_EQ(p.texts[1].text, "Sueldos  marzo  1 X");
  EXPECT_EQ(renderText(doc), "Sueldos  mar  Sueldos  marzo  1 X" + std::string(15, ' ') + "fin\n");
}

// Only C0 controls, DEL and the two-byte C1 controls become blanks; the other characters that
// start with the byte of the C1 controls print as they are.
TEST(BandEngine, OnlyControlCharactersBecomeBlanks) {
  const struct {
    std::string given, printed;
  } cases[] = {
      {"", ""},
      {"Sueldo básico", "Sueldo básico"},
      {"25 \xc2\xb0" "C \xc2\xa0" "fin", "25 \xc2\xb0" "C \xc2\xa0" "fin"},  // degree, no-break space
      {"cierre\xc2", "cierre\xc2"},                            // a lone lead byte at the end
      {"a\x7f" "b\x01" "c", "a b c"},
      {"\xc2\x80" "x\xc2\x9f", " x "},
      {"una l\xc3\xadnea\nm\xc3\xa1s", "una l\xc3\xadnea m\xc3\xa1s"},
  };
  for (const auto& c : cases) {
    std::string text = c.given;
    blankControls(text);
    EXPECT_EQ(text, c.printed) << c.given;
    EXPECT_EQ(hasControls(c.given), c.given != c.printed) << c.given;
  }
}

}  // namespace
}  // namespace kapor::runtime
