// Every run proves its grand totals: a fault planted in a report's row step (a row dropped, a
// row printed twice) fails the run on either design, naming the total and the difference on
// the last page's foot and to the user; a run that adds up leaves its pages as they were.
#include "reports/common/total_proof.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>

#include "data/traced_database.hpp"
#include "reports/common/report.hpp"
#include "runtime/render.hpp"
#include "ui/batch_ui.hpp"

namespace kapor::reports {
namespace {

namespace fs = std::filesystem;

// The messages the run shows, kept instead of printed.
class RecordingUi : public BatchUi {
 public:
  Button message(const std::string& text, const std::string& caption, Icon, int) override {
    shown.push_back(caption + ": " + text);
    return Button::Ok;
  }
  std::vector<std::string> shown;
};

enum class Fault { None, Drop, Double };
enum class Design { View, Sql };

class TotalProof : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ =
        (fs::temp_directory_path() / ("kapor_proof_" + std::to_string(getpid()) + ".db")).string();
    fs::remove(path_);
    auto db = data::openDatabase(path_, true);
    data::createSchema(*db);
    db->exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')",
             {db->sessionUser()});
    db->exec("INSERT INTO VSY (APLICACION) VALUES ('KAPOR')");
    // Debits of 115.976 and credits of 115.60, natures spelt as payroll may have stored them
    // (read as a movement record reads them: "DB " and "DBX" are debits, " DB" a credit); a
    // movement of another month stays out.
    db->exec(
        "INSERT INTO MCN (ID, ANO, MES, COMPROBANTE, CCOSTO, TIPO, VALOR) VALUES "
        "(1, '2026', '03', '000100', 'A', 'DB', 100.10), (2, '2026', '03', '000100', 'A', 'CR', "
        "60.05), (3, '2026', '03', '000100', 'B', 'DB', 2.50), (4, '2026', '03', '000100', 'B', "
        "'CR', 42.55), (5, '2026', '03', '000200', 'A', 'DB', 10), (6, '2026', '03', '000200', "
        "'A', 'cr', 10), (7, '2026', '04', '000200', 'A', 'DB', 999), (8, '2026', '03', "
        "'000200', 'A', 'DB ', 1.25), (9, '2026', '03', '000200', 'A', 'DBX', 2), (10, '2026', "
        "'03', '000200', 'A', ' DB', 3), (11, '2026', '03', '000200', 'A', 'DB', 0.126)");
  }
  static void TearDownTestSuite() {
    for (const char* ext : {"", "-wal", "-shm"}) fs::remove(path_ + ext);
  }

  struct Run {
    Outcome outcome;
    std::string message;
    std::vector<std::string> shown;
    std::string pages;
    std::vector<std::string> lastPage;  // its texts, top to bottom
    std::vector<std::pair<data::Channel, std::string>> statements;
  };

  // A small summary by voucher whose row step prints each movement itself, with `fault`
  // planted at the row numbered `at`; a Net report prints each movement's net.
  // `atFirstRow` runs when the report has read its first row.
  Run run(Design design, TotalKind kind, Fault fault, int at, bool prove = true,
          const std::function<void()>& atFirstRow = {}) {
    Run out;
    RecordingUi ui;
    Module m(std::make_unique<data::TracedDatabase>(data::openDatabase(path_),
                                                    [&](data::Channel c, const std::string& sql) {
                                                      out.statements.push_back({c, sql});
                                                    }),
             ui);
    m.proveTotals = prove;
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "03";
    int seen = 0;
    ReportDef<ReportRow> def{
        .info = {.displayName = "tnlg:RptPrueba", .tables = {"MCN", "VSY"}},
        .geometry =
            "#REPORT,AT(354,1573,7781,8667),PAPER(PAPER:USER,8500,11000)"
            "#DETAIL,AT(,,,146)",
        .header = {.titles = {"Prueba"}},
        .groups = [](ReportRow& r, const Grid& g) -> Groups {
          return {voucherGroup(g, r.field("COMPROBANTE"))};
        },
        .view = {.texts =
                     [](const GlobalSelection&) {
                       return ViewTexts{"MCN:ANO = glo:ano_a AND MCN:MES = glo:mes_m",
                                        "MCN:COMPROBANTE"};
                     },
                 .fields = {"COMPROBANTE", "TIPO", "VALOR"}},
        .sql = {.statement =
                    [](const ReportRow&) {
                      return McnStatement{
                          .sql =
                              "SELECT * FROM MCN WHERE ANO = '2026' AND MES = '03' ORDER BY "
                              "COMPROBANTE, ID"};
                    },
                .driving = Driving::System},
        .row =
            [&](ReportRow& r) {
              if (kind == TotalKind::Net) r.n.net(r.n.DB - r.n.CR);
              ++seen;
              if (seen == 1 && atFirstRow) atFirstRow();
              if (seen == at && fault == Fault::Drop) return;
              r.print();
              if (seen == at && fault == Fault::Double) r.print();
            },
        .printEachRow = false,
        .total = {.kind = kind},
    };
    if (design == Design::View)
      runViewReport(m, def);
    else
      runSqlReport(m, def);
    out.outcome = m.outcome;
    out.message = m.outcomeMessage;
    out.shown = ui.shown;
    if (m.lastDocument) {
      // The clock's line may turn between two runs; the pages are compared without it.
      static const std::regex clock(R"((Fecha|Hora) : [0-9/:]+)");
      out.pages = std::regex_replace(runtime::renderText(*m.lastDocument), clock, "$1 : -");
      auto texts = m.lastDocument->pages.back().texts;
      std::stable_sort(texts.begin(), texts.end(),
                       [](const auto& a, const auto& b) { return a.y < b.y; });
      for (const auto& t : texts) out.lastPage.push_back(t.text);
    }
    return out;
  }

  static std::string path_;
};
std::string TotalProof::path_;

