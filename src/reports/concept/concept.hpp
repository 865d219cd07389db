#pragma once
// Concept reports: movements of the accounting period grouped by payroll concept.
namespace kapor {
class Module;
// "Centro de Costo Concepto Detallado": voucher, cost centre, concept, account, third party.
void TNLG_RPTMCNCPT(Module& m);
// "Concepto Detallado": voucher, concept, account, third party, with the classification's
// condition.
void TNLG_RPTMCNCPTD(Module& m);
// "Concepto Sumario": one line per concept within each voucher.
void TNLG_RPTMCNCPTS(Module& m);
// "Concepto Cuenta Detallado": one line per account under each concept within each voucher.
void TNLG_RPTMCNCPTCTA(Module& m);
}  // namespace kapor
