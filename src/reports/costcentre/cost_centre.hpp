#pragma once
// Cost-centre reports.
namespace kapor {
class Module;
// "Centro de Costo Sumario": voucher and cost-centre totals of the accounting period.
void TNLG_RPTMCNCCO(Module& m);
}  // namespace kapor
