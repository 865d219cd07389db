// Statement, filter, order and title texts of the provisions and parafiscal contributions
// reports, character for character.
#include "reports/provisions/provisions_sql.hpp"

#include <gtest/gtest.h>

namespace kapor::reports {
namespace {

// A stand-in for FNSQLFMT that shows where every value went.
std::string q(const std::string& v) { return "<" + v + ">"; }

// The payroll period is in ANO, MES and PRD, the accounting period in ANO_A and MES_M; both are
// filled whatever `nomina` says, so the switch alone decides whether the payroll part is used.
GlobalSelection selection(int nomina, int ccob, std::string type = "Parafiscales Detallado") {
  GlobalSelection s;
  s.NOMINA = nomina;
  s.TIPO_NOM = "01";
  s.CLASE_NOM = "03";
  s.ANO = "2026";
  s.MES = "03";
  s.PRD = "02";
  s.ANO_A = "2026";
  s.MES_M = "03";
  s.CMP_D = "000100";
  s.CMP_H = "000200";
  s.CCOB = ccob;
  s.INF_MCN = std::move(type);
  return s;
}

TEST(ProvisionsSql, StatementByPayrollCostCentreAndEntityType) {
  // Ends in "AND " so that the accounting period can follow it directly; the cost centre piece
  // below brings its own leading " AND" instead.
  const std::string payroll =
      "MCN.TIPO_NOM = <01> AND MCN.CLASE_NOM = <03> AND MCN.ANO_N = <2026> AND "
      "MCN.MES_N = <03> AND MCN.PERIODO_N = <02> AND ";
  const std::string period =
      "MCN.ANO = <2026> AND MCN.MES = <03> AND MCN.COMPROBANTE >= <000100> AND "
      "MCN.COMPROBANTE <= <000200>";
  // The value compared with is a single blank, which q shows as "< >".
  const std::string blank = " AND MCN.CCOSTO > < >";
  const std::string order = "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.TIPO_PPR,MCN.CODIGO_PPR";
  const std::string payrollOrder =
      "MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N,MCN.ANO,MCN.MES,"
      "MCN.COMPROBANTE,MCN.TIPO_PPR,MCN.CODIGO_PPR";
  struct Case {
    int nomina, ccob;
    const char* type;
    std::string condition, order;
  } cases[] = {
      {0, 0, "P", period + blank + " AND MCN.TIPO_PPR = <P>", order},
      {0, 1, "V", period + " AND MCN.TIPO_PPR = <V>", order},
      {1, 0, "V", payroll + period + blank + " AND MCN.TIPO_PPR = <V>", payrollOrder},
      {1, 1, "P", payroll + period + " AND MCN.TIPO_PPR = <P>", payrollOrder},
      // Only 1 keeps blank cost centres in.
      {0, 2, "P", period + blank + " AND MCN.TIPO_PPR = <P>", order},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nomina << c.ccob << c.type);
    // The selection keeps its default parafiscal type in every case, so the 'V' rows show that the
    // entity type comes from the third argument and not from INF_MCN.
    const auto st = provisionsStatement(selection(c.nomina, c.ccob), q, c.type);
    EXPECT_EQ(st.condition, c.condition);
    EXPECT_EQ(st.order, c.order);
    // Two blanks before WHERE.
    EXPECT_EQ(st.sql, " SELECT * FROM MCN  WHERE " + c.condition + " ORDER BY " + c.order);
  }
}

TEST(ProvisionsSql, TypeTitleAndPayrollTextFollowTheSelection) {
  // Whatever is not a parafiscal text counts as 'V', the empty one included. A title is given only
  // for the layout the type names: "Parafiscales Sumario" yields nothing when the detailed title
  // is asked for. Trailing blanks do not matter, and the detailed provisions title ends in
  // "Detallada" although the type says "Detallado".
  struct Case {
    const char* type;
    const char* entity;
    const char* detailed;
    const char* summary;
  } cases[] = {
      {"Parafiscales Detallado", "P", "Informe de Parafiscales Detallado", ""},
      {"Provisiones Detallado", "V", "Informe de Provisiones Detallada", ""},
      {"Parafiscales Sumario", "P", "", "Informe de Parafiscales Sumario"},
      {"Provisiones Sumario  ", "V", "", "Informe de Provisiones Sumario"},
      {"Centro de Costo Sumario", "V", "", ""},
      {"", "V", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const GlobalSelection s = selection(0, 0, c.type);
    EXPECT_EQ(provisionsEntityType(s), c.entity);
    EXPECT_EQ(provisionsTitle(s, true), c.detailed);
    EXPECT_EQ(provisionsTitle(s, false), c.summary);
  }
  GlobalSelection s = selection(1, 0);
  s.TIPO_NOM = "01  ";
  s.CLASE_NOM = "03  ";
  // Each part is trimmed before joining but not padded: class 03, type 01, a blank, then 2026, 3
  // and 02 give "0301 2026302", with the month as one digit.
  s.MES = "3 ";
  EXPECT_EQ(provisionsPayrollText(s), "0301 2026302");
  // The payroll fields are still filled here; the switch alone empties the text.
  s.NOMINA = 0;
  EXPECT_EQ(provisionsPayrollText(s), "");
}

TEST(ProvisionsSql, ByCostCentreFilterOrdersAndTitle) {
  const std::string filter =
      "UPPER(mcn:tipo_nom)    = UPPER(GLO:tipo_nom)   AND UPPER(mcn:Clase_nom)   = "
      "UPPER(GLO:Clase_nom)   AND UPPER(mcn:ano_n)       = UPPER(GLO:Ano)         AND "
      "UPPER(mcn:mes_n)       = UPPER(GLO:Mes)         AND UPPER(mcn:periodo_n)   = "
      "UPPER(GLO:Prd)         AND MCN:Ano                = Glo:Ano_a              And "
      "format(MCN:Mes,@n02)   = format(Glo:mes_m,@n02) and Mcn:Comprobante        = "
      "glo:comprobante        ";
  // Guards the expected text itself: its runs of blanks are part of the filter, and one lost while
  // editing the literal would otherwise look like an error in ppViewFilter.
  ASSERT_EQ(filter.size(), 411u);
  EXPECT_EQ(ppViewFilter(selection(0, 1)), filter);
  EXPECT_EQ(ppViewFilter(selection(1, 1)), filter);  // the payroll period always counts here
  EXPECT_EQ(ppViewFilter(selection(0, 0)), filter + "and MCN:CCOSTO > ''");
  // As in the SQL statement, only 1 keeps blank cost centres; 2 adds the condition just as 0 does.
  // The filter already ends in blanks, so "and" follows directly.
  EXPECT_EQ(ppViewFilter(selection(1, 2)), filter + "and MCN:CCOSTO > ''");

  const std::string order =
      "mcn:tipo_nom,mcn:Clase_nom,mcn:ano_n,mcn:mes_n,mcn:periodo_n,mcn:ano,mcn:mes,"
      "mcn:comprobante,MCN:CCOSTO";
  EXPECT_EQ(ppViewOrder(false), order);
  // The flag only appends: account and document reference break ties within a cost centre, and the
  // leading fields stay the same.
  EXPECT_EQ(ppViewOrder(true), order + ",mcn:cod_contable,mcn:docto_ref");

  GlobalSelection s;
  s.DSCPRV = "Provisiones   ";
  EXPECT_EQ(ppTitle(s), "Informe de Provisiones");
  s.DSCPRV.clear();
  // Only the description is trimmed, not the finished title, so an empty one leaves the blank
  // after "de".
  EXPECT_EQ(ppTitle(s), "Informe de ");
}

}  // namespace
}  // namespace kapor::reports