TEST_F(TotalProof, APlantedFaultFailsTheRunNamingTheTotalAndTheDifference) {
  const struct {
    const char* what;
    TotalKind kind;
    Fault fault;
    int at;
    std::string difference;
  } cases[] = {
      {"debit dropped", TotalKind::Split, Fault::Drop, 1,
       "Debitos: impreso 15.88, base de datos 115.98, diferencia -100.10"},
      {"debit doubled", TotalKind::Split, Fault::Double, 1,
       "Debitos: impreso 216.08, base de datos 115.98, diferencia 100.10"},
      {"odd credit doubled", TotalKind::Split, Fault::Double, 6,
       "Creditos: impreso 125.60, base de datos 115.60, diferencia 10.00"},
      {"net's credit dropped", TotalKind::Net, Fault::Drop, 2,
       "Debitos + Creditos (neto): impreso 60.43, base de datos 0.38, diferencia 60.05"},
      {"net's debit doubled", TotalKind::Net, Fault::Double, 3,
       "Debitos + Creditos (neto): impreso 2.88, base de datos 0.38, diferencia 2.50"},
  };
  for (Design design : {Design::View, Design::Sql}) {
    for (const auto& c : cases) {
      const std::string what =
          std::string(c.what) + (design == Design::View ? " (record view)" : " (SQL)");
      const Run r = run(design, c.kind, c.fault, c.at);
      EXPECT_EQ(r.outcome, Outcome::Failed) << what;
      EXPECT_NE(r.message.find(c.difference), std::string::npos) << what << ": " << r.message;
      ASSERT_EQ(r.shown.size(), 1u) << what;
      EXPECT_NE(r.shown[0].find(c.difference), std::string::npos) << what;
      // The note stands on the last page, below the last voucher's total.
      auto note = std::find(r.lastPage.begin(), r.lastPage.end(), c.difference);
      auto voucher = std::find(r.lastPage.rbegin(), r.lastPage.rend(), "Total Comprobante ");
      ASSERT_NE(note, r.lastPage.end()) << what << "\n" << r.pages;
      ASSERT_NE(voucher, r.lastPage.rend()) << what;
      EXPECT_LT(r.lastPage.rend() - voucher - 1, note - r.lastPage.begin()) << what;
    }
  }
}

TEST_F(TotalProof, ARunThatAddsUpKeepsItsPagesAndTracesTheProof) {
  for (Design design : {Design::View, Design::Sql}) {
    for (TotalKind kind : {TotalKind::Split, TotalKind::Net}) {
      const Run proved = run(design, kind, Fault::None, 0);
      const Run unproved = run(design, kind, Fault::None, 0, false);
      EXPECT_EQ(proved.outcome, Outcome::Completed) << proved.message;
      EXPECT_TRUE(proved.shown.empty());
      EXPECT_EQ(proved.pages, unproved.pages);
      // The proof is the last statement, on the channel of the report's own reads.
      ASSERT_FALSE(proved.statements.empty());
      const auto& [channel, sql] = proved.statements.back();
      EXPECT_NE(sql.find("kapor_sum(CASE WHEN"), std::string::npos) << sql;
      EXPECT_EQ(channel,
                design == Design::View ? data::Channel::Query : data::Channel::PassThrough);
      for (const auto& [c, s] : unproved.statements)
        EXPECT_EQ(s.find("ROUND(VALOR * 100)"), std::string::npos) << s;
    }
  }
}

