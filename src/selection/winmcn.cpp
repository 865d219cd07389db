/*
 * Runs the selection window for the accounting movement report: it lays out the controls, fills
 * the shared selection, checks what is typed and hands the accepted choices to the report
 * dispatch. The window's control names are the thread between the parts, since the event handlers,
 * the show and enable calls and the focus calls all find a control by its name string. Typed
 * fields and their "..." buttons go through the same four check methods, which either find a row
 * or open a lookup. The report type and the payroll flag decide which fields show and which
 * expressions load, so both are set before the methods that read them. After an accepted selection
 * the choices are written back to the INI file.
 */
#include "selection/winmcn.hpp"

#include <tuple>

#include "base/ini.hpp"
#include "base/text.hpp"
#include "data/database.hpp"

namespace kapor::selection {

namespace {

// Shown and hidden as one group by showPayroll, lookup buttons included. A name here must match
// the one given in the constructor.
const char* const kPayrollFields[] = {"?GLO:TIPO_NOM", "?GLO:CLASE_NOM", "?CallLookup:2",
                                      "?GLO:ANO",      "?GLO:MES",       "?GLO:PRD",
                                      "?CallLookup:3"};
// Visible only for the type named by kUserClassified, and open to typing only while "?LOC:INI" is
// checked.
const char* const kExpressionFields[] = {"?glo:filtro", "?GLO:ORDEN", "?GLO:RPMTO"};
const char* const kUserClassified = "Clasificado por el Usuario";

// Joins the entries with a bar between them and none at the ends, so types A, B and C give
// "A|B|C".
std::string typeList() {
  std::string s;
  for (const auto& t : mcnReportTypes()) s += (s.empty() ? "" : "|") + std::string(t.entry);
  return s;
}

// The first row of a table matching `where`, in key order, into `r`.
bool fetchFirst(data::Database& db, data::Record& r, const std::string& where,
                const std::vector<data::Param>& params) {
  // Ordering by the whole key makes "first" the same row on each call when several rows match.
  std::string order;
  for (const auto& f : r.def().key) order += (order.empty() ? "" : ",") + f;
  auto c = data::readTable(db, r.def(), where, params, order);
  // On no match the record is left as it came, so the callers can go on to use it as the starting
  // position of a lookup.
  if (!c->next()) return false;
  data::loadRecord(*c, r);
  return true;
}

}  // namespace

// Builds the controls in the order they are added; sameLine keeps one beside its predecessor. The
// variable strings tie a control to a global or, for "LOC:INI", to a value local to the window. A
// reference returned by add is used only before the next add.
WinMcn::WinMcn(Module& m) : WindowModel(m, "Tnlg:winMCN", "Informe del Movimiento Contable") {
  using K = ControlKind;
  setTab("Parametros");
  auto entry = [](std::string name, std::string prompt, std::string var, int width,
                  bool sameLine = false) {
    Control c;
    c.kind = K::Entry;
    c.name = std::move(name);
    c.prompt = std::move(prompt);
    c.variable = std::move(var);
    c.width = width;
    c.sameLine = sameLine;
    return c;
  };
  auto button = [](std::string name, std::string text) {
    Control c;
    c.kind = K::Button;
    c.name = std::move(name);
    c.prompt = std::move(text);
    c.sameLine = true;
    return c;
  };
  auto check = [](std::string name, std::string text, std::string var) {
    Control c;
    c.kind = K::Check;
    c.name = std::move(name);
    c.prompt = std::move(text);
    c.variable = std::move(var);
    return c;
  };

  Control& nomina = add(check("?GLO:NOMINA", "  Informes Por Nomina ?", "GLO:NOMINA"));
  nomina.tip = "Informes Por Nomina";
  add(entry("?GLO:TIPO_NOM", "Nómina :", "GLO:TIPO_NOM", 2));
  add(entry("?GLO:CLASE_NOM", "", "GLO:CLASE_NOM", 2, true));
  add(button("?CallLookup:2", "..."));
  add(entry("?GLO:ANO", "Periodo de Nomina :", "GLO:ANO", 4));
  add(entry("?GLO:MES", "", "GLO:MES", 2, true));
  add(entry("?GLO:PRD", "", "GLO:PRD", 2, true));
  add(button("?CallLookup:3", "..."));
  add(entry("?glo:ano_a", "Periodo Contable :", "GLO:ANO_A", 4));
  add(entry("?glo:mes_m", "", "GLO:MES_M", 2, true));
  add(button("?CallLookup", "..."));
  Control desde;
  desde.kind = K::Text;
  desde.name = "?String:Desde";
  desde.prompt = "Desde";
  add(desde);
  // Starts as a copy of the first label, so the kind carries over and only name, text and line
  // placement change.
  Control hasta = desde;
  hasta.name = "?String:Hasta";
  hasta.prompt = "Hasta";
  hasta.sameLine = true;
  add(hasta);
  add(entry("?glo:cmp_d", "Comprobante :", "GLO:CMP_D", 6)).tip = "Comprobante";
  add(button("?CallLookup:4", "..."));
  add(entry("?glo:cmp_h", "", "GLO:CMP_H", 6, true));
  add(button("?CallLookup:5", "..."));
  Control& dia = add(entry("?glo:diafiltro", "Dia Filtro ", "GLO:DIAFILTRO", 2));
  dia.tip = "Dia Filtro ";
  dia.digits = true;
  add(check("?GLO:SALTO", "Salto de Pagina por Rompimiento ?", "GLO:SALTO"));
  add(check("?GLO:CCOB", "Incluye CCosto en Blanco ?", "GLO:CCOB"));
  Control list;
  list.kind = K::DropList;
  list.name = "?GLO:INF_MCN";
  list.prompt = "Tipo de Informe :";
  list.variable = "GLO:INF_MCN";
  list.tip = "Tipo de Informe";
  list.width = 35;
  add(list);
  add(check("?LOC:INI", "Actualizar .InI ?", "LOC:INI")).tip = "Actualizar InI";
  add(entry("?glo:filtro", "Filtro :", "GLO:FILTRO", 255)).tip =
      "Se cea en Orvenclf.ini [MCN],FILTRO";
  add(entry("?GLO:ORDEN", "Orden :", "GLO:ORDEN", 255)).tip = "Se cea en Orvenclf.ini [MCN],ORDEN";
  add(entry("?GLO:RPMTO", "Rompimiento :", "GLO:RPMTO", 255)).tip =
      "Se cea en Orvenclf.ini [MCN],RMPTO";
  Control file;
  file.kind = K::Text;
  file.name = "?GLO:FILE";
  file.variable = "GLO:FILE";
  file.width = 60;
  add(file);
  // Copies the control above after it was added, so name, variable, width and line placement must
  // each be replaced.
  Control treg = file;
  treg.name = "?GLO:TREG";
  treg.variable = "GLO:TREG";
  treg.width = 3;
  treg.sameLine = true;
  add(treg);
  Control ok;
  ok.kind = K::Button;
  ok.name = "?OkButton";
  ok.prompt = "Aceptar";
  add(ok);
  add(button("?Cancel", "Cancelar"));
}

void WinMcn::init() {
  Module& m = module();
  // The setting's id is the fixed prefix followed by the current voucher, so the day filter can be
  // on for one voucher and off for another. With no stored row the fallback is empty and the
  // filter stays hidden; "S", "s" or "Si" turns it on.
  std::string v = m.suite().LEERVSV("Kapo:DiaFiltro" + clip(m.sel.COMPROBANTE), "Alfanumerica",
                                    "Filtra para Un comprobante por Dia Dato = S", "");
  dayFilter_ = !v.empty() && upper(v.substr(0, 1)) == "S";
  show("?glo:diafiltro", dayFilter_);
  applyControlSecurity({"?GLO:TIPO_NOM", "?GLO:CLASE_NOM", "?CallLookup:2", "?GLO:ANO",
                        "?GLO:MES", "?GLO:PRD", "?CallLookup:3", "?glo:ano_a", "?glo:mes_m",
                        "?CallLookup", "?glo:cmp_d", "?CallLookup:4", "?glo:cmp_h",
                        "?CallLookup:5", "?glo:diafiltro", "?glo:filtro", "?GLO:ORDEN",
                        "?GLO:RPMTO", "?OkButton", "?Cancel"});
}

// Resets the choices each time the window asks. The order counts: the payroll flag, "LOC:INI" and
// the report type are set first because showIniFields, loadExpressions and showPayroll read them.
void WinMcn::ask() {
  Module& m = module();
  m.sel.NOMINA = 0;
  local("LOC:INI") = 0;
  Control& list = mut("?GLO:INF_MCN");
  list.items.clear();
  for (const auto& t : mcnReportTypes()) list.items.push_back(t.entry);
  m.sel.INF_MCN = kDefaultType;
  showIniFields();
  loadExpressions();
  showPayroll();
}

void WinMcn::showPayroll() {
  for (const char* n : kPayrollFields) show(n, module().sel.NOMINA != 0);
}

// The two conditions are separate: the report type decides whether the expression fields show, and
// the checkbox whether they can be edited.
void WinMcn::showIniFields() {
  bool on = clip(module().sel.INF_MCN) == kUserClassified;
  show("?LOC:INI", on);
  for (const char* n : kExpressionFields) {
    show(n, on);
    enable(n, local("LOC:INI") != 0);
  }
}

// Reads the expression set for the current payroll flag from the INI file and puts it into the
// globals, replacing what they held. Called when the window asks and again when the payroll flag
// changes.
void WinMcn::loadExpressions() {
  GlobalSelection& s = module().sel;
  IniFile ini(mcnIniPath(s));
  Expressions e = iniExpressions(ini, s.NOMINA != 0);
  const Expressions d = defaultExpressions(s.NOMINA != 0);
  // An entry the global cannot hold whole (too long, not UTF-8) is refused, never cut: the
  // default stands in for it and the user is told.
  const std::tuple<const char*, const char*, const std::string*, const std::string*> entries[] = {
      {"FILTRO", "GLO:FILTRO", &e.filtro, &d.filtro},
      {"ORDEN", "GLO:ORDEN", &e.orden, &d.orden},
      {"RPMTO", "GLO:RPMTO", &e.rpmto, &d.rpmto}};
  // The try sits inside the loop so that one refused entry falls back alone: if ORDEN is refused,
  // FILTRO and RPMTO still come from the file.
  for (const auto& [key, global, value, fallback] : entries) {
    try {
      module().globals.set(global, *value, false);
    } catch (const GlobalError& err) {
      module().globals.set(global, *fallback, false);
      module().ui().message(std::string("No se usa ") + key + " de [" + kIniSection + "] en " +
                                ini.path() + ": " + err.what() + ". Queda el valor por omisión.",
                            "Revise", Icon::Exclamation, static_cast<int>(Button::Ok));
    }
  }
  // The list of types always stays the built-in one, whatever the file holds.
  (void)ini.get(kIniSection, "FROMINF", typeList());
  // Kept only for iniDefault() to report; INF_MCN is not touched here.
  iniDefault_ = ini.get(kIniSection, "DEFAULT", kDefaultType);
}

// Handles a value typed into a field. False for fromButton makes the check search the table first
// and open the lookup only when that search fails. Only the first field of each group is checked;
// month, period and class are filled from the row found.
void WinMcn::onAccepted(const std::string& name) {
  if (name == "?GLO:TIPO_NOM") payrollType(false);
  else if (name == "?GLO:ANO") payrollPeriod(false);
  else if (name == "?glo:ano_a") accountingPeriod(false);
  else if (name == "?glo:cmp_d") voucher("?glo:cmp_d", false, true);
  else if (name == "?glo:cmp_h") voucher("?glo:cmp_h", false, false);
}

void WinMcn::onChanged(const std::string& name) {
  if (name == "?GLO:NOMINA") {
    showPayroll();
    // Payroll and non-payroll reports have different expressions, so the set is read again; text
    // typed in the three fields before the switch is replaced.
    loadExpressions();
  } else if (name == "?GLO:INF_MCN") {
    showIniFields();
  } else if (name == "?LOC:INI") {
    for (const char* n : kExpressionFields) enable(n, local("LOC:INI") != 0);
  }
}

// Handles the buttons. True for fromButton skips the table search, so the lookup opens even when
// the field already holds a valid value or is empty.
void WinMcn::onPressed(const std::string& name) {
  if (name == "?CallLookup:2") payrollType(true);
  else if (name == "?CallLookup:3") payrollPeriod(true);
  else if (name == "?CallLookup") accountingPeriod(true);
  else if (name == "?CallLookup:4") voucher("?glo:cmp_d", true, true);
  else if (name == "?CallLookup:5") voucher("?glo:cmp_h", true, false);
  else if (name == "?OkButton") accept();
  else if (name == "?Cancel") close(kResponseCancelled);
}

// Each check below: a typed value must name a row; a missing one opens the lookup, and a
// lookup not completed sends the user back to the field.
void WinMcn::payrollType(bool fromButton) {
  Module& m = module();
  GlobalSelection& s = m.sel;
  // An empty field is accepted as it is when the user merely leaves it; only the button opens the
  // lookup on an empty one.
  if (!fromButton && clip(s.TIPO_NOM).empty()) return;
  data::Record nom(data::table("NOM"));
  // The search is by type alone, so where a type has several classes the first in key order is
  // taken and its class replaces the one on screen.
  bool found = !fromButton && fetchFirst(m.db(), nom, "TIPO_NOM = ?", {clip(s.TIPO_NOM)});
  if (!found) {
    // Gives the lookup the typed text to position itself on; the record is otherwise still blank.
    nom.setText("TIPO_NOM", s.TIPO_NOM);
    if (m.suite().NOM_SLCNOM(nom, lookupRequest()) != kResponseCompleted) {
      focus("?GLO:TIPO_NOM");
      return;
    }
  }
  // Reached by both paths, a row found or a row picked, so type and class come from the same row.
  s.TIPO_NOM = fitChars(nom.text("TIPO_NOM"), 4);
  s.CLASE_NOM = fitChars(nom.text("CLASE_NOM"), 4);
}

void WinMcn::payrollPeriod(bool fromButton) {
  Module& m = module();
  GlobalSelection& s = m.sel;
  if (!fromButton && clip(s.ANO).empty()) return;
  data::Record cpr(data::table("CPR"));
  // Only the year is searched. Month and period are then overwritten with those of the first row
  // of that year in key order.
  bool found = !fromButton && fetchFirst(m.db(), cpr, "ANO = ?", {clip(s.ANO)});
  if (!found) {
    cpr.setText("ANO", s.ANO);
    if (m.suite().NOM_SLCCPRN(cpr, lookupRequest()) != kResponseCompleted) {
      focus("?GLO:ANO");
      return;
    }
  }
  s.ANO = fitChars(cpr.text("ANO"), 4);
  s.MES = fitChars(cpr.text("MES"), 2);
  s.PRD = fitChars(cpr.text("PERIODO"), 2);
}

void WinMcn::accountingPeriod(bool fromButton) {
  Module& m = module();
  GlobalSelection& s = m.sel;
  if (!fromButton && clip(s.ANO_A).empty()) return;
  data::Record cpc(data::table("CPC"));
  // The company is part of the search, so a year that exists only for another company counts as
  // missing and opens the lookup.
  bool found = !fromButton && fetchFirst(m.db(), cpc, "COMPANIA = ? AND ANO = ?",
                                         {clip(s.CIAUSR), clip(s.ANO_A)});
  if (!found) {
    cpc.setText("COMPANIA", s.CIAUSR);
    cpc.setText("ANO", s.ANO_A);
    if (m.suite().CO2_BRWCPC(cpc, lookupRequest()) != kResponseCompleted) {
      focus("?glo:ano_a");
      return;
    }
  }
  s.ANO_A = fitChars(cpc.text("ANO"), 4);
  s.MES_M = fitChars(cpc.text("MES"), 2);
}

// Serves both ends of the voucher range. copyToLast selects the first voucher as the field to
// check and also makes the last one follow it; control is only where the focus returns when the
// lookup is not completed.
void WinMcn::voucher(const std::string& control, bool fromButton, bool copyToLast) {
  Module& m = module();
  GlobalSelection& s = m.sel;
  std::string& field = copyToLast ? s.CMP_D : s.CMP_H;
  if (!fromButton && clip(field).empty()) return;
  data::Record cbt(data::table("CBT"));
  bool found = !fromButton && fetchFirst(m.db(), cbt, "COMPANIA = ? AND COMPROBANTE = ?",
                                         {clip(s.CIAUSR), clip(field)});
  if (!found) {
    cbt.setText("COMPANIA", s.CIAUSR);
    cbt.setText("COMPROBANTE", field);
    // The lookup lists the vouchers of the period chosen, when it is.
    cbt.setText("ANO", s.ANO_A);
    const std::string month = trim(s.MES_M);
    // A one-digit month gets its leading zero, so "3" becomes "03"; "12" and an empty month pass
    // unchanged.
    cbt.setText("MES", month.size() == 1 ? "0" + month : month);
    if (m.suite().QORBC_BRWCBT(cbt, lookupRequest()) != kResponseCompleted) {
      focus(control);
      return;
    }
    field = fitChars(cbt.text("COMPROBANTE"), 6);
  }
  // Setting the first voucher collapses the range to that one, so a wider range needs the last
  // voucher entered afterwards. An empty first voucher, or a lookup not completed, returns earlier
  // and leaves the last one alone.
  if (copyToLast) s.CMP_H = s.CMP_D;
}

// Clears lastRun_ first, so a refused or idle attempt never reports the procedure of an earlier
// one.
void WinMcn::accept() {
  lastRun_.clear();
  const ReportType* chosen = findReportType(module().sel.INF_MCN);
  std::optional<SelectionProblem> problem;
  const Dispatch d = acceptSelection(
      module(), [this](std::string_view p) { callChild(p); }, &problem);
  if (d == Dispatch::Refused) {
    // Nothing ran and nothing is kept: a bad expression never reaches the INI.
    focus(problem->focus);
    return;
  }
  // The chosen type is read only when a report ran. Any other result that is not a refusal leaves
  // lastRun_ empty but still goes on to write the INI.
  if (d == Dispatch::Ran) lastRun_ = chosen->procedure;
  writeIni();
}

// Keeps the type list and the chosen type on each accepted selection; the three expressions are
// set only when the checkbox is on. Opening the file is inside the try too, so a failure to read
// it is reported like a failure to save, and the window carries on.
void WinMcn::writeIni() {
  Module& m = module();
  const std::string path = mcnIniPath(m.sel);
  try {
    IniFile ini(path);
    ini.set(kIniSection, "FROMINF", typeList());
    ini.set(kIniSection, "DEFAULT", clip(m.sel.INF_MCN));
    if (local("LOC:INI")) {
      ini.set(kIniSection, "FILTRO", clip(m.sel.FILTRO));
      ini.set(kIniSection, "ORDEN", clip(m.sel.ORDEN));
      ini.set(kIniSection, "RPMTO", clip(m.sel.RPMTO));
    }
    ini.save();
  } catch (const std::exception& e) {
    // The choices could not be kept: say so rather than lose them silently.
    m.ui().message(std::string("No se pudo guardar ") + path + ": " + e.what(), "Revise",
                   Icon::Exclamation, static_cast<int>(Button::Ok));
  }
}

void TNLG_WINMCN(Module& m) {
  WinMcn w(m);
  w.run();
}

}  // namespace kapor::selection
