#pragma once
// Named selections: what the main window holds (and, for "Clasificado", the classification
// window) kept under a name in the user's KAPOR.INI, so a month-end run can repeat it without
// anyone typing it again. Periods may be relative to the run's date.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/ini.hpp"
#include "base/picture.hpp"
#include "frame/module.hpp"

namespace kapor::selection {

// A selection or period that cannot be used: unknown words, a period missing from CPC, a
// classification the window does not offer.
class SelectionError : public Error {
 public:
  using Error::Error;
};

struct YearMonth {
  int year = 0, month = 0;  // month 1..12
  friend bool operator==(const YearMonth&, const YearMonth&) = default;
};
// "2026-03".
std::string formatYearMonth(const YearMonth& p);
// "2026-03" or "2026-3"; nullopt for anything else.
std::optional<YearMonth> parseYearMonth(std::string_view text);
// `p` moved by `months` (negative goes back; January minus one is December of the year before).
YearMonth addMonths(YearMonth p, int months);

// The relative periods a selection may name.
inline constexpr std::string_view kMesActual = "mes actual";
inline constexpr std::string_view kMesAnterior = "mes anterior";
inline constexpr std::string_view kMismoMesAnoAnterior = "mismo mes del año anterior";

// Resolves a selection's period. `text` is "YYYY-MM" or one of the relative periods (case and
// surrounding blanks ignored). Relative periods count from the month of `runDate`; when the
// pack fixes its own month (`packPeriod`), "mes actual" and "mes anterior" are that month.
// "mismo mes del año anterior" is a year before `comparedMonth`, else before the pack's month,
// else before the run's month. Throws SelectionError naming the text when it is neither.
YearMonth resolvePeriod(std::string_view text, const Date& runDate,
                        const std::optional<YearMonth>& packPeriod = std::nullopt,
                        const std::optional<YearMonth>& comparedMonth = std::nullopt);
// True for "mismo mes del año anterior": the one period that looks at another month.
bool isComparisonPeriod(std::string_view text);

// Throws SelectionError naming the period and the company when CPC has no such row.
void requireOpenPeriod(data::Database& db, std::string_view company, const YearMonth& p);

struct NamedSelection {
  std::string name;
  std::string type;      // a report type of the main window ("Centro de Costo Sumario")
  std::string period;    // "2026-03" or a relative period; empty = the pack's month
  std::string vouchers;  // "FROM-TO"
  std::string payroll;   // "TYPE/CLASS/YEAR/MONTH/PERIOD"; empty = by accounting period only
  bool blankCostCentres = false;  // GLO:CCOB
  bool pagePerGroup = false;      // GLO:SALTO
  // The user-classified report's expressions: GLO:FILTRO, GLO:ORDEN, GLO:RPMTO.
  std::string filter, order, breakField;
  // "Clasificado": the classification window's source, kind and ranges.
  std::string source, kind;
  std::vector<std::string> ranges;  // "CCosto=100..199", as parseRangeArgument reads them
  friend bool operator==(const NamedSelection&, const NamedSelection&) = default;
};

// The section a selection lives in: "[seleccion NAME]".
std::string selectionSection(std::string_view name);
// Writes the selection under its name (the file is saved); throws SelectionError for an empty
// name, BaseError when the file cannot be written.
void saveSelection(IniFile& ini, const NamedSelection& s);
// The names of the saved selections, in the file's order.
std::vector<std::string> selectionNames(const IniFile& ini);
// The selection saved under `name`; nullopt when there is none.
std::optional<NamedSelection> loadSelection(const IniFile& ini, std::string_view name);

// The selection as the main window's globals hold it now (type, period, vouchers, payroll,
// options, expressions, classification). The period is the absolute one the globals name.
NamedSelection captureSelection(const Module& m, std::string name);

// Puts the selection in the module's globals for the period `p`: what the main window's fields
// would hold before "Aceptar". For "Clasificado" with a source, also fills the classification
// queue with the saved ranges (applyRanges). Throws SelectionError for what cannot be applied,
// a blank voucher range included (the main window refuses it too).
void applySelection(Module& m, const NamedSelection& s, const YearMonth& p);

// Runs an applied selection: the main window's final check and dispatcher, or for "Clasificado"
// with a source the final check and the classification window's "Continuar con Informe",
// without a window. Returns false when the final check refused it (its message was shown), the
// report type is unknown or its procedure not built (nothing ran).
bool runSelection(Module& m, const NamedSelection& s);

}  // namespace kapor::selection
