#pragma once
// The report types of "Informe del Movimiento Contable", the main window's final check of a
// selection and the one dispatcher that runs a type: the main window's "Aceptar" and the
// command line's `kapor report` both go through them, so a report is checked and prepared the
// same way whoever asks for it.
#include <functional>
#include <optional>
#include <string>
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

// What the final check found wrong with a selection.
struct SelectionProblem {
  enum class Kind { Incomplete, ReversedRange, BadExpression } kind;
  std::string message, caption;  // what the user is told
  std::string focus;             // the control the window moves to
  // Incomplete: the globals left blank, in the window's order ("GLO:ANO_A", "GLO:CMP_D", ...),
  // and whether the accounting period had no row of the user's company in CPC.
  std::vector<std::string> blank;
  bool noPeriod = false;
};

// The final check of "Aceptar", before any report or device dialog: the accounting period must
// exist in CPC for the user's company (its month then takes the form CPC holds; a missing
// period blanks GLO:ANO_A, as the window does); the period, vouchers and, by payroll, the
// payroll fields must be filled; the voucher range must not run backwards; and for
// "Clasificado por el Usuario" the filter, order and break expressions must be valid.
std::optional<SelectionProblem> checkSelection(Module& m);

// The user-classified report's filter, order and break expressions (those not blank), checked
// against the movement fields and the selection's bound names. Nothing when all are valid.
std::optional<SelectionProblem> checkExpressions(const GlobalSelection& s);

enum class Dispatch {
  Ran,          // the type's procedure was called; its outcome is in the module
  UnknownType,  // GLO:INF_MCN names no type: nothing ran
  NotBuilt,     // the type's procedure is not built: the user was told, nothing ran
  Refused,      // the final check refused the selection: the user was told, nothing ran
};

// Runs the report type held in GLO:INF_MCN. "Concepto Detallado" first asks the
// classification service for the condition it leaves in GLO:FILTRADO. The procedure is called
// through `call` (the window passes its child call; empty = Module::call), and GLO:TREG is
// cleared after it returns.
Dispatch dispatchReportType(Module& m, const std::function<void(std::string_view)>& call = {});

// "Aceptar": checkSelection, whose message the user gets when it finds a problem (Refused, with
// the problem in `problem` when given), then dispatchReportType.
Dispatch acceptSelection(Module& m, const std::function<void(std::string_view)>& call = {},
                         std::optional<SelectionProblem>* problem = nullptr);

}  // namespace kapor::selection
