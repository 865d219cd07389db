/*
 * Runs the period check under the batch runner and turns its findings into an exit code.
 * runCheckIn puts the options on the module and then has runBatch call callCheck, whose result
 * comes back through a captured optional, empty after an exception.
 */
#include "check.hpp"

#include <optional>

#include "reports/check/check.hpp"
#include "ui/batch_ui.hpp"

namespace kapor::cli {

namespace {

constexpr const char* kProcedure = "KAPO:RPTMCNCUADRE";

// The check as Module::call runs a procedure (a failure shown and kept as the outcome), with
// what it found.
std::optional<PeriodCheck> callCheck(Module& m) {
  m.outcome = Outcome::None;
  m.outcomeMessage.clear();
  try {
    auto found = checkPeriod(m);
    if (m.outcome == Outcome::None) m.outcome = Outcome::Completed;
    return found;
  } catch (const std::exception& e) {
    m.outcome = Outcome::Failed;
    m.outcomeMessage = e.what();
    m.GlobalResponse = 2;
    m.ui().message(e.what(), "Error", Icon::Hand, static_cast<int>(Button::Ok));
    return std::nullopt;
  }
}

}  // namespace

int runCheckIn(Module& m, const CheckOptions& c, const RunOptions& o) {
  ReportOptions r;
  r.year = c.year;
  r.month = c.month;
  r.vouchers = c.vouchers;
  r.payroll = c.payroll;
  applyReportOptions(m, r);
  applyRunOptions(m, o);
  std::optional<PeriodCheck> found;
  const int code = runBatch(m, o, kProcedure, [&] { found = callCheck(m); });
  // Findings replace the code when the run itself ended with kOk: 3 findings then give 5, while a
  // failed run keeps its own code.
  if (code == kOk && found && found->findings() > 0) return kFoundSomething;
  return code;
}

int runCheck(const CheckOptions& c, const RunOptions& o) {
  BatchUi ui;
  auto m = openModule(o, ui);
  return runCheckIn(*m, c, o);
}

}  // namespace kapor::cli
