#include "selection/dispatch.hpp"

#include <string>

#include "base/text.hpp"

namespace kapor::selection {

const std::vector<ReportType>& mcnReportTypes() {
  static const std::vector<ReportType> types = {
      {"Centro de Costo Sumario", "TNLG:RPTMCNCCO"},
      {"Centro de Costo Detallado", "TNLG:RPTMCNCCODET"},
      {"Centro de Costo Tercero Detallado", "TNLG:RPTMCNTER"},
      {"Centro de Costo Tercero Sumario", "TNLG:RPTMCNTSU"},
      {"Centro de Costo Concepto Detallado", "TNLG:RPTMCNCPT"},
      {"Concepto Cuenta Detallado", "TNLG:RPTMCNCPTCTA"},
      {"Concepto Detallado", "TNLG:RPTMCNCPTD"},
      {"Concepto Sumario", "TNLG:RPTMCNCPTS"},
      {"Tercero Sumario", "TNLG:RPTMCNTERSU"},
      {"Parafiscales Sumario", "TNLG:RPTMCNPRVS"},
      {"Provisiones Sumario", "TNLG:RPTMCNPRVS"},
      {"Parafiscales Detallado", "TNLG:RPTMCNPRVD"},
      {"Provisiones Detallado", "TNLG:RPTMCNPRVD"},
      {"Cuenta Sumario", "KAPO:RPTMCNCTASUM"},
      {"Cuenta Detallado", "KAPO:RPTMCNCTADET"},
      {"Cuenta Depto Empleado", "KAPO:RPTMCNCTAEMPDPTO"},
      {"Cuenta Ccosto Resumido", "KAPO:RPTMCNCCORES"},
      {"Clasificado", "TNLG:WINCLAMCN"},
      {"Clasificado por el Usuario", "TNLG:RPTMCN"},
  };
  return types;
}

const ReportType* findReportType(std::string_view entry) {
  const std::string wanted = clip(std::string(entry));
  for (const auto& t : mcnReportTypes())
    if (wanted == t.entry) return &t;
  return nullptr;
}

Dispatch dispatchReportType(Module& m, const std::function<void(std::string_view)>& call) {
  const std::string type = clip(m.sel.INF_MCN);
  const ReportType* chosen = findReportType(type);
  if (!chosen) return Dispatch::UnknownType;
  const Procedure* p = m.findProcedure(chosen->procedure);
  if (!p || !p->run) {
    m.ui().message("El informe \"" + type + "\" (" + chosen->procedure +
                       ") no esta disponible en esta version",
                   "Informe", Icon::Information, static_cast<int>(Button::Ok));
    return Dispatch::NotBuilt;
  }
  if (type == "Concepto Detallado") {
    // Start from no condition: the previous report may have left its own text here. A
    // condition longer than the report's buffer is refused by the report, never cut.
    std::string filtrado;
    m.sel.FILTRADO.clear();
    if (m.suite().TRIVU_WINCLA("MCN", filtrado)) m.sel.FILTRADO = filtrado;
  }
  if (call) {
    call(chosen->procedure);
  } else {
    m.call(chosen->procedure);
  }
  m.sel.TREG = 0;
  return Dispatch::Ran;
}

}  // namespace kapor::selection
