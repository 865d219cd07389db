#pragma once
// The reports that stand on the classification: they describe each movement's break value
// through the resolver of break_value.hpp.
#include "frame/module.hpp"

namespace kapor {

// "Cuenta Depto Empleado": per account, department and employee, with the summary of the pay
// per account and department.
void KAPO_RPTMCNCTAEMPDPTO(Module& m);

// The classified reports the classification window calls, with the statement it left in
// GLO:SENTENCIA. Self-assessment postings: every posting, per employee, per account, per group.
void TNLG_RPTMCNCLAAMA(Module& m);
void TNLG_RPTMCNCLAAMARE(Module& m);
void TNLG_RPTMCNCLAAMACTA(Module& m);
void TNLG_RPTMCNCLAAMAR(Module& m);
// Provisions and parafiscal contributions: per employee and entity line, per employee (also
// with the identity document), and the totals per break value with the employees counted.
void TNLG_RPTMCNCLAPRV(Module& m);
void TNLG_RPTMCNCLAPRVR(Module& m);
void TNLG_RPTMCNCLAPRVS(Module& m);
void KAPO_RPTMCNCLAPRVT(Module& m);
// Payroll postings per employee and concept, with the summary per concept.
void TNLG_RPTMCNCLARST(Module& m);

}  // namespace kapor
