#pragma once
// Statements of the cost-centre third-party reports: pure functions of the selection, so each
// text can be checked without a database.
#include <string>

#include "state/globals.hpp"
#include "reports/common/sql_report.hpp"

namespace kapor::reports {

// "Centro de Costo Tercero Detallado": blank cost centres out only when GLO:CCOB is 0 (an
// empty literal); no day filter. Voucher, cost centre, account, third-party order.
std::string thirdPartyDetailStatement(const GlobalSelection& s, const Quote& F);

// "Tercero Sumario": as above plus the day of GLO:DIAFILTRO when the day-filter flag is "S",
// and no cost centre in the order, so one voucher, account and third party nets across them.
std::string thirdPartySummaryStatement(const GlobalSelection& s, const Quote& F,
                                       const std::string& dayFlag);

}  // namespace kapor::reports
