#pragma once
// The reports that stand on the classification: they describe each movement's break value
// through the resolver of break_value.hpp.
#include "frame/module.hpp"

namespace kapor {

// "Cuenta Depto Empleado": per account, department and employee, with the summary of the pay
// per account and department.
void KAPO_RPTMCNCTAEMPDPTO(Module& m);

}  // namespace kapor
