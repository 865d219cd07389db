// Statement and filter texts of the concept reports, and the check of the classification's
// condition.
#include <gtest/gtest.h>

#include "data/record.hpp"
#include "data/schema.hpp"
#include "expr/expr.hpp"
#include "frame/module.hpp"
#include "reports/concept/concept_sql.hpp"
#include "reports/concept/movement_condition.hpp"

namespace kapor::reports {
namespace {

// A stand-in for FNSQLFMT that shows where every value went.
std::string q(const std::string& v) { return "<" + v + ">"; }

// Year and month go into both the ANO/MES and ANO_A/MES_M pairs. The month stays one digit, so the
// expected <3> shows that it reaches the statement unpadded. The two blanks that DIAFILTRO gets by
// default mean no day was chosen.
GlobalSelection selection(int nomina, int ccob, std::string dia = "  ") {
  GlobalSelection s;
  s.NOMINA = nomina;
  s.TIPO_NOM = "NQ";
  s.CLASE_NOM = "01";
  s.ANO = "2026";
  s.MES = "3";
  s.PRD = "1";
  s.ANO_A = "2026";
  s.MES_M = "3";
  s.CMP_D = "000100";
  s.CMP_H = "000200";
  s.CCOB = ccob;
  s.DIAFILTRO = std::move(dia);
  return s;
}

// Ends in " AND " so that kPeriod can follow it directly; kPeriod has no trailing AND, so whatever
// comes after it must bring its own. Both are plain character pointers, so one side of each + has
// to be a std::string first.
const char* kPayroll =
    "MCN.TIPO_NOM = <NQ> AND MCN.CLASE_NOM = <01> AND MCN.ANO_N = <2026> AND MCN.MES_N = <3> "
    "AND MCN.PERIODO_N = <1> AND ";
const char* kPeriod =
    "MCN.ANO = <2026> AND MCN.MES = <3> AND MCN.COMPROBANTE >= <000100> AND "
    "MCN.COMPROBANTE <= <000200>";

TEST(ConceptSql, DetailStatementByPayrollCostCentreAndClassification) {
  const std::string order =
      "mcn.ano,mcn.mes,mcn.comprobante,mcn.concepto,mcn.cod_contable,mcn.nit,MCN.CCOSTO";
  // The payroll columns only go in front of the normal order. The comparison is exact, so the
  // mixed case of mcn.Clase_nom counts.
  const std::string payrollOrder =
      "mcn.tipo_nom,mcn.Clase_nom,mcn.ano_n,mcn.mes_n,mcn.periodo_n," + order;
  struct Case {
    int nomina, ccob;
    // extra is the classification's condition as handed in, condition the whole WHERE text
    // expected back. Trailing blanks are cut before the parentheses go round it, and an extra of
    // blanks alone adds nothing, not even an empty pair.
    std::string extra, condition, order;
  } cases[] = {
      {0, 0, "", std::string(kPeriod) + " AND MCN.CCOSTO > < >", order},
      {0, 1, "", kPeriod, order},
      {1, 0, "", kPayroll + std::string(kPeriod) + " AND MCN.CCOSTO > < >", payrollOrder},
      {1, 1, "MCN.CONCEPTO = '0001'   ",
       kPayroll + std::string(kPeriod) + " AND (MCN.CONCEPTO = '0001')", payrollOrder},
      // An OR stays inside the classification's condition, under the period's.
      {0, 1, "MCN.CCOSTO = '100' OR MCN.CCOSTO = '110'",
       std::string(kPeriod) + " AND (MCN.CCOSTO = '100' OR MCN.CCOSTO = '110')", order},
      {0, 1, "   ", kPeriod, order},
  };
  for (const auto& c : cases) {
    // Since q marks each value, "MCN.CCOSTO > < >" shows that the single blank also passes through
    // the quoting function instead of being written into the text.
    const auto st = conceptDetailStatement(selection(c.nomina, c.ccob), q, c.extra);
    EXPECT_EQ(st.condition, c.condition) << c.nomina << c.ccob;
    EXPECT_EQ(st.order, c.order);
    EXPECT_EQ(st.sql, " SELECT * FROM MCN  WHERE " + c.condition + " ORDER BY " + c.order);
  }
}

// A day condition needs the flag S, in either case, and a day that is neither blank nor 00. Day
// "5" with flag "s" comes out as <05>, while "07" with flag N or an empty flag adds nothing.
TEST(ConceptSql, AccountStatementDayFilter) {
  const std::string order =
      "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.CONCEPTO,MCN.COD_CONTABLE,MCN.NIT,MCN.CCOSTO";
  const std::string cc = " AND MCN.CCOSTO > < >";
  struct Case {
    int nomina, ccob;
    const char* dia;
    const char* flag;
    std::string condition;
  } cases[] = {
      {0, 0, "  ", "S", kPeriod + cc},
      {0, 0, "5", "s", kPeriod + cc + " AND  MCN.DIA = <05>"},
      {0, 1, "15", "S", kPeriod + std::string(" AND  MCN.DIA = <15>")},
      {0, 0, "00", "S", kPeriod + cc},
      {0, 0, "07", "N", kPeriod + cc},
      {0, 0, "07", "", kPeriod + cc},
      {1, 0, "07", "S", kPayroll + std::string(kPeriod) + cc + " AND  MCN.DIA = <07>"},
      {1, 1, "  ", "", kPayroll + std::string(kPeriod)},
  };
  for (const auto& c : cases) {
    const auto st = conceptAccountStatement(selection(c.nomina, c.ccob, c.dia), q, c.flag);
    EXPECT_EQ(st.condition, c.condition) << c.nomina << c.ccob << "[" << c.dia << "]" << c.flag;
    // The order depends on the payroll selection alone; cost centre and day settings change only
    // the condition.
    EXPECT_EQ(st.order, c.nomina == 1 ? "MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,"
                                        "MCN.PERIODO_N," + order
                                      : order);
    EXPECT_EQ(st.sql, " SELECT * FROM MCN  WHERE " + c.condition + " ORDER BY " + st.order);
  }
}

TEST(ConceptSql, ViewFiltersAndOrdersCompile) {
  // The record views' texts must bind in the expression language with the frame's names.
  data::Record mcn(data::table("MCN"));
  // The texts are only compiled, so the value "1" bound to each name is a filler. The record is
  // declared before the scope that receives its address, and so outlives it.
  expr::Scope scope;
  for (const char* name : {"GLO:ANO", "GLO:MES", "glo:comprobante", "glo:ano_a", "glo:mes_m",
                           "GLO:PRD", "glo:cmp_d", "glo:cmp_h", "GLO:TIPO_NOM",
                           "GLO:CLASE_NOM"})
    scope.bind(name, expr::Value::ofText("1"));
  scope.addRecord("MCN", &mcn);
  for (int nomina : {0, 1}) {
    for (int ccob : {0, 1}) {
      const auto s = selection(nomina, ccob);
      // The second argument asks for the cost centre test, yet it appears only when CCOB is not 1;
      // with false it stays out for both settings.
      const std::string withCc = conceptViewFilter(s, true);
      EXPECT_NO_THROW(expr::compile(withCc, scope)) << withCc;
      EXPECT_EQ(withCc.find("MCN:CCOSTO > ''") != std::string::npos, ccob != 1);
      // The summary never leaves out blank cost centres.
      EXPECT_EQ(conceptViewFilter(s, false).find("CCOSTO"), std::string::npos);
      // rfind from position 0 matches only at the very start, so this checks that the payroll
      // conditions lead the filter exactly when NOMINA is 1.
      EXPECT_EQ(conceptViewFilter(s, false).rfind("UPPER(mcn:tipo_nom)", 0) == 0, nomina == 1);
    }
  }
  // Cost centre order puts MCN:CCOSTO ahead of the account and has no concept, whereas the summary
  // sorts by concept first and leaves the cost centre for last.
  EXPECT_EQ(conceptCostCentreOrder(selection(0, 0)),
            "mcn:ano,mcn:mes,mcn:comprobante,MCN:CCOSTO,mcn:cod_contable,mcn:nit");
  EXPECT_EQ(conceptSummaryOrder(selection(1, 0)),
            "mcn:tipo_nom,mcn:Clase_nom,mcn:ano_n,mcn:mes_n,mcn:periodo_n,mcn:ano,mcn:mes,"
            "mcn:comprobante,mcn:concepto,mcn:cod_contable,mcn:nit,MCN:CCOSTO");
}

// Accepted texts use MCN columns, bare or prefixed, with literals, comparisons and UPPER. Counting
// parentheses is not enough: "MCN.CONCEPTO = '1') OR (1 = 1" has as many opening as closing ones,
// but inside the pair that conceptDetailStatement adds it would close that pair early and let the
// OR escape the period's conditions.
TEST(MovementCondition, PlainConditionsPassOthersAreRefused) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"", true},
      {"MCN.CONCEPTO = '0001'", true},
      {"(CONCEPTO IN ('0001','0002') OR mcn.ccosto LIKE 'C1%') AND NOT VALOR > 100.5", true},
      {"UPPER(MCN.DESCRIPCION) = 'O''BRIEN'", true},
      {"MCN.CCOSTO BETWEEN 'C100' AND 'C200' AND DPTO IS NOT NULL", true},
      {"MCN.CONCEPTO = '0001'; DELETE FROM MCN", false},
      {"1=1 UNION SELECT * FROM KRIGHTS", false},
      {"MCN.CONCEPTO IN (SELECT CONCEPTO FROM CPT)", false},
      {"MCN.CONCEPTO = '0001' -- rest", false},
      {"MCN.CONCEPTO = '0001' /* x */", false},
      {"KRIGHTS.USUARIO = 'x'", false},
      {"MCN.CONCEPTO = '0001", false},
      {"MCN.CONCEPTO = '1') OR (1 = 1", false},
      {"((MCN.CONCEPTO = '1')", false},
      {"\"MCN\".CONCEPTO = '1'", false},
      {"load_extension('x')", false},
  };
  for (const auto& c : cases) {
    if (c.ok)
      EXPECT_NO_THROW(checkMovementCondition(c.text)) << c.text;
    else
      EXPECT_THROW(checkMovementCondition(c.text), ProcedureError) << c.text;
  }
}

}  // namespace
}  // namespace kapor::reports
