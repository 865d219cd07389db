// The shared driving of the SQL-driven reports, run through the four reports built on it: the
// period control filter they leave behind, a statement the database rejects, a statement too
// long for its buffer, a period missing from CPC.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "data/database.hpp"
#include "data/traced_database.hpp"
#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "reports/common/sql_report.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

// Each fixture test builds a small database with one company, one control period and one movement,
// then runs every name in kReports in a fresh Module. The module's database is wrapped so that
// statements sent through the pass-through channel land in sent_. The tests then compare those
// statements with the outcome, message, clipboard and document the run leaves behind. The
// selection must be filled before the call, and sent_ outlives each module, so tests that look at
// it clear it before every run. The last test needs no database and checks the length limit
// directly.
const char* const kReports[] = {"TNLG:RPTMCNCCODET", "KAPO:RPTMCNCCORES", "TNLG:RPTMCNTER",
                                "TNLG:RPTMCNTERSU"};

class SqlReports : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("kapor_sqlreport_" + std::to_string(getpid()) + ".db"))
                .string();
    // A file left by an interrupted run with the same process id would otherwise bring its old
    // tables and rows into the new schema.
    remove();
    auto db = data::openDatabase(path_, true);
    data::createSchema(*db);
    db->exec("INSERT INTO CIA (COMPANIA, NOMBRE, NIT) VALUES ('01', 'Prueba', '900')");
    db->exec("INSERT INTO CPC (COMPANIA, ANO, MES) VALUES ('01', '2026', '03')");
    // The user comes from the open session, so the rights row matches whoever runs the tests.
    db->exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')",
             {db->sessionUser()});
    // This movement lies inside what select() asks for: period 2026/03, voucher 000100 between
    // 000000 and 999999, and a cost centre that is not blank.
    db->exec(
        "INSERT INTO MCN (ANO, MES, COMPROBANTE, COD_CONTABLE, NIT, CCOSTO, TIPO, VALOR) "
        "VALUES ('2026', '03', '000100', '510506', '800', 'C100', 'DB', 10)");
  }
  void TearDown() override { remove(); }
  void remove() {
    // The empty suffix is the database file itself; the others are SQLite's write-ahead log and
    // shared memory files. Removing a file that does not exist is not an error, so SetUp can call
    // this before anything is created.
    for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + ext);
  }
  // Gives the selection that matches the seeded rows. Tests change single fields after this call
  // and before m.call, as with the month "04" that has no CPC row.
  void select(Module& m) {
    m.init(nullptr, nullptr);
    m.sel.CIAUSR = "01";
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "03";
    m.sel.CMP_D = "000000";
    m.sel.CMP_H = "999999";
  }
  // The database, keeping the statements the reports send through the pass-through channel.
  std::unique_ptr<data::Database> traced() {
    // The callback holds this fixture's address, so the traced database must not outlive the
    // fixture; each module owning one ends with its loop pass.
    return std::make_unique<data::TracedDatabase>(
        data::openDatabase(path_), [this](data::Channel c, const std::string& sql) {
          if (c == data::Channel::PassThrough) sent_.push_back(sql);
        });
  }
  std::string path_;
  // Grows across all the modules of one test, in sending order.
  std::vector<std::string> sent_;
};

TEST_F(SqlReports, LeaveThePeriodControlFilterAndOrder) {
  for (const char* p : kReports) {
    BatchUi ui;
    Module m(traced(), ui, registered());
    select(m);
    m.sel.CIAUSR = "0'1";  // quotes doubled: the filter stays one literal
    m.call(p);
    EXPECT_EQ(m.outcome, Outcome::Completed) << p << m.outcomeMessage;
    // Compared character by character: the leading blank and the two blanks after each AND belong
    // to the expected filter.
    EXPECT_EQ(m.sel.FILTRADO,
              " CPC:COMPANIA = '0''1' AND  CPC:ANO = '2026' AND  CPC:MES = '03'") << p;
    EXPECT_EQ(m.sel.ORDEN, "CPC:COMPANIA,CPC:ANO,CPC:MES") << p;
  }
}