// The proof runs beside the report's reads, and in the same snapshot: a movement payroll
// posts in the middle of the run is in neither the pages nor the proof.
TEST_F(TotalProof, AMovementPostedDuringTheRunIsInNeitherThePagesNorTheProof) {
  for (Design design : {Design::View, Design::Sql}) {
    const std::string what = design == Design::View ? "record view" : "SQL";
    auto writer = data::openDatabase(path_);
    const Run r = run(design, TotalKind::Split, Fault::None, 0, true, [&] {
      writer->exec(
          "INSERT INTO MCN (ID, ANO, MES, COMPROBANTE, CCOSTO, TIPO, VALOR) VALUES "
          "(99, '2026', '03', '000200', 'A', 'DB', 1000)");
    });
    writer->exec("DELETE FROM MCN WHERE ID = 99");
    EXPECT_EQ(r.outcome, Outcome::Completed) << what << ": " << r.message;
    EXPECT_TRUE(r.shown.empty()) << what;
    EXPECT_EQ(r.pages, run(design, TotalKind::Split, Fault::None, 0).pages) << what;
  }
}

TEST(TotalProofStatement, TheReportsStatementsBecomeSubqueriesOfOneAggregate) {
  EXPECT_EQ(proofStatement({"SUM(VALOR)"}, {"SELECT * FROM MCN -- x"}),
            "SELECT SUM(VALOR) FROM (SELECT * FROM MCN -- x\n) AS kapor_rows");
  EXPECT_EQ(proofStatement({"SUM(VALOR)", "COUNT(*)"}, {"SELECT * FROM MCN ORDER BY ANO", "S2"}),
            "SELECT SUM(VALOR), COUNT(*) FROM (SELECT TIPO, VALOR FROM (SELECT * FROM MCN\n) AS "
            "kapor_rows1 UNION ALL SELECT TIPO, VALOR FROM (S2\n) AS kapor_rows2) AS kapor_rows");
}

