#pragma once
// Account reports: movements of the accounting period totalled by voucher and account.
namespace kapor {
class Module;
// "Cuenta Detallado": within each voucher and account, one line per concept.
void KAPO_RPTMCNCTADET(Module& m);
// "Cuenta Sumario": one line per account within each voucher, with the summary rows for the
// delimited file and the spreadsheet export.
void KAPO_RPTMCNCTASUM(Module& m);
}  // namespace kapor