TEST_F(SqlReports, PeriodMissingFromControlSendsNothing) {
  for (const char* p : kReports) {
    BatchUi ui;
    Module m(traced(), ui, registered());
    select(m);
    m.sel.MES_M = "04";
    sent_.clear();
    m.call(p);
    EXPECT_EQ(m.outcome, Outcome::Completed) << p;
    EXPECT_TRUE(sent_.empty()) << p;
    // A run without statements still leaves a document, of one page. The check is fatal because
    // the next line dereferences the pointer.
    ASSERT_TRUE(m.lastDocument) << p;
    EXPECT_EQ(m.lastDocument->pages.size(), 1u) << p;
  }
}

TEST_F(SqlReports, RejectedStatementStopsTheRunWithTheStatement) {
  {
    // A column the statements need is missing: the database rejects every one of them.
    auto db = data::openDatabase(path_);
    // The rename is stored in the file, so each module opened below sees it. SetUp rebuilds the
    // file for every test, which keeps the change from reaching the others.
    db->exec("ALTER TABLE MCN RENAME COLUMN COMPROBANTE TO CMP");
  }
  for (const char* p : kReports) {
    BatchUi ui;
    Module m(traced(), ui, registered());
    select(m);
    sent_.clear();
    m.call(p);
    EXPECT_EQ(m.outcome, Outcome::Failed) << p;
    EXPECT_EQ(m.GlobalResponse, 2) << p;
    EXPECT_FALSE(m.lastDocument) << p << ": no report from a rejected statement";
    // Exactly one statement shows that the run stopped at the first rejection, and it makes
    // front() below valid.
    ASSERT_EQ(sent_.size(), 1u) << p;
    const std::string& sql = sent_.front();
    EXPECT_EQ(ui.clipboard(), sql) << p;
    EXPECT_EQ(ui.messagesShown(), 1) << p;
    // rfind with position 0 can match only at the start, so this is a "begins with" test.
    EXPECT_EQ(m.outcomeMessage.rfind("Error al ejecutar la sentencia SQL ", 0), 0u) << p;
    EXPECT_NE(m.outcomeMessage.find("COMPROBANTE"), std::string::npos) << m.outcomeMessage;
    // Takes the last sql.size() + 1 characters: one blank, then the whole statement, uncut.
    EXPECT_EQ(m.outcomeMessage.substr(m.outcomeMessage.size() - sql.size() - 1), " " + sql) << p;
  }
}

TEST_F(SqlReports, StatementLongerThanItsBufferIsNeverSent) {
  for (const char* p : kReports) {
    BatchUi ui;
    Module m(traced(), ui, registered());
    select(m);
    // The upper voucher bound alone fills the limit, so the text around it pushes the statement
    // over.
    m.sel.CMP_H = std::string(reports::kStatementLimit, '9');
    sent_.clear();
    m.call(p);
    EXPECT_EQ(m.outcome, Outcome::Failed) << p;
    EXPECT_TRUE(sent_.empty()) << p;
    EXPECT_NE(m.outcomeMessage.find("10039"), std::string::npos) << m.outcomeMessage;
  }
}

TEST(SqlReportLength, LimitIsInclusiveAndCountsCharacters) {
  EXPECT_NO_THROW(reports::SqlReport::checkLength(std::string(10039, 'x'), "t"));
  EXPECT_THROW(reports::SqlReport::checkLength(std::string(10040, 'x'), "t"), ProcedureError);
  std::string accented;
  for (int i = 0; i < 10039; ++i) accented += "\xc3\xb1";  // two bytes, one character
  // 10039 characters here are 20078 bytes, so a count of bytes would throw.
  EXPECT_NO_THROW(reports::SqlReport::checkLength(accented, "t"));
}

}  // namespace
}  // namespace kapor
