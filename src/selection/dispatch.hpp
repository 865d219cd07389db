#pragma once
// The report types of "Informe del Movimiento Contable" and the one dispatcher that runs a
// type: the main window's "Aceptar" and the command line's `kapor report` both go through it,
// so a report is prepared the same way whoever asks for it.
#include <functional>
#include <string_view>
#include <vector>

#include "frame/module.hpp"

namespace kapor::selection {

struct ReportType {
  const char* entry;      // as the drop list shows it
  const char* procedure;  // what it runs
};
// The 19 report types in the drop list's order.
const std::vector<ReportType>& mcnReportTypes();
// The type whose entry equals `entry` once clipped; nullptr when none does.
const ReportType* findReportType(std::string_view entry);

enum class Dispatch {
  Ran,          // the type's procedure was called; its outcome is in the module
  UnknownType,  // GLO:INF_MCN names no type: nothing ran
  NotBuilt,     // the type's procedure is not built: the user was told, nothing ran
};

// Runs the report type held in GLO:INF_MCN. "Concepto Detallado" first asks the
// classification service for the condition it leaves in GLO:FILTRADO. The procedure is called
// through `call` (the window passes its child call; empty = Module::call), and GLO:TREG is
// cleared after it returns.
Dispatch dispatchReportType(Module& m, const std::function<void(std::string_view)>& call = {});

}  // namespace kapor::selection
