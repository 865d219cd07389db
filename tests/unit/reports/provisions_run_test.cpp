// The SQL-driven provisions reports and third-party summaries as runs: a statement the
// database rejects stops the run with the statement (never an empty report), a statement too
// long for its buffer is never sent, a period missing from CPC sends nothing, and the employee
// reports leave their WHERE clause and order behind. The third-party summary by location hands
// the export window its columns and parameter rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "data/database.hpp"
#include "data/traced_database.hpp"
#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "reports/common/sql_report.hpp"
#include "services/db_suite.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

struct Report {
  const char* procedure;
  const char* type;    // GLO:INF_MCN
  bool periodControl;  // driven by CPC (else by VSY)
};
// The order of the rows matters: the employee test takes rows 0 and 1 and the location test takes
// row 4, so add new reports at the end.
const Report kReports[] = {{"TNLG:RPTMCNPRVD", "Parafiscales Detallado", true},
                           {"TNLG:RPTMCNPRVS", "Provisiones Sumario", true},
                           {"TNLG:RPTMCNTSU", "", false},
                           {"KAPO:RPTMCNTERSUCLA", "", true},
                           {"TNLG:RPTMCNTSUUBIC", "", false}};

class ProvisionsRuns : public ::testing::Test {
 protected:
  // Each test starts from a new file holding one company, one control period (2026/03), one VSY
  // row and one posting, so what a run sends or prints can be traced to a known row.
  void SetUp() override {
    // The process id keeps test processes running side by side apart; tests within one process
    // share the path, which is why the file goes before and after each.
    path_ = (std::filesystem::temp_directory_path() /
             ("kapor_provis_run_" + std::to_string(getpid()) + ".db"))
                .string();
    remove();
    auto db = data::openDatabase(path_, true);
    data::createSchema(*db);
    db->exec("INSERT INTO CIA (COMPANIA, NOMBRE, NIT) VALUES ('01', 'Prueba', '900')");
    db->exec("INSERT INTO CPC (COMPANIA, ANO, MES) VALUES ('01', '2026', '03')");
    db->exec("INSERT INTO VSY (APLICACION, VERSION) VALUES ('KAPOR', '1')");
    // The right goes to whatever user the session reports, so the runs do not depend on the
    // account that starts them.
    db->exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')",
             {db->sessionUser()});
    // Voucher 000100 lies inside the range select() sets. TIPO_PPR 'P' makes the posting match the
    // parafiscal report only; the provisions report filters on 'V' and finds no row. Nothing is
    // inserted for employee 1001, third party 800 or location CAL, so their names come out empty.
    db->exec(
        "INSERT INTO MCN (ANO, MES, COMPROBANTE, COD_CONTABLE, NIT, CCOSTO, UBICACION, EMPLEADO, "
        "TIPO, VALOR, BASE, TIPO_PPR, CODIGO_PPR) VALUES ('2026', '03', '000100', '510570', "
        "'800', 'C100', 'CAL', '1001', 'DB', 120, 1000, 'P', '201')");
  }
  void TearDown() override { remove(); }
  // SQLite may leave -wal and -shm files beside the database, and they must go with it. Removing a
  // file that does not exist is no error, so this also works before the first creation.
  void remove() {
    for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + ext);
  }
  // Overwrites company, period, voucher range and type, so a test that needs another value sets it
  // after this call and before m.call().
  void select(Module& m, const Report& r) {
    m.init(nullptr, nullptr);
    m.sel.CIAUSR = "01";
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "03";
    m.sel.CMP_D = "000000";
    m.sel.CMP_H = "999999";
    m.sel.INF_MCN = r.type;
  }
  // The database, keeping the statements the reports send through the pass-through channel.
  std::unique_ptr<data::Database> traced() {
    // Every call opens a connection of its own to the same file. The callback holds the fixture's
    // pointer, so the module given this database must not outlive the test. Lookups on other
    // channels are not kept and do not count in sent_.
    return std::make_unique<data::TracedDatabase>(
        data::openDatabase(path_), [this](data::Channel c, const std::string& sql) {
          if (c == data::Channel::PassThrough) sent_.push_back(sql);
        });
  }
  std::string path_;
  // Grows across all modules of a test; it is cleared just before each m.call() so that the counts
  // belong to that run alone.
  std::vector<std::string> sent_;
};

