// The classified reports beyond their golden pages: a statement the database rejects stops each
// of them with its words and leaves it on the clipboard; the totalised report counts employees
// only when "Kapo:RptMcnSinCon" says so; the concept filter's proof of totals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

#include "data/database.hpp"
#include "data/import.hpp"
#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "selection/classification.hpp"
#include "selection/winclamcn.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

namespace fs = std::filesystem;

class Classified : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kapor_classified_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto db = data::openDatabase(path(), true);
    data::createSchema(*db);
    const fs::path fixture = fs::path(KAPOR_SOURCE_DIR) / "tests/fixtures/classified";
    for (const auto& entry : fs::directory_iterator(fixture)) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      std::string csv = text.str();
      for (auto at = csv.find("@USER@"); at != std::string::npos; at = csv.find("@USER@"))
        csv.replace(at, 6, db->sessionUser());
      const fs::path copy = dir_ / entry.path().filename();
      std::ofstream(copy) << csv;
      data::importCsv(*db, data::table(entry.path().stem().string()), copy.string());
    }
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path() const { return (dir_ / "t.db").string(); }

  std::unique_ptr<Module> open(BatchUi& ui) {
    auto m = std::make_unique<Module>(data::openDatabase(path()), ui, registered());
    m->init(nullptr, nullptr);
    selectCompany(*m, "01");
    m->sel.ANO_A = "2026";
    m->sel.MES_M = "03";
    m->sel.CMP_D = "000100";
    m->sel.CMP_H = "000200";
    return m;
  }

  fs::path dir_;
};

TEST_F(Classified, ARejectedStatementStopsTheRunAndIsLeftOnTheClipboard) {
  const std::string sql = "SELECT * FROM MCN WHERE MCN.NOPE = '1' ORDER BY MCN.AREA";
  for (const char* p : {"TNLG:RPTMCNCLAAMA", "TNLG:RPTMCNCLAAMARE", "TNLG:RPTMCNCLAAMACTA",
                        "TNLG:RPTMCNCLAAMAR", "TNLG:RPTMCNCLAPRV", "TNLG:RPTMCNCLAPRVR",
                        "TNLG:RPTMCNCLAPRVS", "KAPO:RPTMCNCLAPRVT", "TNLG:RPTMCNCLARST"}) {
    SCOPED_TRACE(p);
    BatchUi ui;
    auto m = open(ui);
    m->sel.SENTENCIA = sql + "   ";  // sent clipped
    m->call(p);
    EXPECT_EQ(m->outcome, Outcome::Failed);
    EXPECT_FALSE(m->lastDocument) << "no report from a rejected statement";
    EXPECT_EQ(ui.clipboard(), sql);
    const std::string words = std::string(p) == "TNLG:RPTMCNCLARST" ? " consolidado " : " mcn ";
    EXPECT_EQ(m->outcomeMessage.rfind("Error al ejecutar la sentencia SQL" + words, 0), 0u)
        << m->outcomeMessage;
    EXPECT_NE(m->outcomeMessage.find("NOPE"), std::string::npos) << m->outcomeMessage;
    EXPECT_EQ(m->outcomeMessage.substr(m->outcomeMessage.size() - sql.size()), sql);
  }
}

// The window refuses a statement longer than its buffer before any report runs; a report
// given one all the same never sends it.
TEST_F(Classified, AnOverLongStatementIsNeverSent) {
  BatchUi ui;
  auto m = open(ui);
  m->sel.CMP_H = std::string(10039, '9');
  selection::startClassification(*m, "Autoliquidacion", "Resumido");
  std::string reported;
  selection::continueClassification(*m, [&](std::string_view p) { reported = std::string(p); });
  EXPECT_EQ(reported, "");
  m->sel.SENTENCIA = "SELECT * FROM MCN WHERE MCN.COMPROBANTE <= '" + m->sel.CMP_H + "'";
  m->call("TNLG:RPTMCNCLAAMAR");
  EXPECT_EQ(m->outcome, Outcome::Failed);
  EXPECT_FALSE(m->lastDocument);
  EXPECT_NE(m->outcomeMessage.find("10039"), std::string::npos) << m->outcomeMessage;
}

