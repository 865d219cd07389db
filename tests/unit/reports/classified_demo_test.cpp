// The nine classified reports on the demo company, run as "Continuar con Informe" runs them
// with two nested dimensions: what they total equals independent SQL sums of the rows their
// statement selects, per break value and in all, to the cent; the printed grand total is that
// sum as its picture prints it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/database.hpp"
#include "data/demo_seed.hpp"
#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "selection/classification.hpp"
#include "selection/winclamcn.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

namespace fs = std::filesystem;

long long cents(double v) { return std::llround(v * 100); }

struct Sums {
  double debit = 0, credit = 0;
  long long pairs = 0;  // employee and entity code pairs
};

class DemoClassified : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("kapor_classified_demo_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto db = data::openDatabase((dir_ / "demo.db").string(), true);
    data::createSchema(*db);
    data::SeedOptions o;
    o.user = db->sessionUser();
    data::seedDemo(*db, o);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static fs::path dir_;
};
fs::path DemoClassified::dir_;

// The number a printed amount stands for ("1,234,567" -> 1234567; blank -> 0).
long long printed(const std::string& s) {
  std::string digits;
  for (char c : s)
    if (c != ',' && c != ' ') digits += c;
  return digits.empty() ? 0 : std::stoll(digits);
}

TEST_F(DemoClassified, TotalsEqualIndependentSqlSumsPerBreakValueAndInAll) {
  struct Case {
    const char* procedure;
    const char* source;
    const char* code;  // MCN:TIPO_PPR of the source
    const char* kind;
    bool conceptFilter;  // "KAPO:ImpRep" = "N" leaves a concept out
    int debitColumn, creditColumn;
  } cases[] = {
      {"TNLG:RPTMCNCLAAMA", "Autoliquidacion", "L", "Empleado Detallado", false, 66, 80},
      {"TNLG:RPTMCNCLAAMARE", "Autoliquidacion", "L", "Empleado Resumido", false, 66, 80},
      {"TNLG:RPTMCNCLAAMACTA", "Autoliquidacion", "L", "Codigo Resumido", false, 66, 80},
      {"TNLG:RPTMCNCLAAMAR", "Autoliquidacion", "L", "Resumido", false, 66, 80},
      {"TNLG:RPTMCNCLAPRV", "Parafiscales", "P", "Empleado Detallado", true, 66, 80},
      {"TNLG:RPTMCNCLAPRVR", "Provisiones", "V", "Empleado Resumido", true, 66, 80},
      {"TNLG:RPTMCNCLAPRVS", "Parafiscales", "P", "Empleado Sumario", true, 66, 80},
      {"KAPO:RPTMCNCLAPRVT", "Parafiscales", "P", "Totalizado", false, 39, 53},
      {"TNLG:RPTMCNCLARST", "Nomina", "N", "Empleado Detallado", false, 66, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.procedure);
    BatchUi ui;
    Module m(data::openDatabase((dir_ / "demo.db").string()), ui, registered());
    m.init(nullptr, nullptr);
    ASSERT_TRUE(selectCompany(m, ""));
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "06";
    m.sel.CMP_D = "000000";
    m.sel.CMP_H = "999999";
    selection::startClassification(m, c.source, c.kind);
    selection::applyRanges(m.QCL, {selection::parseRangeArgument("Area=ADM..LOG"),
                                   selection::parseRangeArgument("CCosto=100..899")});
    // The window empties QRS once the report returns: keep what the report left.
    std::map<std::vector<std::string>, BreakSummary> qrs;
    std::string reported;
    const selection::ClassificationRun run =
        selection::continueClassification(m, [&](std::string_view p) {
          reported = std::string(p);
          m.call(p);
          for (const BreakSummary* e : m.QRS.entries()) qrs[e->key] = *e;
        });
    ASSERT_EQ(reported, c.procedure);
    ASSERT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;

    // The rows of the statement, summed by the database on its own.
    std::string where = std::string("TIPO_PPR = '") + c.code +
                        "' AND ANO = '2026' AND MES = '06' AND AREA >= 'ADM' AND AREA <= 'LOG' "
                        "AND CCOSTO >= '100' AND CCOSTO <= '899'";
    if (c.conceptFilter)
      where +=
          " AND CONCEPTO NOT IN (SELECT CONCEPTO FROM VCP WHERE VARIABLE = 'KAPO:ImpRep' AND "
          "VALOR = 'N')";
    std::map<std::vector<std::string>, Sums> groups;
    Sums all;
    auto q = m.db().query(
        "SELECT AREA, CCOSTO, SUM(CASE WHEN TIPO = 'DB' THEN VALOR ELSE 0 END), "
        "SUM(CASE WHEN TIPO = 'DB' THEN 0 ELSE VALOR END), COUNT(DISTINCT EMPLEADO || '|' || "
        "CODIGO_PPR) FROM MCN WHERE " +
        where + " GROUP BY AREA, CCOSTO");
    while (q->next()) {
      Sums s{q->real(2), q->real(3), static_cast<long long>(q->real(4))};
      groups[{std::string(q->text(0)), std::string(q->text(1))}] = s;
      all.debit += s.debit;
      all.credit += s.credit;
      all.pairs += s.pairs;
    }
    ASSERT_GT(groups.size(), 5u);

    // "RESUMEN General": one entry per break value, each the group's sums, together the total.
    ASSERT_EQ(qrs.size(), groups.size());
    long long debit = 0, credit = 0, pairs = 0;
    for (const auto& [key, g] : groups) {
      ASSERT_TRUE(qrs.count(key)) << key[0] << "/" << key[1];
      const BreakSummary& e = qrs[key];
      EXPECT_EQ(cents(e.VLR_DB.value()), cents(g.debit)) << e.CAMPO;
      EXPECT_EQ(cents(e.VLR_CR.value()), cents(g.credit)) << e.CAMPO;
      EXPECT_EQ(e.CAMPO, key[0] + key[1]);
      debit += cents(e.VLR_DB.value());
      credit += cents(e.VLR_CR.value());
      pairs += e.NRO_EMP;
    }
    EXPECT_EQ(debit, cents(all.debit));
    EXPECT_EQ(credit, cents(all.credit));
    // The totalised report counts the employees of each entity ("Kapo:RptMcnSinCon" = "S").
    EXPECT_EQ(pairs, std::string(c.procedure) == "KAPO:RPTMCNCLAPRVT" ? all.pairs : 0);

    // The grand total of the last page footer, in whole pesos as its picture prints it.
    ASSERT_TRUE(m.lastDocument);
    const runtime::Page last = m.lastDocument->pages.back();
    const int debitX = 354 + c.debitColumn * 1000 / 12, creditX = 354 + c.creditColumn * 1000 / 12;
    long long footerDebit = -1, footerCredit = -1;
    for (const auto& t : last.texts) {
      if (t.text != "Total General ") continue;
      for (const auto& u : last.texts) {
        if (u.y != t.y) continue;
        if (u.x == debitX) footerDebit = printed(u.text);
        if (u.x == creditX) footerCredit = printed(u.text);
      }
    }
    EXPECT_EQ(footerDebit, std::llround(all.debit));
    EXPECT_EQ(footerCredit, std::llround(all.credit));
    // The window cleared what it gave the report; the report left the break globals cleared.
    EXPECT_TRUE(m.QRS.empty());
    EXPECT_EQ(m.sel.SENTENCIA, "");
    EXPECT_EQ(m.sel.RPMTO, "");
    EXPECT_EQ(m.sel.VRL_DB, 0);
    EXPECT_FALSE(run.statement.sentencia.empty());
  }
}

}  // namespace
}  // namespace kapor
