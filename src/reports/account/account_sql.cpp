#include "reports/account/account_sql.hpp"

namespace kapor::reports {

namespace {
constexpr const char* kOrder =
    "MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.CONCEPTO,MCN.NIT,MCN.CCOSTO";
}

McnStatement accountDetailStatement(const GlobalSelection& s, const Quote& F) {
  // The names are padded to one width, and the class is spelt as this report always has.
  McnStatement st;
  std::string& c = st.condition;
  if (s.NOMINA == 1)
    c = "MCN.TIPO_NOM      = " + F(s.TIPO_NOM) + " AND " + "MCN.ClASE_NOM     = " +
        F(s.CLASE_NOM) + " AND " + "MCN.ANO_N         = " + F(s.ANO) + " AND " +
        "MCN.MES_N         = " + F(s.MES) + " AND " + "MCN.PERIODO_N     = " + F(s.PRD) + " AND ";
  c += "MCN.ANO           = " + F(s.ANO_A) + " AND " + "MCN.MES           = " + F(s.MES_M) +
       " AND " + "MCN.COMPROBANTE  >= " + F(s.CMP_D) + " AND " + "MCN.COMPROBANTE <= " +
       F(s.CMP_H);
  st.order =
      std::string(s.NOMINA == 1 ? "MCN.TIPO_NOM,MCN.cLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N,"
                                : "") +
      kOrder;
  st.sql = selectMcn(st.condition, st.order);
  return st;
}

McnStatement accountSummaryStatement(const GlobalSelection& s, const Quote& F) {
  McnStatement st;
  // No cost-centre and no day condition: only the period and the concept.
  st.condition = commonWhere(s, F, WhereOptions{}) + " AND " + "MCN.CONCEPTO > " + F(" ");
  st.order =
      std::string(s.NOMINA == 1 ? "MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N,"
                                : "") +
      kOrder;
  st.sql = selectMcn(st.condition, st.order);
  return st;
}

}  // namespace kapor::reports
