#pragma once
// Account reports: movements of the accounting period totalled by voucher and account.
#include <map>
#include <string>
#include <tuple>

#include "base/money.hpp"
#include "reports/common/export_name.hpp"

namespace kapor {
class Module;
// "Cuenta Detallado": within each voucher and account, one line per concept.
void KAPO_RPTMCNCTADET(Module& m);
// "Cuenta Sumario": one line per account within each voucher, with the summary rows for the
// delimited file and the spreadsheet export.
void KAPO_RPTMCNCTASUM(Module& m);

namespace reports {

// One entry per voucher and account, keyed by the pair itself so that no two pairs can merge.
struct AccountSummaryEntry {
  std::string description;  // of the pair's first movement
  MoneySum debit, credit;
};
using AccountSummary = std::map<std::tuple<std::string, std::string>, AccountSummaryEntry>;

// The export of "Cuenta Sumario": its four columns, parameter rows, title and file name, with
// the data rows gathered over the run.
ReportExport accountSummaryExport(std::vector<runtime::ExportRow> data);

}  // namespace reports
}  // namespace kapor
