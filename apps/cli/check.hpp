#pragma once
// kapor check: "Cuadre del Periodo" from the command line. Its own exit code says that the
// period is not clean, beside the codes of how a run ends (batch.hpp).
#include <string>

#include "batch.hpp"

namespace kapor::cli {

// The check ran and found unbalanced vouchers or postings to look at.
inline constexpr int kFoundSomething = 5;

struct CheckOptions {
  std::string year, month, vouchers, payroll;
};

// The period of the options (every voucher when no range is given), checked: 0 when it is
// clean, 5 when the check found something, otherwise the exit code of how the run ended.
int runCheck(const CheckOptions& c, const RunOptions& o);
int runCheckIn(Module& m, const CheckOptions& c, const RunOptions& o);

}  // namespace kapor::cli
