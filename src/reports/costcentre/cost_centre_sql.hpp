#pragma once
// Statements of the SQL-driven cost-centre reports: pure functions of the selection, so each
// text can be checked without a database.
#include <string>

#include "state/globals.hpp"
#include "reports/common/sql_report.hpp"

namespace kapor::reports {

// The WHERE conditions of both reports: blank cost centres out unless GLO:CCOB is 1, the day
// of GLO:DIAFILTRO when the day-filter flag is "S".
std::string costCentreWhere(const GlobalSelection& s, const Quote& F, const std::string& dayFlag);

// "Centro de Costo Detallado": every column of the movements, in voucher, cost centre,
// account and third-party order.
std::string costCentreDetailOrder(const GlobalSelection& s);
std::string costCentreDetailStatement(const GlobalSelection& s, const Quote& F,
                                      const std::string& dayFlag);

// "Cuenta Ccosto Resumido": the database totals by voucher, account, description, cost centre
// and nature.
inline constexpr const char* kCostCentreSummaryGroups =
    "MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.DESCRIPCION,MCN.CCOSTO,MCN.TIPO";
std::string costCentreSummaryStatement(const GlobalSelection& s, const Quote& F,
                                       const std::string& dayFlag);
// The movements those totals add up, one by one: what its general total is proved against.
std::string costCentreSummaryMovements(const GlobalSelection& s, const Quote& F,
                                       const std::string& dayFlag);

}  // namespace kapor::reports
