// `kapor report "Clasificado"`: the classification window's choices given as options.
#include <stdexcept>

#include "base/text.hpp"
#include "batch.hpp"
#include "selection/classification.hpp"
#include "selection/winclamcn.hpp"

namespace kapor::cli {

namespace {

std::vector<std::string> splitBars(const std::string& s) {
  std::vector<std::string> v;
  std::size_t at = 0;
  while (at <= s.size()) {
    std::size_t bar = s.find('|', at);
    if (bar == std::string::npos) bar = s.size();
    if (bar > at) v.push_back(s.substr(at, bar - at));
    at = bar + 1;
  }
  return v;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
  return s;
}

// The choice spelt as the window offers it; bad input naming the choices otherwise.
std::string choose(const std::string& given, const std::vector<std::string>& choices,
                   const std::string& what) {
  for (const auto& c : choices)
    if (iequals(clip(given), c)) return c;
  throw InputError("valor desconocido de " + what + ": \"" + given + "\"; las opciones son " +
                   joined(choices));
}

}  // namespace

int runClassifiedIn(Module& m, const ReportOptions& r, const RunOptions& o) {
  // The window opens on "Parafiscales" and "Empleado Detallado".
  const std::string source = choose(r.source.empty() ? "Parafiscales" : r.source,
                                    selection::classificationSources(), "--source");
  const std::string kind =
      choose(r.kind.empty() ? "Empleado Detallado" : r.kind,
             splitBars(selection::reportKinds(source)), "--kind para la fuente " + source);
  applyReportOptions(m, r);
  applyRunOptions(m, o);
  requireOutput(m, o);
  // The main window's final check comes first, as "Aceptar" runs it before this window opens.
  if (auto problem = selection::checkSelection(m)) {
    m.ui().message(problem->message, problem->caption, Icon::Exclamation,
                   static_cast<int>(Button::Ok));
    return refusedSelection(m, r, *problem);
  }
  // The dimensions offered depend on the payroll selection given above.
  selection::startClassification(m, source, kind);
  try {
    std::vector<selection::RangeArgument> ranges;
    for (const auto& text : r.ranges) ranges.push_back(selection::parseRangeArgument(text));
    selection::applyRanges(m.QCL, ranges);
  } catch (const std::invalid_argument& e) {
    throw InputError(e.what());
  }
  const std::string report = selection::classifiedReport(source, kind);
  checkOutputs(o, report);
  return runBatch(m, o, report, [&] { selection::continueClassification(m); });
}

}  // namespace kapor::cli
