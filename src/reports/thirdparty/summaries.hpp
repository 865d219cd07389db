#pragma once
// Third-party summaries: one line per voucher, account and third party with its net.
namespace kapor {
class Module;
// "Centro de Costo Tercero Sumario": the combinations of each voucher and cost centre.
void TNLG_RPTMCNTSU(Module& m);
// The combinations of each voucher, with the day filter; called from the suite's menus.
void KAPO_RPTMCNTERSUCLA(Module& m);
// The combinations of each voucher and location, with the spreadsheet export; called from the
// suite's menus.
void TNLG_RPTMCNTSUUBIC(Module& m);
}  // namespace kapor
