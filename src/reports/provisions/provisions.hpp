#pragma once
// Provisions and parafiscal contributions reports.
namespace kapor {
class Module;
// "Parafiscales Detallado" and "Provisiones Detallado": for each employee one line per entity,
// then the employee's total.
void TNLG_RPTMCNPRVD(Module& m);
// "Parafiscales Sumario" and "Provisiones Sumario": one line per employee.
void TNLG_RPTMCNPRVS(Module& m);
// One voucher of provisions or parafiscal contributions by cost centre: one line per cost
// centre ("Sumario"), or its movements and a total per cost centre ("Detallado").
void TNLG_INFPPMCN(Module& m);
void TNLG_INFPPMCNDET(Module& m);
}  // namespace kapor