TEST_F(ProvisionsRuns, RejectedStatementStopsTheRunWithTheStatement) {
  {
    // A column every statement needs is missing: the database rejects them.
    auto db = data::openDatabase(path_);
    // The inner scope closes this connection before the reports open theirs.
    db->exec("ALTER TABLE MCN RENAME COLUMN COMPROBANTE TO CMP");
  }
  for (const auto& r : kReports) {
    SCOPED_TRACE(r.procedure);
    BatchUi ui;
    Module m(traced(), ui, registered());
    select(m, r);
    sent_.clear();
    m.call(r.procedure);
    EXPECT_EQ(m.outcome, Outcome::Failed);
    EXPECT_EQ(m.GlobalResponse, 2);
    EXPECT_FALSE(m.lastDocument) << "no report from a rejected statement";
    // One statement only: after the rejection neither a second try nor the proof of the totals is
    // sent. The check must stop the test on failure, because front() below needs an element.
    ASSERT_EQ(sent_.size(), 1u);
    // The user sees the report's statement; the database got it as it is or inside a select
    // of the fields the report reads.
    const std::string sql = ui.clipboard();
    EXPECT_TRUE(sent_.front() == sql ||
                sent_.front().find("FROM (" + sql + "\n) AS kapor_rows") != std::string::npos)
        << sent_.front();
    EXPECT_EQ(m.outcomeMessage.rfind("Error al ejecutar la sentencia SQL ", 0), 0u)
        << m.outcomeMessage;
    // The message must end with a blank and the whole statement: for 300 characters of SQL, its
    // last 301 are compared.
    EXPECT_EQ(m.outcomeMessage.substr(m.outcomeMessage.size() - sql.size() - 1), " " + sql);
  }
}

TEST_F(ProvisionsRuns, StatementLongerThanItsBufferIsNeverSent) {
  for (const auto& r : kReports) {
    SCOPED_TRACE(r.procedure);
    BatchUi ui;
    Module m(traced(), ui, registered());
    select(m, r);
    // The upper voucher alone is as long as the limit, so the statement around it is too long
    // whichever report builds it.
    m.sel.CMP_H = std::string(reports::kStatementLimit, '9');
    sent_.clear();
    m.call(r.procedure);
    EXPECT_EQ(m.outcome, Outcome::Failed);
    EXPECT_TRUE(sent_.empty());
    EXPECT_NE(m.outcomeMessage.find("10039"), std::string::npos) << m.outcomeMessage;
  }
}

TEST_F(ProvisionsRuns, PeriodMissingFromControlSendsNothing) {
  for (const auto& r : kReports) {
    // The reports driven by VSY do not depend on a CPC row, so the missing month says nothing
    // about them.
    if (!r.periodControl) continue;
    SCOPED_TRACE(r.procedure);
    BatchUi ui;
    Module m(traced(), ui, registered());
    select(m, r);
    // SetUp enters only month 03 in CPC. Finding no period is not a failure: the run completes and
    // still leaves a document of one page.
    m.sel.MES_M = "04";
    sent_.clear();
    m.call(r.procedure);
    EXPECT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
    EXPECT_TRUE(sent_.empty());
    ASSERT_TRUE(m.lastDocument);
    EXPECT_EQ(m.lastDocument->pages.size(), 1u);
  }
}

