/*
 * Lets the user pick a posting source, a report kind and ranges per dimension, then builds the
 * classified statement and runs the report chosen for that source and kind. Opening resets the
 * selection to its defaults and fills the kinds and the dimension queue QCL from the source; a
 * change of source fills both again. The list edits one QCL entry at a time through a child
 * procedure, and the continue button hands over to continueClassification. That function works on
 * the module's globals alone, so startClassification followed by ranges in QCL reaches the same
 * report without a window.
 */
#include "selection/winclamcn.hpp"

#include "base/text.hpp"

namespace kapor::selection {

namespace {

// Empty pieces are dropped, so a drop list gets no blank entries: "A||B" gives A and B, and an
// empty text gives no items.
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

// Looks at the first character only, in either case: "Si" and "s" count as yes, an empty value as
// no.
bool saysYes(const std::string& v) { return !v.empty() && upper(v.substr(0, 1)) == "S"; }

// The self-assessment's "Empresa" dimension is offered when either variable says "S".
bool companiesOffered(Suite& s) {
  return saysYes(s.LEERVSV("Tnlg:GenEmpss", "Alfanumerica",
                           "Generacion de seguridad social empleados", "N")) ||
         saysYes(s.LEERVSV("Mcn:TipTercero", "Alfanumerica", "Tipo de Tercero", ""));
}

}  // namespace

WinClaMcn::WinClaMcn(Module& m)
    : WindowModel(m, "Tnlg:WinClaMCN", "Seleccion de Campos de Clasificacion") {
  setTab("Indicar Forma de Clasificacion");
  Control fuente;
  fuente.kind = ControlKind::DropList;
  fuente.name = "?GLO:FUENTE";
  fuente.prompt = "Fuente :";
  fuente.variable = "GLO:FUENTE";
  fuente.width = 20;
  fuente.items = classificationSources();
  add(fuente);
  // The copy inherits the drop-list kind and the width. The source's items are cleared because the
  // kinds depend on the source chosen; buildKinds fills them when the window opens.
  Control informe = fuente;
  informe.name = "?GLO:INFORME";
  informe.prompt = "Informe de :";
  informe.variable = "GLO:INFORME";
  informe.items.clear();
  add(informe);
  Control salto;
  salto.kind = ControlKind::Check;
  salto.name = "?GLO:SALTO";
  salto.prompt = "Salto de Pagina por Rompimiento ?";
  salto.variable = "GLO:SALTO";
  add(salto);
  Control list;
  list.kind = ControlKind::List;
  list.name = "?List";
  // Same order as the cells rows() returns; key column 1 is therefore the dimension's name, which
  // lets a script choose a row by it.
  list.columns = {{"Prioridad", 3}, {"Clasificacion", 20}, {"Desde", 20}, {"Hasta", 20}, {"", 40}};
  list.keyColumn = 1;
  list.activate = "?Button2";
  // std::stoi gets plain digits here: setValue turns a list's text into a row number before it
  // calls the setter.
  add(
      list, [this] { return std::to_string(selected_); },
      [this](const std::string& v) { selected_ = std::stoi(v); });
  auto button = [](const char* name, const char* text) {
    Control c;
    c.kind = ControlKind::Button;
    c.name = name;
    c.prompt = text;
    c.buttonRow = true;
    return c;
  };
  add(button("?Button2", "Indicar Clasificacion"));
  add(button("?Button3", "Continuar con Informe"));
  add(button("?Cancel", "Cancelar"));
}

// FUENTE has to be set before buildKinds and buildDimensions, since both read it.
void WinClaMcn::init() {
  applyControlSecurity({"?Button2", "?Button3", "?Cancel"});
  Module& m = module();
  m.QCL.clear();
  m.QRS.clear();
  m.sel.FUENTE = "Parafiscales";
  buildKinds();
  m.sel.INFORME = "Empleado Detallado";
  buildDimensions();
}

std::vector<std::vector<std::string>> WinClaMcn::rows(std::string_view list) const {
  std::vector<std::vector<std::string>> v;
  if (!iequals(list, "?List")) return v;
  for (const auto& e : module().QCL.entries)
    v.push_back({std::to_string(e.CNS), fitChars(e.CLASIFICA, 20), e.DESDE, e.HASTA,
                 fitChars(e.CAMPO, 40)});
  return v;
}

void WinClaMcn::buildKinds() {
  // The kind chosen stays, even when the new source does not offer it.
  mut("?GLO:INFORME").items = splitBars(reportKinds(module().sel.FUENTE));
}

void WinClaMcn::buildDimensions() {
  Module& m = module();
  fillDimensions(m.QCL, m.sel.FUENTE, m.sel.NOMINA != 0, companiesOffered(m.suite()));
  selected_ = m.QCL.empty() ? 0 : 1;
}

void WinClaMcn::onChanged(const std::string& name) {
  if (name == "?GLO:FUENTE") {
    buildKinds();
    buildDimensions();  // every range entered so far goes
  }
}

void WinClaMcn::onPressed(const std::string& name) {
  if (name == "?Button2")
    editRange();
  else if (name == "?Button3")
    continueReport();
  else if (name == "?Cancel")
    close(kResponseCancelled);
}

// Rows count from 1 and queue entries from 0, so row 3 makes entry 2 current before the child
// runs. If the sort then moves that entry to index 0, the selection becomes row 1. With no row
// selected nothing happens.
void WinClaMcn::editRange() {
  Module& m = module();
  if (selected_ < 1 || static_cast<std::size_t>(selected_) > m.QCL.size()) return;
  m.QCL.setCurrent(static_cast<std::size_t>(selected_ - 1));
  callChild("TNLG:FRMQCL");
  m.QCL.sort();
  // The list keeps the entry just edited selected, wherever the sort put it.
  selected_ = static_cast<int>(m.QCL.currentIndex()) + 1;
}

// The report goes through callChild rather than Module::call, so it receives this window's child
// request and the window's name is put back afterwards.
void WinClaMcn::continueReport() {
  lastReport_.clear();
  lastStatement_ = {};
  ClassificationRun run =
      continueClassification(module(), [this](std::string_view p) { callChild(p); });
  lastStatement_ = std::move(run.statement);
  lastReport_ = std::move(run.report);
}

void TNLG_WINCLAMCN(Module& m) {
  WinClaMcn w(m);
  w.run();
}

void startClassification(Module& m, std::string_view source, std::string_view kind) {
  m.QRS.clear();
  m.sel.FUENTE = std::string(source);
  m.sel.INFORME = std::string(kind);
  fillDimensions(m.QCL, m.sel.FUENTE, m.sel.NOMINA != 0, companiesOffered(m.suite()));
}

ClassificationRun continueClassification(Module& m,
                                         const std::function<void(std::string_view)>& call) {
  GlobalSelection& s = m.sel;
  ClassificationRun run;
  s.FILTRADO.clear();
  s.ORDEN.clear();
  // Only a notice: the statement is still built and the report still runs without any range.
  if (!m.QCL.anyUsed())
    m.ui().message("No Indico Clasificacion", "", Icon::Exclamation, static_cast<int>(Button::Ok));
  try {
    run.statement = buildClassificationStatement(s, m.QCL, m.suite());
  } catch (const StatementTooLong& e) {
    m.ui().message(e.what(), "Revise", Icon::Exclamation, static_cast<int>(Button::Ok));
    // The report name is still empty here, and FILTRADO and ORDEN were already emptied above.
    return run;
  }
  s.FILTRADO = run.statement.filtrado;
  s.ORDEN = run.statement.orden;
  s.SENTENCIA = run.statement.sentencia;

  run.report = classifiedReport(s.FUENTE, s.INFORME);
  if (!run.report.empty()) {
    // An unknown procedure is passed over silently, while a known one with no body gets a message.
    // In both cases run.report keeps the chosen name, so it tells what was dispatched, not what
    // ran.
    const Procedure* p = m.findProcedure(run.report);
    if (p && p->run) {
      if (call)
        call(run.report);
      else
        m.call(run.report);
    } else if (p) {
      m.ui().message(Module::notBuiltYet(*p), "Informe", Icon::Information,
                     static_cast<int>(Button::Ok));
    }
  }
  // Each run starts from nothing; the ranges stay for the next one.
  m.QRS.clear();
  s.ORDEN.clear();
  s.FILTRADO.clear();
  s.SENTENCIA.clear();
  return run;
}

}  // namespace kapor::selection
