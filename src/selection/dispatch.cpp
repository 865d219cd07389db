/*
 * Checks the report selection held in the module and runs the procedure that its report type
 * names. acceptSelection is the full path: checkSelection verifies and normalises the selection, a
 * problem is shown and ends the request, and otherwise dispatchReportType looks up the type and
 * calls its procedure. Calling dispatchReportType directly skips those checks. The steps share
 * m.sel: the check may rewrite its year, months and payroll period in place, and the dispatcher
 * may set FILTRADO before the call, so the report works from the adjusted values rather than those
 * typed.
 */
#include "selection/dispatch.hpp"

#include <string>

#include "base/text.hpp"
#include "data/database.hpp"
#include "data/record.hpp"
#include "data/schema.hpp"
#include "expr/view.hpp"
#include "frame/default_expressions.hpp"

namespace kapor::selection {

// Parafiscales and Provisiones share one procedure for the summary and another for the detail, so
// a procedure name does not identify a type; the entry text does.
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
  // The match is exact, letter case included. The pointer leads into the static list, so it stays
  // valid after the call.
  const std::string wanted = clip(std::string(entry));
  for (const auto& t : mcnReportTypes())
    if (wanted == t.entry) return &t;
  return nullptr;
}

namespace {

// Has to equal its entry in mcnReportTypes letter for letter: checkSelection compares INF_MCN with
// it to decide whether the expressions are checked.
const char* const kUserClassified = "Clasificado por el Usuario";

// The first row of a table matching `where`, in key order, into `r`.
bool fetchFirst(data::Database& db, data::Record& r, const std::string& where,
                const std::vector<data::Param>& params) {
  std::string order;
  // Ordering by the key columns makes "first" repeatable when several rows match. The record is
  // loaded only when a row is found.
  for (const auto& f : r.def().key) order += (order.empty() ? "" : ",") + f;
  auto c = data::readTable(db, r.def(), where, params, order);
  if (!c->next()) return false;
  data::loadRecord(*c, r);
  return true;
}

// Months are typed as "3" or "03": both name the same period.
std::vector<std::string> monthForms(const std::string& month) {
  std::string m = trim(month);
  std::vector<std::string> forms{m};
  // The two-character limit keeps stoi in range; other text keeps its single form. "3" gives "3"
  // and "03", "03" gives "03" and "3", and "12" gives only itself. The typed form stays first, so
  // lookups try it before the alternative.
  bool digits = !m.empty() && m.size() <= 2;
  for (char ch : m) digits = digits && ch >= '0' && ch <= '9';
  if (digits) {
    std::string n = std::to_string(std::stoi(m));
    std::string two = n.size() == 1 ? "0" + n : n;
    for (const auto& f : {n, two})
      if (f != m) forms.push_back(f);
  }
  return forms;
}

// "3" becomes "03"; "12", letters and blank text come back merely trimmed.
std::string twoDigits(const std::string& v) {
  std::string t = trim(v);
  return t.size() == 1 && t[0] >= '0' && t[0] <= '9' ? "0" + t : t;
}

// The payroll month and period as the reports compare them with the postings: as the payroll
// period table holds them, else in two digits ("3" is stored "03"), as the accounting month.
void storedPayrollPeriod(Module& m, GlobalSelection& s) {
  // A blank month or period is left as it is, for checkSelection to list among the blank fields.
  if (clip(s.MES).empty() || clip(s.PRD).empty()) return;
  data::Record cpr(data::table("CPR"));
  // Month "3" with period "1" is tried as 3/1, 3/01, 03/1 and 03/01; the first combination with a
  // row decides how both are written.
  for (const auto& month : monthForms(s.MES))
    for (const auto& period : monthForms(s.PRD))
      if (fetchFirst(m.db(), cpr, "ANO = ? AND MES = ? AND PERIODO = ?",
                     {clip(s.ANO), month, period})) {
        s.MES = fitChars(cpr.text("MES"), 2);
        s.PRD = fitChars(cpr.text("PERIODO"), 2);
        return;
      }
  s.MES = twoDigits(s.MES);
  s.PRD = twoDigits(s.PRD);
}

SelectionProblem expressionProblem(const char* what, const char* focus, const expr::ExprError& e) {
  SelectionProblem p{SelectionProblem::Kind::BadExpression, {}, "Revise", focus, {}, false};
  // The description keeps lines of its own so that its caret stays under the position.
  p.message = std::string("Expresión de ") + what + " no válida:\n" + e.describe();
  return p;
}

}  // namespace

std::optional<SelectionProblem> checkExpressions(const GlobalSelection& s) {
  const data::TableDef& mcnDef = data::table("MCN");
  // Never loaded with a row: it gives the scope the MCN fields so that the expressions can be
  // compiled, and the compiled results are discarded. The checks run filter, order, break, and the
  // first invalid one is returned, so a later error shows up only after the earlier one is
  // corrected.
  data::Record mcn(mcnDef);
  expr::Scope scope;
  scope.addRecord("MCN", &mcn);
  bindSelection(scope, s);
  try {
    if (!clip(s.FILTRO).empty()) (void)expr::compile(clip(s.FILTRO), scope);
  } catch (const expr::ExprError& e) {
    return expressionProblem("filtro (GLO:FILTRO)", "?glo:filtro", e);
  }
  try {
    // The order is checked against the table definition alone, without the scope, so the names
    // bound from the selection play no part here.
    if (!clip(s.ORDEN).empty()) expr::checkOrder(clip(s.ORDEN), mcnDef);
  } catch (const expr::ExprError& e) {
    return expressionProblem("orden (GLO:ORDEN)", "?GLO:ORDEN", e);
  }
  try {
    if (!clip(s.RPMTO).empty()) (void)expr::compile(clip(s.RPMTO), scope);
  } catch (const expr::ExprError& e) {
    return expressionProblem("rompimiento (GLO:RPMTO)", "?GLO:RPMTO", e);
  }
  return std::nullopt;
}

