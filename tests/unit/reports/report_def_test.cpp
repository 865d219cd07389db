// The detail area a report gets from its geometry line and header: one rule for making the
// frame's header fit, checked against the areas the built reports print on.
#include <gtest/gtest.h>

#include <sstream>

#include "reports/common/report.hpp"
#include "reports/common/totals.hpp"
#include "runtime/render.hpp"
#include "support/database.hpp"
#include "ui/batch_ui.hpp"

namespace kapor::reports {
namespace {

TEST(ReportDefinition, DetailAreaFromTheGeometryLineAndTheHeader) {
  const Header full{.titles = {"Detallado"}};
  const Header twoLines{.titles = {"Tercero Sumario"}, .period = Period::None};
  struct Case {
    const char* what;
    const char* at;  // the AT(...) of #REPORT
    Header header;
    runtime::Rect area;
  } cases[] = {
      {"room to spare", "354,1573,7781,8667", full, {354, 1573, 7781, 8667}},
      {"just fits", "354,1563,7781,8688", full, {354, 1563, 7781, 8688}},
      {"fewer lines fit higher",
       "10,1417,10125,9083",
       Header{.period = Period::Numbers},
       {10, 1417, 10125, 9083}},
      // Too high: the top comes down to where the full header ends, the bottom stays.
      {"too high", "354,1219,7781,9031", full, {354, 1573, 7781, 8677}},
      {"two lines, still too high", "354,1240,7781,9250", twoLines, {354, 1573, 7781, 8917}},
      {"compact header",
       "344,1229,7781,9021",
       Header{.period = Period::BesideHeadings},
       {344, 1229, 7781, 9021}},
      // Its top line would stand above the paper's margin: the area comes down instead.
      {"compact header, too high",
       "344,1100,7781,9021",
       Header{.titles = {"Concepto Cuenta"}, .period = Period::BesideHeadings},
       {344, 1173, 7781, 8948}},
  };
  for (const auto& c : cases) {
    const std::string line =
        std::string("#REPORT,AT(") + c.at + "),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)";
    const runtime::Rect a = detailArea(line, c.header);
    EXPECT_EQ((std::array{a.x, a.y, a.width, a.height}),
              (std::array{c.area.x, c.area.y, c.area.width, c.area.height}))
        << c.what;
  }
  for (const char* bad : {"", "#DETAIL,AT(,,,146)", "#REPORT,AT(354,1573,7781)",
                          "#REPORT,AT(354,,7781,8667)", "#REPORT,AT(354,1573,7781,86x7)"})
    EXPECT_THROW(detailArea(bad, full), runtime::LayoutError) << bad;
}

}  // namespace
}  // namespace kapor::reports

namespace kapor::reports {
namespace {

TEST(SharedPieces, NatureSplitsOnExactlyDbAndANetKeepsItsSign) {
  const struct {
    const char* tipo;
    double db, cr;
  } splits[] = {{"DB", 5, 0}, {"db", 0, 5}, {"", 0, 5}, {"CR", 0, 5}, {" DB", 0, 5}, {"DB ", 5, 0}};
  for (const auto& c : splits) {
    Nature n;
    n.split(c.tipo, 5);
    EXPECT_EQ(std::pair(n.DB, n.CR), std::pair(c.db, c.cr)) << "\"" << c.tipo << "\"";
  }
  const struct { double net, db, cr; } nets[] = {{70, 70, 0}, {-70, 0, -70}, {0, 0, 0}};
  for (const auto& c : nets) {
    Nature n;
    n.net(c.net);
    EXPECT_EQ(std::pair(n.DB, n.CR), std::pair(c.db, c.cr)) << c.net;
  }
}

TEST(SharedPieces, KeyedTotalsKeepTheFirstRowAndNeverMergeKeysThatConcatenateAlike) {
  KeyedTotals<2> q;
  Nature n;
  int lookups = 0;
  auto add = [&](std::string a, std::string b, const char* tipo, double v, const char* first) {
    n.split(tipo, v);
    q.add({a, b}, n, [&] {
      ++lookups;
      return std::string(first);
    });
  };
  add("112", "3", "DB", 10, "primero 112");
  add("11", "23", "DB", 1, "primero 11");
  add("112", "3", "CR", 4, "segundo 112");
  add("11", "23", "DB", 2, "segundo 11");
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(lookups, 2);  // once per entry
  auto it = q.begin();    // key order: "11" before "112"
  EXPECT_EQ(it->first, (KeyedTotals<2>::Key{"11", "23"}));
  EXPECT_EQ(it->second.first, "primero 11");
  EXPECT_EQ(it->second.debit.value(), 3);
  ++it;
  EXPECT_EQ(it->second.first, "primero 112");
  EXPECT_EQ(std::pair(it->second.debit.value(), it->second.credit.value()), std::pair(10.0, 4.0));
}

}  // namespace
}  // namespace kapor::reports

