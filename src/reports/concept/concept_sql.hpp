#pragma once
// The row sources of the concept reports: the filter and order texts of the record views and
// the statements of the SQL-driven ones. Pure functions of the selection, so every text can be
// checked without a database.
#include <functional>
#include <string>

#include "state/globals.hpp"
#include "reports/common/sql_report.hpp"

namespace kapor::reports {

// Filter of the record view over MCN (expression language). The cost-centre condition is
// appended only for the cost-centre concept report and only when GLO:CCOB is not 1.
std::string conceptViewFilter(const GlobalSelection& s, bool costCentreCondition);
// "Centro de Costo Concepto Detallado": voucher, cost centre, account, third party.
std::string conceptCostCentreOrder(const GlobalSelection& s);
// "Concepto Sumario": voucher, concept, account, third party, cost centre.
std::string conceptSummaryOrder(const GlobalSelection& s);

// "Concepto Detallado": the period, the cost centre unless GLO:CCOB is 1, and the condition the
// classification service left (`extra`, clipped, appended when not blank).
McnStatement conceptDetailStatement(const GlobalSelection& s, const Quote& F,
                                    const std::string& extra);
// "Concepto Cuenta Detallado": the period, the cost centre unless GLO:CCOB is 1, and the day of
// GLO:DIAFILTRO when the day-filter switch is "S".
McnStatement conceptAccountStatement(const GlobalSelection& s, const Quote& F,
                                     const std::string& dayFlag);

}  // namespace kapor::reports
