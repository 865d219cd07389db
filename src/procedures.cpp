// The module's exported procedures, in export order.
#include "frame/module.hpp"
#include "reports/account/account.hpp"
#include "reports/concept/concept.hpp"
#include "reports/costcentre/cost_centre.hpp"
#include "reports/provisions/provisions.hpp"
#include "reports/thirdparty/summaries.hpp"
#include "reports/thirdparty/third_party.hpp"
#include "selection/wininfppmcn.hpp"
#include "selection/winmcn.hpp"

namespace kapor {

// Builds the module's table of 36 procedures once and hands out the same list by reference. An
// entry joins the name a procedure goes by, its kind, a description and what to run: a lambda for
// start and stop, otherwise a report or window function taking the Module. Thirteen entries carry
// {} in place of a function, so they can be listed by name but have nothing to run. The names and
// their order match the entries of registry(), which adds each report's design and export flag;
// adding, renaming or moving an entry here means doing the same there.
const std::vector<Procedure>& Module::procedures() {
  // A function-local static is built on the first call, and the language makes that first call
  // safe across threads. Position in the list is the export order, so a new entry belongs at its
  // exported place and not wherever its prefix would sort. Code that walks the list must test an
  // entry's function before calling it: TNLG:RPTMCNCCO has one, TNLG:WINCLAMCN does not.
  static const std::vector<Procedure> list = {
      {"KAPOR:INIT", "start", "starts the module", [](Module& m) { m.init(nullptr, nullptr); }},
      {"KAPOR:KILL", "stop", "stops the module and its sibling modules",
       [](Module& m) { m.kill(); }},
      {"TNLG:INFPPMCN", "report", "Provisiones/Parafiscales por Centro de Costo Sumario",
       TNLG_INFPPMCN},
      {"TNLG:WININFPPMCN", "window", "Informes de Provisiones/Parafiscales por Centro de Costo",
       selection::TNLG_WININFPPMCN},
      {"TNLG:INFPPMCNDET", "report", "Provisiones/Parafiscales por Centro de Costo Detallado",
       TNLG_INFPPMCNDET},
      {"TNLG:WINMCN", "window", "Informe del Movimiento Contable", selection::TNLG_WINMCN},
      {"TNLG:RPTMCN", "report", "Clasificado por el Usuario", TNLG_RPTMCN},
      {"TNLG:RPTMCNCCO", "report", "Centro de Costo Sumario", TNLG_RPTMCNCCO},
      {"TNLG:RPTMCNCCODET", "report", "Centro de Costo Detallado", TNLG_RPTMCNCCODET},
      {"TNLG:RPTMCNCPT", "report", "Centro de Costo Concepto Detallado", TNLG_RPTMCNCPT},
      {"TNLG:RPTMCNCPTCTA", "report", "Concepto Cuenta Detallado", TNLG_RPTMCNCPTCTA},
      {"TNLG:RPTMCNCPTD", "report", "Concepto Detallado", TNLG_RPTMCNCPTD},
      {"TNLG:RPTMCNCPTS", "report", "Concepto Sumario", TNLG_RPTMCNCPTS},
      {"KAPO:RPTMCNCTADET", "report", "Cuenta Detallado", KAPO_RPTMCNCTADET},
      {"KAPO:RPTMCNCTASUM", "report", "Cuenta Sumario", KAPO_RPTMCNCTASUM},
      {"TNLG:RPTMCNPRVD", "report", "Parafiscales Detallado / Provisiones Detallado",
       TNLG_RPTMCNPRVD},
      {"TNLG:RPTMCNPRVS", "report", "Parafiscales Sumario / Provisiones Sumario",
       TNLG_RPTMCNPRVS},
      {"TNLG:RPTMCNTER", "report", "Centro de Costo Tercero Detallado", TNLG_RPTMCNTER},
      {"TNLG:RPTMCNTERSU", "report", "Tercero Sumario", TNLG_RPTMCNTERSU},
      {"TNLG:RPTMCNTSU", "report", "Centro de Costo Tercero Sumario", TNLG_RPTMCNTSU},
      {"TNLG:WINCLAMCN", "window", "Seleccion de Campos de Clasificacion", {}},
      {"KAPO:RPTMCNCTAEMPDPTO", "report", "Cuenta Depto Empleado", {}},
      {"TNLG:FRMQCL", "form", "Registro de Asignacion de Clasificacion", {}},
      {"KAPO:RPTMCNCLAPRVT", "report", "Clasificado provisiones totalizado", {}},
      {"TNLG:RPTMCNCLAAMA", "report", "Clasificado empleado y cuenta", {}},
      {"TNLG:RPTMCNCLAAMACTA", "report", "Clasificado por cuenta", {}},
      {"TNLG:RPTMCNCLAAMAR", "report", "Clasificado resumido", {}},
      {"TNLG:RPTMCNCLAAMARE", "report", "Clasificado resumido por empleado", {}},
      {"TNLG:RPTMCNCLAPRV", "report", "Clasificado provisiones", {}},
      {"TNLG:RPTMCNCLAPRVR", "report", "Clasificado provisiones resumido", {}},
      {"TNLG:RPTMCNCLAPRVS", "report", "Clasificado provisiones sumario", {}},
      {"TNLG:RPTMCNCLARST", "report", "Clasificado sumario", {}},
      {"TNLG:DISRMPTO", "resolver", "Descripcion del valor de rompimiento", {}},
      {"KAPO:RPTMCNTERSUCLA", "report", "Tercero sumario por comprobante",
       KAPO_RPTMCNTERSUCLA},
      {"TNLG:RPTMCNTSUUBIC", "report", "Tercero sumario por ubicacion", TNLG_RPTMCNTSUUBIC},
      {"KAPO:RPTMCNCCORES", "report", "Cuenta Ccosto Resumido", KAPO_RPTMCNCCORES},
  };
  // The reference stays valid until the program ends, so callers may keep it or pointers to its
  // entries; returning a local without static would leave them dangling.
  return list;
}

}  // namespace kapor
