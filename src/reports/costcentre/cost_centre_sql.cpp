/*
 * Builds the SQL of the detailed and summarised cost-centre reports as plain text; all three
 * statements take their conditions from costCentreWhere, so for the same arguments detail, totals
 * and proof select the same movements.
 */
#include "reports/costcentre/cost_centre_sql.hpp"

namespace kapor::reports {

std::string costCentreWhere(const GlobalSelection& s, const Quote& F, const std::string& dayFlag) {
  WhereOptions o;
  o.excludeBlankCostCentre = s.CCOB != 1;
  o.blankLiteral = " ";
  o.dayFlag = dayFlag;
  return commonWhere(s, F, o);
}

std::string costCentreDetailOrder(const GlobalSelection& s) {
  // The detailed report breaks on voucher, cost centre and account, so both orders keep that
  // nesting; otherwise one group would print as several.
  if (s.NOMINA == 1)
    return "MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N,MCN.ANO,MCN.MES,"
           "MCN.COMPROBANTE,MCN.CCOSTO,MCN.COD_CONTABLE,MCN.NIT";
  return "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.CCOSTO,MCN.COD_CONTABLE,MCN.NIT";
}

std::string costCentreDetailStatement(const GlobalSelection& s, const Quote& F,
                                      const std::string& dayFlag) {
  return " SELECT * FROM MCN  WHERE " + costCentreWhere(s, F, dayFlag) + " ORDER BY " +
         costCentreDetailOrder(s);
}

std::string costCentreSummaryStatement(const GlobalSelection& s, const Quote& F,
                                       const std::string& dayFlag) {
  const std::string groups = kCostCentreSummaryGroups;
  // readTotal takes these columns by position, 0 to 5, so their order is fixed. Grouping by TIPO
  // too gives debits and credits separate rows.
  return " SELECT MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.DESCRIPCION,MCN.CCOSTO,MCN.TIPO,"
         "SUM(MCN.VALOR) FROM MCN  WHERE " +
         costCentreWhere(s, F, dayFlag) + " GROUP BY " + groups + " ORDER BY " + groups;
}

std::string costCentreSummaryMovements(const GlobalSelection& s, const Quote& F,
                                       const std::string& dayFlag) {
  return " SELECT MCN.TIPO,MCN.VALOR FROM MCN  WHERE " + costCentreWhere(s, F, dayFlag);
}

}  // namespace kapor::reports
