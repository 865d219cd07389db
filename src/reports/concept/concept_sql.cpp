/*
 * Builds the filter, order and SELECT texts that decide which MCN rows a concept report reads and
 * in what sequence. Two functions give filter and order texts in the expression language for the
 * record views; the two statement builders take their base condition from commonWhere, add an
 * order and hand both to selectMcn. The payroll switch NOMINA puts its columns ahead of the
 * voucher in each order. The order matters beyond looks, since groups break when a value changes
 * from one row to the next.
 */
#include "reports/concept/concept_sql.hpp"

#include "base/text.hpp"

namespace kapor::reports {

namespace {

// The texts as the reports have always stored them; their inner blanks mean nothing to the
// expression language but keep the filter recognisable in traces.
constexpr const char* kPayrollFilter =
    "UPPER(mcn:tipo_nom)        = UPPER(GLO:tipo_nom)   AND UPPER(mcn:Clase_nom)       = "
    "UPPER(GLO:Clase_nom)   AND UPPER(mcn:ano_n)           = UPPER(GLO:Ano)         AND "
    "format(mcn:mes_n,@n02)     = format(GLO:Mes,@n02)   AND format(mcn:periodo_n,@n02) = "
    "Format(GLO:Prd,@n02)   AND ";
// Carries no trailing connector, unlike the payroll filter, which ends in "AND " and so must
// always be followed by this text.
constexpr const char* kPeriodFilter =
    "MCN:Ano                    = Glo:Ano_a              And format(MCN:Mes,@n02)       = "
    "format(Glo:mes_m,@n02) and Mcn:Comprobante            >= glo:cmp_d             and "
    "Mcn:Comprobante           <= glo:cmp_h";
// The closing comma joins it to the voucher columns; it cannot stand as an order by itself.
constexpr const char* kPayrollOrder =
    "mcn:tipo_nom,mcn:Clase_nom,mcn:ano_n,mcn:mes_n,mcn:periodo_n,";

}  // namespace

std::string conceptViewFilter(const GlobalSelection& s, bool costCentreCondition) {
  std::string f = s.NOMINA == 1 ? kPayrollFilter : "";
  f += kPeriodFilter;
  if (costCentreCondition && s.CCOB != 1) f += " and MCN:CCOSTO > ''";
  return f;
}

// CONCEPTO is left out, so a concept can come back later within the same cost centre and open a
// new group there.
std::string conceptCostCentreOrder(const GlobalSelection& s) {
  return std::string(s.NOMINA == 1 ? kPayrollOrder : "") +
         "mcn:ano,mcn:mes,mcn:comprobante,MCN:CCOSTO,mcn:cod_contable,mcn:nit";
}

std::string conceptSummaryOrder(const GlobalSelection& s) {
  return std::string(s.NOMINA == 1 ? kPayrollOrder : "") +
         "mcn:ano,mcn:mes,mcn:comprobante,mcn:concepto,mcn:cod_contable,mcn:nit,MCN:CCOSTO";
}

McnStatement conceptDetailStatement(const GlobalSelection& s, const Quote& F,
                                    const std::string& extra) {
  McnStatement st;
  WhereOptions o;
  o.excludeBlankCostCentre = s.CCOB != 1;
  st.condition = commonWhere(s, F, o);
  // In parentheses: an OR in the classification's condition never escapes the period.
  if (!clip(extra).empty()) st.condition += " AND (" + clip(extra) + ")";
  // The concept precedes the account here, which keeps a concept's rows together within a voucher.
  st.order = std::string(s.NOMINA == 1 ? "mcn.tipo_nom,mcn.Clase_nom,mcn.ano_n,mcn.mes_n,"
                                         "mcn.periodo_n,"
                                       : "") +
             "mcn.ano,mcn.mes,mcn.comprobante,mcn.concepto,mcn.cod_contable,mcn.nit,MCN.CCOSTO";
  st.sql = selectMcn(st.condition, st.order);
  return st;
}

McnStatement conceptAccountStatement(const GlobalSelection& s, const Quote& F,
                                     const std::string& dayFlag) {
  McnStatement st;
  st.order = std::string(s.NOMINA == 1 ? "MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,"
                                         "MCN.PERIODO_N,"
                                       : "") +
             "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.CONCEPTO,MCN.COD_CONTABLE,MCN.NIT,MCN.CCOSTO";
  WhereOptions o;
  o.excludeBlankCostCentre = s.CCOB != 1;
  o.dayFlag = dayFlag;
  // The day restriction travels in the options, so commonWhere must run after dayFlag is set.
  st.condition = commonWhere(s, F, o);
  st.sql = selectMcn(st.condition, st.order);
  return st;
}

}  // namespace kapor::reports
