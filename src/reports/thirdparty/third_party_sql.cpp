/*
 * Builds the statements of the detailed and the summarized third-party reports from one shared
 * condition and a sort list chosen by NOMINA. Each sort list starts with its own blank, because
 * the condition is joined to it unclipped.
 */
#include "reports/thirdparty/third_party_sql.hpp"

namespace kapor::reports {

namespace {

std::string statement(const GlobalSelection& s, const Quote& F, const std::string& dayFlag,
                      const std::string& order) {
  WhereOptions o;
  o.excludeBlankCostCentre = s.CCOB == 0;
  o.blankLiteral = "";
  o.dayFlag = dayFlag;
  return "SELECT * FROM MCN WHERE  " + commonWhere(s, F, o) + order;
}

}  // namespace

// The empty dayFlag leaves the day filter off.
std::string thirdPartyDetailStatement(const GlobalSelection& s, const Quote& F) {
  return statement(s, F, {},
                   s.NOMINA == 1
                       ? " ORDER BY MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N,"
                         "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.CCOSTO,MCN.COD_CONTABLE,MCN.NIT"
                       : " ORDER BY MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.CCOSTO,MCN.COD_CONTABLE,"
                         "MCN.NIT");
}

// The cost centre is left out of the sort list: with it, one third party's movements in two cost
// centres could be separated by another's and would net into two lines.
std::string thirdPartySummaryStatement(const GlobalSelection& s, const Quote& F,
                                       const std::string& dayFlag) {
  return statement(s, F, dayFlag,
                   s.NOMINA == 1
                       ? " ORDER BY MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N,"
                         "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.NIT"
                       : " ORDER BY MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.NIT");
}

}  // namespace kapor::reports
