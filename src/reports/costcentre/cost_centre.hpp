#pragma once
// Cost-centre reports.
namespace kapor {
class Module;
// "Centro de Costo Sumario": voucher and cost-centre totals of the accounting period.
void TNLG_RPTMCNCCO(Module& m);
// "Clasificado por el Usuario": one line per run of movements with the same value of the
// user's break expression, in the user's filter and order.
void TNLG_RPTMCN(Module& m);
// "Centro de Costo Detallado": account lines within each voucher and cost centre.
void TNLG_RPTMCNCCODET(Module& m);
// "Cuenta Ccosto Resumido": the database's totals by voucher, account, cost centre and nature.
void KAPO_RPTMCNCCORES(Module& m);
}  // namespace kapor