TEST(TotalProofStatement, OnlyAFinalOrderOfColumnsIsLeftOut) {
  const struct {
    const char* sql;
    const char* without;
  } cases[] = {
      {"SELECT * FROM MCN WHERE A = '1' ORDER BY MCN.ANO,MCN.MES, NIT DESC",
       "SELECT * FROM MCN WHERE A = '1'"},
      {"SELECT * FROM MCN\nORDER  BY ANO", "SELECT * FROM MCN"},
      // Condition and order joined clipped, as the third-party summaries send them.
      {"SELECT * FROM MCN WHERE  MCN.CCOSTO > ' 'ORDER BY MCN.ANO,MCN.NIT",
       "SELECT * FROM MCN WHERE  MCN.CCOSTO > ' '"},
      {"SELECT * FROM MCN WHERE (A = 1)ORDER BY ANO", "SELECT * FROM MCN WHERE (A = 1)"},
      {"SELECT * FROM MCN WHERE D = 'x'ORDER BY UPPER(y)", nullptr},
      {"SELECT * FROM MCN WHERE D = 'x''ORDER BY y'", nullptr},
      {"SELECT * FROM MCN ORDER BY ANO LIMIT 10", nullptr},
      {"SELECT * FROM MCN WHERE D = 'x ORDER BY y'", nullptr},
      {"SELECT * FROM (SELECT * FROM MCN ORDER BY ANO) AS x", nullptr},
      {"SELECT * FROM MCN ORDER BY UPPER(NIT)", nullptr},
      {"SELECT * FROM MCN", nullptr},
      // Any case and blanks; the last clause counts, and only as a whole.
      {"select * from MCN order\tby\nmcn.ano asc , Nit\tdesc ", "select * from MCN"},
      {"SELECT * FROM MCN WHERE D = 'ORDER BY x' ORDER BY ANO", "SELECT * FROM MCN WHERE D = 'ORDER BY x'"},
      {"SELECT * FROM MCN ORDERBY ANO", nullptr},
      {"SELECT * FROM MCN ORDER BY ANO ASC DESC", nullptr},
      {"SELECT * FROM MCN ORDER BY ANO,", nullptr},
      {"SELECT * FROM MCN ORDER BY MCN.", nullptr},
      {"SELECT * FROM MCN ORDER BY \"ANO\"", nullptr},
      {"SELECT * FROM MCN ORDER BY ANO DESCENDING", nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(withoutFinalOrder(c.sql), c.without ? c.without : c.sql) << c.sql;
}

// The proof's sums give the same exact totals on each backend, whatever form they take there:
// a debit of ten thousand movements of 0.10, and natures of debits and credits as a movement
// record reads them.
TEST(TotalProofStatement, EachBackendSumsTheExactTotals) {
  const std::string path =
      (fs::temp_directory_path() / ("kapor_proof_sums_" + std::to_string(getpid()) + ".db"))
          .string();
  const char* pg = std::getenv("KAPOR_TEST_PG");
  const std::string schema = "kapor_proof_sums_" + std::to_string(getpid());
  for (const data::Dialect dialect : {data::Dialect::Sqlite, data::Dialect::Postgres}) {
    std::unique_ptr<data::Database> db;
    if (dialect == data::Dialect::Sqlite) {
      fs::remove(path);
      db = data::openDatabase(path, true);
    } else {
      if (!pg || !*pg) continue;  // PostgreSQL: only where the test cluster is given
      db = data::openDatabase(pg);
      db->exec("CREATE SCHEMA " + schema);
      db->exec("SET search_path TO " + schema);
    }
    SCOPED_TRACE(dialect == data::Dialect::Sqlite ? "sqlite" : "postgres");
    data::createSchema(*db);
    // Debits: 10,000 x 0.10 and 2.25; credits: 7.05 as "CR", 0.40 as "cr", 1.10 as "D" and 3
    // as " D"; another year stays out.
    db->exec(
        "INSERT INTO MCN (ANO, TIPO, VALOR) SELECT '2026', 'DB', 0.10 FROM (WITH RECURSIVE "
        "n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) SELECT i FROM n) AS n");
    db->exec(
        "INSERT INTO MCN (ANO, TIPO, VALOR) VALUES ('2026', 'DB', 2.25), ('2026', 'CR', 7.05), "
        "('2026', 'cr', 0.40), ('2026', 'D', 1.10), ('2026', ' D', 3), ('2025', 'DB', 99)");
    const std::string rows = "SELECT * FROM MCN WHERE ANO = '2026' ORDER BY ID";
    for (const TotalKind kind : {TotalKind::Split, TotalKind::Net}) {
      auto c = db->passThroughWrapping(proofStatement(proofSums(kind, dialect), {rows}));
      ASSERT_TRUE(c->next());
      std::vector<double> sums;
      for (int i = 0; i < c->columnCount(); ++i) sums.push_back(c->real(i));
      const std::vector<double> totals = provedTotals(kind, sums);
      if (kind == TotalKind::Split) {
        ASSERT_EQ(totals.size(), 2u);
        EXPECT_EQ(std::llround(totals[0] * 100), 100225);
        EXPECT_EQ(std::llround(totals[1] * 100), 1155);
      } else {
        ASSERT_EQ(totals.size(), 1u);
        EXPECT_EQ(std::llround(totals[0] * 100), 100225 - 1155);
      }
    }
    if (dialect == data::Dialect::Sqlite) {
      db.reset();
      for (const char* ext : {"", "-wal", "-shm"}) fs::remove(path + ext);
    } else {
      db->exec("DROP SCHEMA " + schema + " CASCADE");
    }
  }
}

TEST(TotalProofStatement, AFooterOfWholePesosIsComparedInWholePesos) {
  for (const auto& [picture, decimals] :
       {std::pair<const char*, int>{"", 2}, {"n17.2", 2}, {"n18.2b", 2}, {"n13b", 0}, {"n14", 0}})
    EXPECT_EQ(pictureDecimals(picture), decimals) << picture;
  // Cents a whole-peso footer cannot show are no difference; a peso is.
  EXPECT_TRUE(totalDifferences(TotalKind::Split, 100.40, 7, {100, 7.3}, 0).empty());
  EXPECT_EQ(totalDifferences(TotalKind::Split, 100.40, 7, {100, 7.3}, 2).size(), 3u);
  const auto lines = totalDifferences(TotalKind::Split, 101.4, 7, {100, 7}, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Debitos: impreso 101.40, base de datos 100.00, diferencia 1.00");
}

}  // namespace
}  // namespace kapor::reports