TEST_F(ProvisionsRuns, EmployeeReportsLeaveTheirClauseOrderAndLastEmployee) {
  for (const auto& r : {kReports[0], kReports[1]}) {
    SCOPED_TRACE(r.procedure);
    BatchUi ui;
    Module m(traced(), ui, registered());
    select(m, r);
    // With 1 the postings without a cost centre stay in, so the expected clause has no CCOSTO
    // condition.
    m.sel.CCOB = 1;
    sent_.clear();
    m.call(r.procedure);
    ASSERT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
    // Both type texts begin with P, so the second letter decides: "Parafiscales" gives 'P',
    // "Provisiones" gives 'V'.
    const std::string type = r.type[0] == 'P' && r.type[1] == 'a' ? "'P'" : "'V'";
    EXPECT_EQ(m.sel.FILTRADO,
              "MCN.ANO = '2026' AND MCN.MES = '03' AND MCN.COMPROBANTE >= '000000' AND "
              "MCN.COMPROBANTE <= '999999' AND MCN.TIPO_PPR = " +
                  type);
    EXPECT_EQ(m.sel.ORDEN, "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.TIPO_PPR,MCN.CODIGO_PPR");
    // The report's statement, then the proof of its totals over the same rows.
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_NE(sent_.front().find("FROM ( SELECT * FROM MCN  WHERE " + m.sel.FILTRADO +
                                 " ORDER BY " + m.sel.ORDEN + "\n) AS kapor_rows"),
              std::string::npos)
        << sent_.front();
    // The line break follows the filter directly, so a match also shows that the proof carries no
    // ORDER BY.
    EXPECT_NE(sent_.back().find("FROM ( SELECT * FROM MCN  WHERE " + m.sel.FILTRADO + "\n) AS"),
              std::string::npos)
        << sent_.back();
    EXPECT_EQ(m.sel.NMBTRB, "");  // the last employee printed, who is not in EMP
  }
}

// The suite's export window, as the report calls it.
class RecordingSuite : public DbSuite {
 public:
  using DbSuite::DbSuite;
  // Keeps the arguments for the test and opens nothing; the heading is left unnamed because it is
  // not checked.
  bool ZUL55_WINEXPEXCEL(const std::vector<runtime::ExportColumn>& columns,
                         const std::vector<runtime::ExportRow>& data,
                         const std::vector<std::string>& parameters, const std::string& fileName,
                         const std::string& title, int flag,
                         const runtime::ExportHeading& = {}) override {
    this->columns = columns;
    this->data = data;
    this->parameters = parameters;
    this->fileName = fileName;
    this->title = title;
    this->flag = flag;
    return false;
  }
  std::vector<runtime::ExportColumn> columns;
  std::vector<runtime::ExportRow> data;
  std::vector<std::string> parameters;
  std::string fileName, title;
  int flag = 0;
};

TEST_F(ProvisionsRuns, LocationSummaryHandsTheExportItsColumnsAndParameters) {
  BatchOutputs outputs;
  outputs.exportFormat = "ASCII";
  BatchUi ui(DeviceChoice{}, outputs);
  Module m(traced(), ui, registered());
  auto suite = std::make_unique<RecordingSuite>(m.db(), ui);
  // Taken before the move: ownership passes to the module but the object stays where it is, so the
  // reference holds as long as the module keeps this suite.
  RecordingSuite& s = *suite;
  m.setSuite(std::move(suite));
  select(m, kReports[4]);
  m.call("TNLG:RPTMCNTSUUBIC");
  ASSERT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
  const char* titles[] = {"UBICACION",   "DESCRIPCION", "CUENTA CONTABLE", "NIT",
                          "DESCRIPCION", "DEBITO",      "CREDITO"};
  // Stops the test on a wrong count, since the loop below indexes all seven columns.
  ASSERT_EQ(s.columns.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(s.columns[i].number, i + 1);
    EXPECT_EQ(s.columns[i].title, titles[i]);
    EXPECT_EQ(s.columns[i].width, 100);
    EXPECT_EQ(s.columns[i].picture, "@S20");
  }
  EXPECT_EQ(s.parameters, (std::vector<std::string>{"1,2,3,4,5,6,7,", ";", "Spanish", "", "1", "",
                                                    "7", "HTML|EXCEL|WORD|ASCII|XML|", "REPORT"}));
  // The name is built from the working directory, so the expected value is computed rather than
  // written out.
  EXPECT_EQ(s.fileName, (std::filesystem::current_path() / "tnlg_RptMCNTsuUbic").string());
  EXPECT_EQ(s.title, "Report the VSY");
  EXPECT_EQ(s.flag, 1);
  ASSERT_EQ(s.data.size(), 1u);
  // The posting from SetUp, in column order: both descriptions are empty, and its 120 with TIPO
  // 'DB' lands in the debit, leaving 0 in the credit.
  EXPECT_EQ(s.data[0], (runtime::ExportRow{std::string("CAL"), std::string(), std::string("510570"),
                                           std::string("800"), std::string(), 120.0, 0.0}));
}

}  // namespace
}  // namespace kapor
