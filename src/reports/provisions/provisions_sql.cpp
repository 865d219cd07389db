/*
 * Turns the user's selection into the texts the provisions reports run on. The employee-by-entity
 * reports get a title, a payroll line and an SQL statement narrowed to one entity type; the
 * by-cost-centre views get a title, a filter and an order in the expression language. Both paths
 * drop rows with a blank cost centre unless CCOB is 1.
 */
#include "reports/provisions/provisions_sql.hpp"

#include "base/text.hpp"

namespace kapor::reports {

namespace {

// The filter as the reports have always stored it; its inner blanks mean nothing to the
// expression language but keep it recognisable in traces.
constexpr const char* kPpFilter =
    "UPPER(mcn:tipo_nom)    = UPPER(GLO:tipo_nom)   AND "
    "UPPER(mcn:Clase_nom)   = UPPER(GLO:Clase_nom)   AND "
    "UPPER(mcn:ano_n)       = UPPER(GLO:Ano)         AND "
    "UPPER(mcn:mes_n)       = UPPER(GLO:Mes)         AND "
    "UPPER(mcn:periodo_n)   = UPPER(GLO:Prd)         AND "
    "MCN:Ano                = Glo:Ano_a              And "
    "format(MCN:Mes,@n02)   = format(Glo:mes_m,@n02) and "
    "Mcn:Comprobante        = glo:comprobante        ";

bool parafiscal(const GlobalSelection& s) { return clip(s.INF_MCN).rfind("Parafiscales", 0) == 0; }

}  // namespace

std::string provisionsEntityType(const GlobalSelection& s) { return parafiscal(s) ? "P" : "V"; }

// Compares the whole clipped type, while the entity type looks only at its start: "Parafiscales
// Sumario" with detailed set gives a blank title but still selects "P".
std::string provisionsTitle(const GlobalSelection& s, bool detailed) {
  const std::string type = clip(s.INF_MCN);
  if (detailed) {
    if (type == "Parafiscales Detallado") return "Informe de Parafiscales Detallado";
    if (type == "Provisiones Detallado") return "Informe de Provisiones Detallada";
  } else {
    if (type == "Parafiscales Sumario") return "Informe de Parafiscales Sumario";
    if (type == "Provisiones Sumario") return "Informe de Provisiones Sumario";
  }
  return {};
}

std::string provisionsPayrollText(const GlobalSelection& s) {
  if (s.NOMINA != 1) return {};
  return fitChars(
      clip(s.CLASE_NOM) + clip(s.TIPO_NOM) + " " + clip(s.ANO) + clip(s.MES) + clip(s.PRD), 30);
}

McnStatement provisionsStatement(const GlobalSelection& s, const Quote& F,
                                 const std::string& entityType) {
  McnStatement st;
  // Employee is not among the sort columns because the report sums the rows in a queue keyed by
  // employee and entity code.
  st.order = s.NOMINA == 1 ? "MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N,"
                             "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.TIPO_PPR,MCN.CODIGO_PPR"
                           : "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.TIPO_PPR,MCN.CODIGO_PPR";
  WhereOptions o;
  o.excludeBlankCostCentre = s.CCOB != 1;
  // The common clause must not be empty, since the entity test is joined to it with AND.
  st.condition = clip(commonWhere(s, F, o)) + " AND MCN.TIPO_PPR = " + F(entityType);
  st.sql = selectMcn(st.condition, st.order);
  return st;
}

std::string ppTitle(const GlobalSelection& s) { return "Informe de " + clip(s.DSCPRV); }

std::string ppViewFilter(const GlobalSelection& s) {
  std::string f = kPpFilter;
  // Relies on the blanks that end kPpFilter; without them "and" would run into the last field
  // name.
  if (s.CCOB != 1) f += "and MCN:CCOSTO > ''";
  return f;
}

std::string ppViewOrder(bool detailed) {
  std::string o =
      "mcn:tipo_nom,mcn:Clase_nom,mcn:ano_n,mcn:mes_n,mcn:periodo_n,mcn:ano,mcn:mes,"
      "mcn:comprobante,MCN:CCOSTO";
  if (detailed) o += ",mcn:cod_contable,mcn:docto_ref";
  return o;
}

}  // namespace kapor::reports