std::optional<SelectionProblem> checkSelection(Module& m) {
  GlobalSelection& s = m.sel;
  // The period must exist for the user's company; another company's period does not count.
  data::Record cpc(data::table("CPC"));
  bool period = false;
  for (const auto& month : monthForms(s.MES_M)) {
    // A blank year or month ends the search without a query; monthForms returns one empty form for
    // a blank month.
    if (clip(s.ANO_A).empty() || month.empty()) break;
    if (fetchFirst(m.db(), cpc, "COMPANIA = ? AND ANO = ? AND MES = ?",
                   {clip(s.CIAUSR), clip(s.ANO_A), month})) {
      period = true;
      // The reports compare the month as the period control holds it ("06", not "6").
      s.MES_M = cpc.text("MES");
      break;
    }
  }
  SelectionProblem p{SelectionProblem::Kind::Incomplete,
                     "Diligencie Campos de Pantalla",
                     "Revise",
                     "?GLO:NOMINA",
                     {},
                     false};
  if (!period) {
    // Has to be computed before the year is cleared, or it would always be false. Clearing puts
    // GLO:ANO_A into the blank list below, so a missing period is returned as Incomplete even when
    // the user filled every field.
    p.noPeriod = !clip(s.ANO_A).empty() && !clip(s.MES_M).empty();
    s.ANO_A.clear();
  }
  if (s.NOMINA) storedPayrollPeriod(m, s);

  std::vector<std::pair<const char*, const std::string*>> required = {{"GLO:ANO_A", &s.ANO_A},
                                                                      {"GLO:MES_M", &s.MES_M},
                                                                      {"GLO:CMP_D", &s.CMP_D},
                                                                      {"GLO:CMP_H", &s.CMP_H}};
  if (s.NOMINA)
    required.insert(required.end(), {{"GLO:TIPO_NOM", &s.TIPO_NOM},
                                     {"GLO:CLASE_NOM", &s.CLASE_NOM},
                                     {"GLO:ANO", &s.ANO},
                                     {"GLO:MES", &s.MES},
                                     {"GLO:PRD", &s.PRD}});
  for (const auto& [name, value] : required)
    if (clip(*value).empty()) p.blank.push_back(name);
  if (!p.blank.empty()) return p;

  // Vouchers compare as the texts they are, as the statements compare them.
  if (clip(s.CMP_D) > clip(s.CMP_H)) {
    return SelectionProblem{SelectionProblem::Kind::ReversedRange,
                            "El comprobante inicial " + clip(s.CMP_D) + " es mayor que el final " +
                                clip(s.CMP_H) + ": el rango no tiene comprobantes",
                            "Revise",
                            "?glo:cmp_d",
                            {},
                            false};
  }
  if (clip(s.INF_MCN) == kUserClassified) return checkExpressions(s);
  return std::nullopt;
}

Dispatch acceptSelection(Module& m, const std::function<void(std::string_view)>& call,
                         std::optional<SelectionProblem>* problem) {
  std::optional<SelectionProblem> p = checkSelection(m);
  // Written on success too, as an empty optional, so a problem from an earlier attempt does not
  // linger with the caller.
  if (problem) *problem = p;
  if (p) {
    m.ui().message(p->message, p->caption, Icon::Exclamation, static_cast<int>(Button::Ok));
    return Dispatch::Refused;
  }
  return dispatchReportType(m, call);
}

Dispatch dispatchReportType(Module& m, const std::function<void(std::string_view)>& call) {
  const std::string type = clip(m.sel.INF_MCN);
  const ReportType* chosen = findReportType(type);
  if (!chosen) return Dispatch::UnknownType;
  const Procedure* p = m.findProcedure(chosen->procedure);
  // Tested before FILTRADO and TREG are touched, so both keep their values when the procedure
  // cannot run.
  if (!p || !p->run) {
    m.ui().message("El informe \"" + type + "\" (" + chosen->procedure +
                       ") no está disponible en esta versión",
                   "Informe", Icon::Information, static_cast<int>(Button::Ok));
    return Dispatch::NotBuilt;
  }
  if (type == "Concepto Detallado") {
    // Start from no condition: the previous report may have left its own text here. A
    // condition longer than the report's buffer is refused by the report, never cut.
    std::string filtrado;
    m.sel.FILTRADO.clear();
    // When the service returns false, FILTRADO stays empty and the report still runs; the earlier
    // text is not restored.
    if (m.suite().TRIVU_WINCLA("MCN", filtrado)) m.sel.FILTRADO = filtrado;
  }
  // The name is a literal from the static list, not part of the selection, so it stays valid even
  // if the called procedure changes INF_MCN.
  if (call) {
    call(chosen->procedure);
  } else {
    m.call(chosen->procedure);
  }
  m.sel.TREG = 0;
  return Dispatch::Ran;
}

}  // namespace kapor::selection
