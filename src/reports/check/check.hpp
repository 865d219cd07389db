#pragma once
// Reports of the module's own, outside the suite's 36 exported procedures.
#include <cstddef>
#include <optional>

namespace kapor {
class Module;

// What "Cuadre del Periodo" found: unbalanced vouchers, and the postings of each other
// section (a posting counts once per section, however many of its values are listed).
struct PeriodCheck {
  std::size_t vouchers = 0, unbalanced = 0;
  std::size_t references = 0, natures = 0, periods = 0, blanks = 0, decimals = 0;
  std::size_t findings() const {
    return unbalanced + references + natures + periods + blanks + decimals;
  }
};

// "Cuadre del Periodo" over the selection's accounting period (GLO:ANO_A, GLO:MES_M), its
// voucher range when one is given (GLO:CMP_D, GLO:CMP_H) and its payroll period with
// GLO:NOMINA = 1. What it found when the run completed; nothing when it was refused,
// cancelled or failed (the module's outcome says which).
std::optional<PeriodCheck> checkPeriod(Module& m);

// The procedure of the registry: the same run.
void KAPO_RPTMCNCUADRE(Module& m);

}  // namespace kapor