TEST_F(Classified, TheTotalisedReportCountsEmployeesOnlyWhenItsVariableSaysSo) {
  for (const char* flag : std::initializer_list<const char*>{"S", "s ", "N", nullptr}) {
    SCOPED_TRACE(flag ? flag : "(no variable)");
    {
      auto db = data::openDatabase(path());
      db->exec("DELETE FROM VSV");
      if (flag)
        db->exec("INSERT INTO VSV (ID, VALOR) VALUES ('Kapo:RptMcnSinCon', ?)",
                 {std::string(flag)});
    }
    BatchUi ui;
    auto m = open(ui);
    selection::startClassification(*m, "Parafiscales", "Totalizado");
    selection::applyRanges(m->QCL, {selection::parseRangeArgument("Area=A..A9")});
    std::map<std::string, std::pair<int, std::string>> counted;  // by break value
    selection::continueClassification(*m, [&](std::string_view p) {
      m->call(p);
      for (const BreakSummary* e : m->QRS.entries()) counted[e->CAMPO] = {e->NRO_EMP, e->POR_APL};
    });
    ASSERT_EQ(m->outcome, Outcome::Completed) << m->outcomeMessage;
    const bool counts = flag && std::string(flag) != "N";
    // Area A1: Ana on three entity codes (three postings on one of them), Luis on one.
    EXPECT_EQ(counted["A1"],
              counts ? std::pair(4, std::string("8.5%")) : std::pair(0, std::string()));
    EXPECT_EQ(counted["A2"],
              counts ? std::pair(1, std::string("12%")) : std::pair(0, std::string()));
  }
}

TEST_F(Classified, TheConceptFilterLeavesOutOnlyWhatItsVariableFlagsAndTheTotalsProveSo) {
  // 0305 is flagged out; 0300's value begins with "N" without being "N", so it counts; 0999
  // is flagged out and has no posting.
  {
    auto db = data::openDatabase(path());
    db->exec("DELETE FROM VCP");
    for (auto [code, value] : {std::pair("0305", "N"), {"0300", "No"}, {"0999", "N"}})
      db->exec("INSERT INTO VCP (VARIABLE, CONCEPTO, VALOR) VALUES ('KAPO:ImpRep', ?, ?)",
               {std::string(code), std::string(value)});
  }
  for (const char* kind : {"Empleado Detallado", "Empleado Resumido", "Empleado Sumario"}) {
    SCOPED_TRACE(kind);
    BatchUi ui;
    auto m = open(ui);
    selection::startClassification(*m, "Parafiscales", kind);
    selection::applyRanges(m->QCL, {selection::parseRangeArgument("Area=A..A9")});
    double debit = 0, credit = 0;
    selection::continueClassification(*m, [&](std::string_view p) {
      m->call(p);
      for (const BreakSummary* e : m->QRS.entries()) {
        debit += e->VLR_DB.value();
        credit += e->VLR_CR.value();
      }
    });
    // A proof that left out other postings than the rows did would fail the run.
    ASSERT_EQ(m->outcome, Outcome::Completed) << m->outcomeMessage;
    EXPECT_DOUBLE_EQ(debit, 15.00 + 85.00 + 240.00 + 50.00 + 96.00);
    EXPECT_DOUBLE_EQ(credit, 85.00 + 96.00);
  }
}

// "Codigo Resumido" prints the third party of each account's last posting. The statement
// orders by account only; the account's postings come by employee and concept, as in the other
// self-assessment reports, whatever order they were written in.
TEST_F(Classified, AnAccountPrintsTheThirdPartyOfItsLastPostingByEmployeeAndConcept) {
  {
    auto db = data::openDatabase(path());
    // Written out of order: by ID, or by employee and ID, the last would be 900000005.
    for (auto [employee, code, nit] :
         {std::tuple("E003", "0100", "900000003"), {"E001", "0100", "900000001"},
          {"E002", "0200", "900000002"}, {"E003", "0050", "900000005"}})
      db->exec("INSERT INTO MCN (TIPO_NOM, CLASE_NOM, ANO_N, MES_N, PERIODO_N, ANO, MES, DIA, "
               "COMPROBANTE, COD_CONTABLE, DESCRIPCION, NIT, CCOSTO, EMPLEADO, DPTO, CONCEPTO, "
               "TIPO, VALOR, BASE, TIPO_PPR, AREA) VALUES ('01', '01', '2026', '03', '02', "
               "'2026', '03', '31', '000150', '237099', 'Aporte', ?, '100', ?, '10', ?, 'DB', "
               "10, 0, 'L', 'A1')",
               {std::string(nit), std::string(employee), std::string(code)});
  }
  BatchUi ui;
  auto m = open(ui);
  selection::startClassification(*m, "Autoliquidacion", "Codigo Resumido");
  selection::applyRanges(m->QCL, {selection::parseRangeArgument("Area=A..A9"),
                                  selection::parseRangeArgument("CCosto=0..9999")});
  selection::continueClassification(*m, [&](std::string_view p) { m->call(p); });
  ASSERT_EQ(m->outcome, Outcome::Completed) << m->outcomeMessage;
  ASSERT_TRUE(m->lastDocument);
  std::vector<std::string> nits;
  for (const auto& page : m->lastDocument->pages)
    for (const auto& t : page.texts)
      if (t.text.starts_with("90000000")) nits.push_back(t.text);
  EXPECT_EQ(nits, std::vector<std::string>{"900000003"});
}

}  // namespace
}  // namespace kapor
