// The module's exported procedures, in export order. Designs of reports not built yet follow
// the part that describes them, so they join the shared tests once they are built.
#include "registry/registry.hpp"

#include "frame/module.hpp"
#include "reports/account/account.hpp"
#include "reports/check/check.hpp"
#include "reports/classified/break_value.hpp"
#include "reports/classified/classified.hpp"
#include "reports/concept/concept.hpp"
#include "reports/costcentre/cost_centre.hpp"
#include "reports/provisions/provisions.hpp"
#include "reports/thirdparty/summaries.hpp"
#include "reports/thirdparty/third_party.hpp"
#include "selection/frmqcl.hpp"
#include "selection/winclamcn.hpp"
#include "selection/wininfppmcn.hpp"
#include "selection/winmcn.hpp"

namespace kapor {

// Answers lookups by name and filtered listings over two tables: the exported procedures a
// Registry was constructed with, and the module's own reports, which every Registry shares. Name
// lookups go through entry(), which searches both; built() and exporting() walk the exported table
// alone. Results are pointers into those tables, not copies, so they last as long as the Registry
// or the static table behind them. registry() holds the one full instance, whose address
// registered() puts into the module's options.
const Procedure* Registry::find(std::string_view name) const {
  const RegistryEntry* e = entry(name);
  // The null test comes first because an unknown name has no entry whose procedure could be taken.
  return e ? &e->procedure : nullptr;
}

// Not stored per instance: a Registry built from a shorter list still finds these.
const std::vector<RegistryEntry>& Registry::own() const { return ownReports(); }

const RegistryEntry* Registry::entry(std::string_view name) const {
  // Exported entries are searched first, so they would win if one of the module's own reports had
  // the same name. The loop runs over pointers to the two tables, and the inner one binds by
  // reference: a copy in either place would make the returned address dangle. Names must match
  // exactly, case included.
  for (const auto* list : {&entries_, &ownReports()})
    for (const auto& e : *list)
      if (e.procedure.name == name) return &e;
  return nullptr;
}

// Tests the export flag alone, not whether a function is present. With registry()'s table it gives
// four entries, from TNLG:RPTMCNCCODET to KAPO:RPTMCNCCORES.
std::vector<const RegistryEntry*> Registry::exporting() const {
  std::vector<const RegistryEntry*> out;
  for (const auto& e : entries_)
    if (e.exports) out.push_back(&e);
  return out;
}

std::vector<const RegistryEntry*> Registry::built(Design design) const {
  std::vector<const RegistryEntry*> out;
  // All three tests are needed: the design picks the group, the kind keeps out windows, forms and
  // the rest when asked for Design::None, and the function must be present. KAPO:RPTMCNCUADRE is a
  // RecordView report too but is not in entries_, so built(Design::RecordView) gives six reports,
  // not seven.
  for (const auto& e : entries_)
    if (e.design == design && e.procedure.kind == "report" && e.procedure.run) out.push_back(&e);
  return out;
}

// Kept apart from the exported table so that the listings in export order stay at the 36
// procedures, while find() still reaches these by name.
const std::vector<RegistryEntry>& ownReports() {
  static const std::vector<RegistryEntry> own = {
      {{"KAPO:RPTMCNCUADRE", "report", "Cuadre del Periodo", KAPO_RPTMCNCUADRE},
       Design::RecordView},
  };
  return own;
}

// One shared instance, built on the first call. It must outlive each module whose options point to
// it, which is why it is static.
const Registry& registry() {
  using D = Design;
  // The inner braces fill the Procedure; design and export flag follow by position, so an export
  // flag needs a design before it. Left out, they fall back to Design::None and false, as for
  // KAPOR:INIT. A report entered without its design would be found by name yet missing from
  // built() for RecordView and Sql.
  static const Registry r({
      {{"KAPOR:INIT", "start", "inicia el módulo", [](Module& m) { m.init(nullptr, nullptr); }}},
      {{"KAPOR:KILL", "stop", "detiene el módulo y sus módulos hermanos",
        [](Module& m) { m.kill(); }}},
      {{"TNLG:INFPPMCN", "report", "Provisiones/Parafiscales por Centro de Costo Sumario",
        TNLG_INFPPMCN},
       D::RecordView},
      {{"TNLG:WININFPPMCN", "window", "Informes de Provisiones/Parafiscales por Centro de Costo",
        selection::TNLG_WININFPPMCN}},
      {{"TNLG:INFPPMCNDET", "report", "Provisiones/Parafiscales por Centro de Costo Detallado",
        TNLG_INFPPMCNDET},
       D::RecordView},
      {{"TNLG:WINMCN", "window", "Informe del Movimiento Contable", selection::TNLG_WINMCN}},
      {{"TNLG:RPTMCN", "report", "Clasificado por el Usuario", TNLG_RPTMCN}, D::RecordView},
      {{"TNLG:RPTMCNCCO", "report", "Centro de Costo Sumario", TNLG_RPTMCNCCO}, D::RecordView},
      {{"TNLG:RPTMCNCCODET", "report", "Centro de Costo Detallado", TNLG_RPTMCNCCODET},
       D::Sql,
       true},
      {{"TNLG:RPTMCNCPT", "report", "Centro de Costo Concepto Detallado", TNLG_RPTMCNCPT},
       D::RecordView},
      {{"TNLG:RPTMCNCPTCTA", "report", "Concepto Cuenta Detallado", TNLG_RPTMCNCPTCTA}, D::Sql},
      {{"TNLG:RPTMCNCPTD", "report", "Concepto Detallado", TNLG_RPTMCNCPTD}, D::Sql},
      {{"TNLG:RPTMCNCPTS", "report", "Concepto Sumario", TNLG_RPTMCNCPTS}, D::RecordView},
      {{"KAPO:RPTMCNCTADET", "report", "Cuenta Detallado", KAPO_RPTMCNCTADET}, D::Sql},
      {{"KAPO:RPTMCNCTASUM", "report", "Cuenta Sumario", KAPO_RPTMCNCTASUM}, D::Sql, true},
      {{"TNLG:RPTMCNPRVD", "report", "Parafiscales Detallado / Provisiones Detallado",
        TNLG_RPTMCNPRVD},
       D::Sql},
      {{"TNLG:RPTMCNPRVS", "report", "Parafiscales Sumario / Provisiones Sumario",
        TNLG_RPTMCNPRVS},
       D::Sql},
      {{"TNLG:RPTMCNTER", "report", "Centro de Costo Tercero Detallado", TNLG_RPTMCNTER}, D::Sql},
      {{"TNLG:RPTMCNTERSU", "report", "Tercero Sumario", TNLG_RPTMCNTERSU}, D::Sql},
      {{"TNLG:RPTMCNTSU", "report", "Centro de Costo Tercero Sumario", TNLG_RPTMCNTSU}, D::Sql},
      {{"TNLG:WINCLAMCN", "window", "Seleccion de Campos de Clasificacion",
        selection::TNLG_WINCLAMCN}},
      {{"KAPO:RPTMCNCTAEMPDPTO", "report", "Cuenta Depto Empleado", KAPO_RPTMCNCTAEMPDPTO}, D::Sql},
      {{"TNLG:FRMQCL", "form", "Registro de Asignacion de Clasificacion",
        selection::TNLG_FRMQCL}},
      {{"KAPO:RPTMCNCLAPRVT", "report", "Clasificado provisiones totalizado", KAPO_RPTMCNCLAPRVT}, D::Sql},
      {{"TNLG:RPTMCNCLAAMA", "report", "Clasificado empleado y cuenta", TNLG_RPTMCNCLAAMA}, D::Sql},
      {{"TNLG:RPTMCNCLAAMACTA", "report", "Clasificado por cuenta", TNLG_RPTMCNCLAAMACTA}, D::Sql},
      {{"TNLG:RPTMCNCLAAMAR", "report", "Clasificado resumido", TNLG_RPTMCNCLAAMAR}, D::Sql},
      {{"TNLG:RPTMCNCLAAMARE", "report", "Clasificado resumido por empleado", TNLG_RPTMCNCLAAMARE}, D::Sql},
      {{"TNLG:RPTMCNCLAPRV", "report", "Clasificado provisiones", TNLG_RPTMCNCLAPRV}, D::Sql},
      {{"TNLG:RPTMCNCLAPRVR", "report", "Clasificado provisiones resumido", TNLG_RPTMCNCLAPRVR}, D::Sql},
      {{"TNLG:RPTMCNCLAPRVS", "report", "Clasificado provisiones sumario", TNLG_RPTMCNCLAPRVS}, D::Sql},
      {{"TNLG:RPTMCNCLARST", "report", "Clasificado sumario", TNLG_RPTMCNCLARST}, D::Sql},
      {{"TNLG:DISRMPTO", "resolver", "Descripcion del valor de rompimiento", TNLG_DISRMPTO}},
      {{"KAPO:RPTMCNTERSUCLA", "report", "Tercero sumario por comprobante", KAPO_RPTMCNTERSUCLA},
       D::Sql},
      {{"TNLG:RPTMCNTSUUBIC", "report", "Tercero sumario por ubicacion", TNLG_RPTMCNTSUUBIC},
       D::Sql,
       true},
      {{"KAPO:RPTMCNCCORES", "report", "Cuenta Ccosto Resumido", KAPO_RPTMCNCCORES}, D::Sql,
       true},
  });
  return r;
}

}  // namespace kapor
