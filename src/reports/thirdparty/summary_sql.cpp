/*
 * Builds the SQL text of three summaries over MCN from one shared statement builder. Each public
 * function sets its WhereOptions from the selection, takes its sort list from periodOrder and
 * passes both to statement. The sort list decides the totals as well as the layout, since
 * CombinationWalk nets only movements that arrive next to each other.
 */
#include "reports/thirdparty/summary_sql.hpp"

#include "base/text.hpp"

namespace kapor::reports {

namespace {

constexpr const char* kPayrollOrder =
    "MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N,";

// "SELECT * FROM MCN WHERE  " and the common conditions, then the order text as it stands:
// the reports join it to the clipped condition, blank or not.
std::string statement(const GlobalSelection& s, const Quote& F, const WhereOptions& o,
                      const std::string& order) {
  return clip("SELECT * FROM MCN WHERE  " + commonWhere(s, F, o)) + clip(order);
}

// With NOMINA at 1 the payroll fields sort ahead of year, month and voucher. groupField brings its
// own trailing comma, so "" leaves a valid list: MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.NIT.
std::string periodOrder(const GlobalSelection& s, const std::string& prefix,
                        const std::string& groupField) {
  return prefix + (s.NOMINA == 1 ? kPayrollOrder : "") + "MCN.ANO,MCN.MES,MCN.COMPROBANTE," +
         groupField + "MCN.COD_CONTABLE,MCN.NIT";
}

WhereOptions blankCostCentreOut(const GlobalSelection& s, std::string literal) {
  WhereOptions o;
  o.excludeBlankCostCentre = s.CCOB == 0;
  o.blankLiteral = std::move(literal);
  return o;
}

}  // namespace

std::string costCentreThirdPartySummaryStatement(const GlobalSelection& s, const Quote& F) {
  return statement(s, F, blankCostCentreOut(s, " "), periodOrder(s, "ORDER BY ", "MCN.CCOSTO,"));
}

std::string voucherThirdPartySummaryStatement(const GlobalSelection& s, const Quote& F,
                                              const std::string& dayFlag) {
  WhereOptions o = blankCostCentreOut(s, "");
  o.dayFlag = dayFlag;
  return statement(s, F, o, periodOrder(s, " ORDER BY ", ""));
}

std::string locationThirdPartySummaryStatement(const GlobalSelection& s, const Quote& F) {
  return statement(s, F, blankCostCentreOut(s, " "), periodOrder(s, "ORDER BY ", "MCN.UBICACION,"));
}

}  // namespace kapor::reports
