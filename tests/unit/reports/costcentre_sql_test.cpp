// The statements of "Centro de Costo Detallado" and "Cuenta Ccosto Resumido", character for
// character, for each combination of payroll selection, blank cost centres and day filter.
#include <gtest/gtest.h>

#include "reports/costcentre/cost_centre_sql.hpp"

namespace kapor::reports {
namespace {

// Doubles each apostrophe and wraps the result, so O'B becomes 'O''B'. Both arms of the
// conditional are built as std::string because they need a common type.
std::string quote(const std::string& v) {
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Unlike the day, the month is given here already padded, as "03". The day has no default, so each
// caller states it.
GlobalSelection selection(int nomina, int ccob, const std::string& dia) {
  GlobalSelection s;
  s.NOMINA = nomina;
  s.TIPO_NOM = "NQ";
  s.CLASE_NOM = "01";
  s.ANO = "2026";
  s.MES = "03";
  s.PRD = "1";
  s.ANO_A = "2026";
  s.MES_M = "03";
  s.CMP_D = "000100";
  s.CMP_H = "000200";
  s.CCOB = ccob;
  s.DIAFILTRO = dia;
  return s;
}

const char* const kPayroll =
    "MCN.TIPO_NOM = 'NQ' AND MCN.CLASE_NOM = '01' AND MCN.ANO_N = '2026' AND "
    "MCN.MES_N = '03' AND MCN.PERIODO_N = '1' AND ";
const char* const kPeriod =
    "MCN.ANO = '2026' AND MCN.MES = '03' AND MCN.COMPROBANTE >= '000100' AND "
    "MCN.COMPROBANTE <= '000200'";
// This and kDay bring their own leading AND, so they can be appended to kPeriod in that order. The
// two blanks after AND in kDay are part of the expected text.
const char* const kBlank = " AND MCN.CCOSTO > ' '";
const char* const kDay = " AND  MCN.DIA = '05'";

// where is the text between WHERE and the next clause. Both statements must produce the same one,
// so a single table serves the detail and the summary test.
struct Case {
  int nomina, ccob;
  std::string flag, dia;
  std::string where;
};

// The constants are copied into strings because two character pointers cannot be joined with +.
std::vector<Case> cases() {
  const std::string payroll = kPayroll, period = kPeriod, blank = kBlank, day = kDay;
  return {
      {0, 0, "", "  ", period + blank},
      {1, 0, "", "  ", payroll + period + blank},
      {0, 1, "", "  ", period},
      {1, 1, "", "  ", payroll + period},
      {0, 0, "S", "05", period + blank + day},
      {1, 1, "s", "5", payroll + period + day},  // lower-case flag; one digit padded
      {0, 1, "S", "00", period},                 // day 0: no condition
      {0, 1, "S", "  ", period},                 // blank day: no condition
      {0, 1, "N", "05", period},                 // switch off
      {0, 2, "", "  ", period + blank},          // any CCOB but 1 keeps blanks out
  };
}

TEST(CostCentreStatements, DetailTexts) {
  for (const auto& c : cases()) {
    GlobalSelection s = selection(c.nomina, c.ccob, c.dia);
    const std::string& where = c.where;
    // The cost centre comes before the account in both orders; payroll only adds its five columns
    // in front.
    const std::string order =
        c.nomina == 1 ? "MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N,MCN.ANO,"
                        "MCN.MES,MCN.COMPROBANTE,MCN.CCOSTO,MCN.COD_CONTABLE,MCN.NIT"
                      : "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.CCOSTO,MCN.COD_CONTABLE,MCN.NIT";
    EXPECT_EQ(costCentreDetailStatement(s, quote, c.flag),
              " SELECT * FROM MCN  WHERE " + where + " ORDER BY " + order)
        << c.nomina << c.ccob << c.flag << c.dia;
  }
}

TEST(CostCentreStatements, SummaryTexts) {
  // The same list groups and sorts, with or without payroll. As TIPO is in it, debits and credits
  // of one account are summed in separate rows, and so are movements whose descriptions differ.
  const std::string groups = "MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.DESCRIPCION,MCN.CCOSTO,MCN.TIPO";
  for (const auto& c : cases()) {
    GlobalSelection s = selection(c.nomina, c.ccob, c.dia);
    const std::string& where = c.where;
    EXPECT_EQ(costCentreSummaryStatement(s, quote, c.flag),
              " SELECT MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.DESCRIPCION,MCN.CCOSTO,MCN.TIPO,"
              "SUM(MCN.VALOR) FROM MCN  WHERE " +
                  where + " GROUP BY " + groups + " ORDER BY " + groups)
        << c.nomina << c.ccob << c.flag << c.dia;
  }
}

// CCOB 1 and a blank day leave only the period's conditions. The apostrophes in CMP_D come back
// doubled, so the OR remains part of the voucher value; undoubled, the literal would end after the
// first 1 and the rest would be read as SQL.
TEST(CostCentreStatements, QuotesInValuesStayInsideTheirLiterals) {
  GlobalSelection s = selection(0, 1, "  ");
  s.CMP_D = "1' OR '1'='1";
  EXPECT_NE(costCentreDetailStatement(s, quote, "").find("MCN.COMPROBANTE >= '1'' OR ''1''=''1'"),
            std::string::npos);
}

}  // namespace
}  // namespace kapor::reports
