// Statement texts of the account reports.
#include <gtest/gtest.h>

#include "reports/account/account_sql.hpp"

namespace kapor::reports {
namespace {

// Builds the detail and summary statements of the account reports from one selection, with and
// without payroll, and compares condition, order and whole text character for character. The
// builders take q as their quoting function: its angle brackets show in the expected texts that a
// value passed through it, so "< >" is a quoted single blank.
std::string q(const std::string& v) { return "<" + v + ">"; }

TEST(AccountSql, StatementsForBothPayrollModes) {
  GlobalSelection s;
  s.TIPO_NOM = "NQ";
  s.CLASE_NOM = "01";
  s.ANO = "2026";
  s.MES = "03";
  s.PRD = "2";
  s.ANO_A = "2026";
  s.MES_M = "03";
  s.CMP_D = "A";
  s.CMP_H = "Z";
  // Neither report has a cost-centre or a day condition, whatever the selection says.
  s.CCOB = 0;
  s.DIAFILTRO = "05";
  // The common tail of the sort; the payroll cases put their five payroll columns in front of it.
  const std::string order =
      "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.CONCEPTO,MCN.NIT,MCN.CCOSTO";
  struct Case {
    int nomina;
    bool summary;
    std::string condition, order;
  } cases[] = {
      {0, false,
       "MCN.ANO           = <2026> AND MCN.MES           = <03> AND MCN.COMPROBANTE  >= <A> "
       "AND MCN.COMPROBANTE <= <Z>",
       order},
      {1, false,
       "MCN.TIPO_NOM      = <NQ> AND MCN.ClASE_NOM     = <01> AND MCN.ANO_N         = <2026> "
       "AND MCN.MES_N         = <03> AND MCN.PERIODO_N     = <2> AND MCN.ANO           = <2026> "
       "AND MCN.MES           = <03> AND MCN.COMPROBANTE  >= <A> AND MCN.COMPROBANTE <= <Z>",
       "MCN.TIPO_NOM,MCN.cLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N," + order},
      {0, true,
       "MCN.ANO = <2026> AND MCN.MES = <03> AND MCN.COMPROBANTE >= <A> AND MCN.COMPROBANTE <= "
       "<Z> AND MCN.CONCEPTO > < >",
       order},
      {1, true,
       "MCN.TIPO_NOM = <NQ> AND MCN.CLASE_NOM = <01> AND MCN.ANO_N = <2026> AND MCN.MES_N = "
       "<03> AND MCN.PERIODO_N = <2> AND MCN.ANO = <2026> AND MCN.MES = <03> AND "
       "MCN.COMPROBANTE >= <A> AND MCN.COMPROBANTE <= <Z> AND MCN.CONCEPTO > < >",
       "MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N," + order},
  };
  for (const auto& c : cases) {
    // One selection serves the four cases, so the payroll fields stay filled when NOMINA is 0 and
    // the expected text proves that they are then left out.
    s.NOMINA = c.nomina;
    const auto st = c.summary ? accountSummaryStatement(s, q) : accountDetailStatement(s, q);
    // A failure names its case by both switches run together, 1true for the payroll summary.
    EXPECT_EQ(st.condition, c.condition) << c.nomina << c.summary;
    EXPECT_EQ(st.order, c.order);
    EXPECT_EQ(st.sql, " SELECT * FROM MCN  WHERE " + c.condition + " ORDER BY " + c.order);
  }
}

}  // namespace
}  // namespace kapor::reports
