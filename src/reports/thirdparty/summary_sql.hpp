#pragma once
// Statements of the third-party summaries ("Centro de Costo Tercero Sumario", the summary by
// voucher with its day filter, the summary by location): pure functions of the selection, so
// each text can be checked without a database.
#include <string>

#include "state/globals.hpp"
#include "reports/common/sql_report.hpp"

namespace kapor::reports {

// TNLG:RPTMCNTSU: blank cost centres out when GLO:CCOB is 0 (a blank literal); voucher, cost
// centre, account, third-party order, joined to the condition without a blank.
std::string costCentreThirdPartySummaryStatement(const GlobalSelection& s, const Quote& F);

// KAPO:RPTMCNTERSUCLA: blank cost centres out when GLO:CCOB is 0 (an empty literal), the day of
// GLO:DIAFILTRO when the day-filter flag is "S"; voucher, account, third-party order.
std::string voucherThirdPartySummaryStatement(const GlobalSelection& s, const Quote& F,
                                              const std::string& dayFlag);

// TNLG:RPTMCNTSUUBIC: as TNLG:RPTMCNTSU with the location in the cost centre's place in the
// order.
std::string locationThirdPartySummaryStatement(const GlobalSelection& s, const Quote& F);

}  // namespace kapor::reports
