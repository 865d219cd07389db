#pragma once
// The statements of the account reports, one per driving row: pure functions of the selection.
#include "state/globals.hpp"
#include "reports/common/sql_report.hpp"

namespace kapor::reports {

// "Cuenta Detallado": the period only; every movement, blank concepts included.
McnStatement accountDetailStatement(const GlobalSelection& s, const Quote& F);
// "Cuenta Sumario": the period and a concept greater than a single blank.
McnStatement accountSummaryStatement(const GlobalSelection& s, const Quote& F);

}  // namespace kapor::reports