namespace kapor::reports {
namespace {

// A definition of the SQL-driven design over the system table: one pass per VSY row, the
// globals left as they were, every row split and printed, and a page-break group that the
// layout does not have refused before anything is read.
TEST(ReportDefinition, SqlDrivenOverTheSystemTable) {
  const test::TempDatabase file("def");
  {
    auto db = file.open();
    test::allowEverything(*db);
    db->exec("INSERT INTO VSY (APLICACION) VALUES ('KAPOR'), ('NOMINA')");
    db->exec(
        "INSERT INTO MCN (COMPROBANTE, TIPO, VALOR) VALUES ('000100', 'DB', 10), "
        "('000100', 'CR', 4)");
  }
  {
    BatchUi ui;
    Module m(file.open(), ui);
    m.sel.FILTRADO = "MCN.CONCEPTO = '0001'";
    int passes = 0;
    std::vector<std::pair<double, double>> split;
    ReportDef<ReportRow> def{
        .info = {.displayName = "tnlg:RptPrueba", .tables = {"MCN", "VSY"}},
        .geometry = "#REPORT,AT(354,1573,7781,8667),PAPER(PAPER:USER,8500,11000)",
        .groups = [](ReportRow& r, const Grid& g) -> Groups {
          return {voucherGroup(g, r.field("COMPROBANTE"))};
        },
        .sql = {.statement =
                    [](const ReportRow&) {
                      return McnStatement{.sql = "SELECT * FROM MCN ORDER BY TIPO DESC"};
                    },
                .driving = Driving::System},
        .row = [&](ReportRow& r) { split.emplace_back(r.n.DB, r.n.CR); },
        .periodEnd = [&](ReportRow&) { ++passes; },
    };
    runSqlReport(m, def);
    EXPECT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(split, (std::vector<std::pair<double, double>>{{10, 0}, {0, 4}, {10, 0}, {0, 4}}));
    EXPECT_EQ(m.sel.FILTRADO, "MCN.CONCEPTO = '0001'");
    ASSERT_TRUE(m.lastDocument);
    // Two passes over the same movements: the general total counts both.
    std::string total = renderText(*m.lastDocument);
    total = total.substr(total.find("Total General"));
    std::istringstream words(total.substr(0, total.find('\n')));
    std::string folded;
    for (std::string w; words >> w;) folded += (folded.empty() ? "" : " ") + w;
    EXPECT_EQ(folded, "Total General 20.00 8.00");

    def.pageAfter = "ccosto";
    passes = 0;
    EXPECT_THROW(runSqlReport(m, def), runtime::LayoutError);
    EXPECT_EQ(passes, 0);
  }
}

}  // namespace
}  // namespace kapor::reports

namespace kapor::reports {
namespace {

// An SQL-driven definition that names its fields gets only those from "SELECT *" (with the
// split's TIPO and VALOR and what `prepare` adds), the others blank, or marked in the golden
// check; one naming none gets every column; a name that is no field stops it before any read.
TEST(ReportDefinition, SqlDrivenReadsOnlyTheFieldsItNames) {
  namespace fs = std::filesystem;
  const fs::path path = fs::temp_directory_path() / ("kapor_fields_" + std::to_string(getpid()));
  {
    auto db = data::openDatabase(path.string(), true);
    data::createSchema(*db);
    db->exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')",
             {db->sessionUser()});
    db->exec("INSERT INTO VSY (APLICACION) VALUES ('KAPOR')");
    db->exec(
        "INSERT INTO MCN (COMPROBANTE, CCOSTO, DESCRIPCION, BASE, TIPO, VALOR) VALUES "
        "('000100', 'C1', 'Sueldos', 7, 'DB', 10)");
  }
  struct Case {
    const char* what;
    std::vector<std::string> fields, more;
    bool check;
    // CCOSTO, DESCRIPCION and BASE as the row step saw them, then the split.
    std::vector<std::string> seen;
  } cases[] = {
      {"named only", {"CCOSTO"}, {}, false, {"C1", "", "0", "10"}},
      {"every column", {}, {}, false, {"C1", "Sueldos", "7", "10"}},
      {"with what prepare found",
       {"CCOSTO"},
       {"descripcion", "BASE"},
       false,
       {"C1", "Sueldos", "7", "10"}},
      {"marked", {"CCOSTO"}, {}, true, {"C1", "~DESCRIPCION", "-7777.77", "10"}},
  };
  BatchUi ui;
  Module m(data::openDatabase(path.string()), ui);
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    ReportDef<ReportRow> def{
        .info = {.displayName = "tnlg:RptPrueba", .tables = {"MCN", "VSY"}},
        .geometry = "#REPORT,AT(354,1573,7781,8667),PAPER(PAPER:USER,8500,11000)",
        .prepare =
            [&](ReportRow& r) {
              r.moreFields = c.more;
              return true;
            },
        .sql = {.statement =
                    [](const ReportRow&) { return McnStatement{.sql = "SELECT * FROM MCN"}; },
                .fields = c.fields,
                .driving = Driving::System},
        .row =
            [&](ReportRow& r) {
              std::ostringstream base;
              base << r.mcn.real("BASE");
              seen = {r.field("CCOSTO"), r.field("DESCRIPCION"), base.str(),
                      std::to_string(static_cast<int>(r.n.DB))};
            },
    };
    if (c.check) setenv("KAPOR_CHECK_ROW_FIELDS", "1", 1);
    runSqlReport(m, def);
    unsetenv("KAPOR_CHECK_ROW_FIELDS");
    EXPECT_EQ(m.outcome, Outcome::Completed) << c.what << ": " << m.outcomeMessage;
    EXPECT_EQ(seen, c.seen) << c.what;
  }
  bool read = false;
  ReportDef<ReportRow> bad{
      .info = {.displayName = "tnlg:RptPrueba", .tables = {"MCN", "VSY"}},
      .geometry = "#REPORT,AT(354,1573,7781,8667),PAPER(PAPER:USER,8500,11000)",
      .sql = {.statement =
                  [&](const ReportRow&) {
                    read = true;
                    return McnStatement{.sql = "SELECT * FROM MCN"};
                  },
              .fields = {"CCOSTO", "CENTRO"},
              .driving = Driving::System},
  };
  EXPECT_THROW(runSqlReport(m, bad), std::logic_error);
  EXPECT_FALSE(read);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

}  // namespace
}  // namespace kapor::reports
