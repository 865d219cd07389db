// "Cuenta Sumario": one line per account within each voucher, voucher totals and a running
// general total. Movements without a concept are left out. Beside the pages the report keeps
// one summary entry per voucher and account, written to the delimited file after each period's
// movements and offered to the spreadsheet export.
#include "reports/account/account.hpp"
#include "reports/account/account_sql.hpp"
#include "reports/common/file_line.hpp"
#include "reports/common/movement_line.hpp"
#include "reports/common/report.hpp"
#include "reports/common/totals.hpp"

namespace kapor {

using namespace reports;

namespace {

struct Row : ReportRow {
  using ReportRow::ReportRow;
  KeyedTotals<2> summary;  // voucher and account, with the first movement's description
};

const ReportDef<Row> kReport{
    .info = {.displayName = "Kapo:RptMCNCtaSum",
             .tables = {"AGR", "CCO", "MCN", "MPP", "CPT", "CPC"},
             .exportColumns = {{1, "COMPROBANTE", 100, "@s20"},
                               {2, "CÓDIGO CONTABLE", 100, "@s30"},
                               {3, "Debitos", 100, "@n17.2"},
                               {4, "Creditos", 100, "@n17.2"}},
             .exportTitle = "Report the MCN"},
    .geometry =
        "#REPORT,AT(354,1563,7781,8677),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(42,,7740,94)",
    .header = {.titles = {"Cuenta Sumario"}, .reference = "Ref - Kapo:RptMCNCtaSum"},
    .amounts = kMovementAmounts,
    .groups = [](Row& r, const Grid& g) -> Groups {
      const std::string& cuenta = r.field("COD_CONTABLE");
      runtime::Group account = Grid::group("cod_contable", cuenta);
      account.footer = Grid::band(
          167, {g.text("Cuenta Contable :", 2, 0, 18), g.field(cuenta, 20, 20, 0),
                g.debitSum("cod_contable", 0, "n17.2"), g.creditSum("cod_contable", 0, "n17.2")});
      return {voucherGroup(g, r.field("COMPROBANTE")), account};
    },
    .detail = [](Row& r, const Grid& g) { return Grid::hidden(movementLine(g, r.mcn)); },
    // Read as the detailed account report does; this report makes no use of it.
    .prepare =
        [](Row& r) {
          (void)readVereporte(r.m);
          return true;
        },
    // The hidden detail's texts never print: only its amounts count.
    .sql = {.statement = [](const Row& r) { return accountSummaryStatement(r.sel(), r.F); },
            .fields = {"COMPROBANTE", "COD_CONTABLE", "DESCRIPCION", "CCOSTO"},
            .statementFirst = true},
    .row =
        [](Row& r) {
          const std::string& cuenta = r.field("COD_CONTABLE");
          r.summary.add({r.field("COMPROBANTE"), cuenta}, r.n, r.field("DESCRIPCION"));
          r.progress = clip(r.field("CCOSTO")) + " " + clip(cuenta);
        },
    // The summary entries and the lines add up each voucher and account: read so, the database
    // sums them. Neither the entry's description nor the progress text's cost centre is
    // printed or written.
    .groupedBy = {"COMPROBANTE", "COD_CONTABLE"},
    .periodEnd =
        [](Row& r) {
          for (const auto& [key, e] : r.summary) {
            const auto& [voucher, account] = key;
            const double db = e.debit.value(), cr = e.credit.value();
            if (r.run.archivo())
              r.writeLine(FileLine().text(voucher).text(account).amount(db).amount(cr));
            r.run.exportRow({clip(voucher), clip(account), db, cr});
          }
          r.summary.clear();
        },
};

}  // namespace

void KAPO_RPTMCNCTASUM(Module& m) { runSqlReport(m, kReport); }

}  // namespace kapor
