// Statements of the third-party summaries, character for character: the order joined to the
// condition without a blank (or with the leading blank of its own), the two literals of the
// blank cost centre, the day filter.
#include <gtest/gtest.h>

#include "reports/thirdparty/summary_sql.hpp"

namespace kapor::reports {
namespace {

std::string quote(const std::string& v) {
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

GlobalSelection selection(int nomina, int ccob, const std::string& dia = "  ") {
  GlobalSelection s;
  s.NOMINA = nomina;
  s.TIPO_NOM = "01";
  s.CLASE_NOM = "01";
  s.ANO = "2026";
  s.MES = "03";
  s.PRD = "02";
  s.ANO_A = "2026";
  s.MES_M = "03";
  s.CMP_D = "000100";
  s.CMP_H = "000200";
  s.CCOB = ccob;
  s.DIAFILTRO = dia;
  return s;
}

const std::string kHead = "SELECT * FROM MCN WHERE  ";
const std::string kPayroll =
    "MCN.TIPO_NOM = '01' AND MCN.CLASE_NOM = '01' AND MCN.ANO_N = '2026' AND "
    "MCN.MES_N = '03' AND MCN.PERIODO_N = '02' AND ";
const std::string kPeriod =
    "MCN.ANO = '2026' AND MCN.MES = '03' AND MCN.COMPROBANTE >= '000100' AND "
    "MCN.COMPROBANTE <= '000200'";
const std::string kPayrollOrder = "MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N,";

TEST(ThirdPartySummaryStatements, ByCostCentreAndByLocation) {
  const std::string blank = " AND MCN.CCOSTO > ' '";
  struct Case {
    int nomina, ccob;
    std::string where;
  } cases[] = {
      {0, 0, kPeriod + blank},
      {1, 0, kPayroll + kPeriod + blank},
      {0, 1, kPeriod},
      {1, 1, kPayroll + kPeriod},
      // Tested against 0: any other value keeps blank cost centres in.
      {0, 2, kPeriod},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nomina << c.ccob);
    const std::string payroll = c.nomina == 1 ? kPayrollOrder : "";
    // The order follows the last literal without a blank.
    EXPECT_EQ(costCentreThirdPartySummaryStatement(selection(c.nomina, c.ccob), quote),
              kHead + c.where + "ORDER BY " + payroll +
                  "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.CCOSTO,MCN.COD_CONTABLE,MCN.NIT");
    EXPECT_EQ(locationThirdPartySummaryStatement(selection(c.nomina, c.ccob), quote),
              kHead + c.where + "ORDER BY " + payroll +
                  "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.UBICACION,MCN.COD_CONTABLE,MCN.NIT");
  }
  // No day filter in these two, whatever the variable would say.
  EXPECT_EQ(costCentreThirdPartySummaryStatement(selection(0, 1, "07"), quote),
            kHead + kPeriod +
                "ORDER BY MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.CCOSTO,MCN.COD_CONTABLE,MCN.NIT");
}

TEST(ThirdPartySummaryStatements, ByVoucherWithTheDayFilter) {
  const std::string blank = " AND MCN.CCOSTO > ''";  // an empty literal here
  const std::string day = " AND  MCN.DIA = '07'";    // two blanks before MCN.DIA
  const std::string order = " ORDER BY MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.NIT";
  const std::string payrollOrder =
      " ORDER BY " + kPayrollOrder + "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.NIT";
  struct Case {
    int nomina, ccob;
    std::string flag, dia, sql;
  } cases[] = {
      {0, 0, "", "  ", kHead + kPeriod + blank + order},
      {1, 0, "", "  ", kHead + kPayroll + kPeriod + blank + payrollOrder},
      {0, 1, "", "07", kHead + kPeriod + order},
      {1, 1, "", "  ", kHead + kPayroll + kPeriod + payrollOrder},
      {0, 0, "S", "07", kHead + kPeriod + blank + day + order},
      // "s" counts as "S"; one digit is written with its leading zero.
      {1, 1, "s", "7", kHead + kPayroll + kPeriod + day + payrollOrder},
      {0, 1, "S ", " 7", kHead + kPeriod + day + order},
      // Day 0 or blank adds no condition; neither does a flag other than "S".
      {0, 1, "S", "0", kHead + kPeriod + order},
      {0, 1, "S", "00", kHead + kPeriod + order},
      {0, 1, "S", "  ", kHead + kPeriod + order},
      {0, 1, "N", "07", kHead + kPeriod + order},
  };
  for (const auto& c : cases)
    EXPECT_EQ(voucherThirdPartySummaryStatement(selection(c.nomina, c.ccob, c.dia), quote, c.flag),
              c.sql)
        << c.nomina << c.ccob << "'" << c.flag << "' '" << c.dia << "'";
}

TEST(ThirdPartySummaryStatements, QuotesInTheSelectionStayInsideTheirLiterals) {
  GlobalSelection s = selection(0, 1);
  s.CMP_H = "9' OR '1'='1";
  EXPECT_EQ(costCentreThirdPartySummaryStatement(s, quote),
            kHead +
                "MCN.ANO = '2026' AND MCN.MES = '03' AND MCN.COMPROBANTE >= '000100' AND "
                "MCN.COMPROBANTE <= '9'' OR ''1''=''1'ORDER BY MCN.ANO,MCN.MES,MCN.COMPROBANTE,"
                "MCN.CCOSTO,MCN.COD_CONTABLE,MCN.NIT");
}

}  // namespace
}  // namespace kapor::reports
