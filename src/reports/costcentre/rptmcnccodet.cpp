// "Centro de Costo Detallado": for each voucher and cost centre of the period, one line per
// account with its debit and credit totals, then cost-centre, voucher and general totals.
// The movements come from one statement per period control row; the account queue gives the
// delimited file and the spreadsheet export.
#include "reports/common/descriptions.hpp"
#include "reports/common/file_line.hpp"
#include "reports/common/report.hpp"
#include "reports/common/totals.hpp"
#include "reports/costcentre/cost_centre.hpp"
#include "reports/costcentre/cost_centre_sql.hpp"

namespace kapor {

using namespace reports;

namespace {

struct Row : ReportRow {
  using ReportRow::ReportRow;
  CostCentres centres{m};
  std::string ccoDesc;
  // The account queue: voucher, cost centre and account, with the first movement's
  // description.
  KeyedTotals<3> accounts;
  std::string accountDesc;  // of the current row's entry
};

const ReportDef<Row> kReport{
    .info = {.displayName = "tnlg:RptMCNCCodet",
             .tables = {"AGR", "CCO", "MCN", "MPP", "CPC"},
             .exportColumns = {{1, "Comprobante", 100, "@s20"},
                               {2, "Centro de Costo", 100, "@s20"},
                               {3, "Descripcion", 100, "@s40"},
                               {4, "Debito", 100, "@n15"},
                               {5, "Credito", 100, "@n15"}},
             .exportTitle = "Report the CPC"},
    .geometry = "#REPORT,AT(354,1219,7781,9031),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)",
    .header = {.titles = {"Detallado"}, .reference = "Ref - Tnlg:RptMCNCCOdet"},
    .amounts = {.debit = 58, .credit = 76, .label = 0, .labelWidth = 30},
    .groups = [](Row& r, const Grid& g) -> Groups {
      const std::string& ccosto = r.field("CCOSTO");
      const std::string& cuenta = r.field("COD_CONTABLE");
      runtime::Group centre = Grid::group("ccosto", ccosto);
      centre.header = Grid::band(200, {g.field(ccosto, 20, 2, 20), g.field(r.ccoDesc, 30, 23, 20)});
      centre.footer = Grid::band(230, {g.amountRule(10), g.text("Total Centro de Costo", 2, 30, 22),
                                       g.field(r.ccoDesc, 30, 25, 30), g.debitSum("ccosto", 30),
                                       g.creditSum("ccosto", 30)});
      runtime::Group account = Grid::group("cod_contable", cuenta);
      account.footer =
          Grid::band(167, {g.field(cuenta, 30, 4, 0), g.field(r.accountDesc, 22, 35, 0),
                           g.debitSum("cod_contable", 0), g.creditSum("cod_contable", 0)});
      return {voucherGroup(g, r.field("COMPROBANTE"),
                           {.headerHeight = 250, .headerY = 83, .shown = 20}),
              centre, account};
    },
    // With GLO:SALTO a new page starts after each cost-centre footer.
    .pageAfter = "ccosto",
    .sql = {.statement =
                [](const Row& r) {
                  return McnStatement{.sql = costCentreDetailStatement(r.sel(), r.F, r.dayFlag)};
                },
            .fields = {"COMPROBANTE", "CCOSTO", "COD_CONTABLE", "DESCRIPCION"},
            .dayFilter = true},
    .row =
        [](Row& r) {
          const std::string& ccosto = r.field("CCOSTO");
          const std::string& cuenta = r.field("COD_CONTABLE");
          r.ccoDesc = r.centres.of(ccosto);
          r.accountDesc =
              r.accounts.add({r.field("COMPROBANTE"), ccosto, cuenta}, r.n, r.field("DESCRIPCION"))
                  .first;
          r.progress = clip(ccosto) + " " + clip(cuenta);
        },
    .periodEnd =
        [](Row& r) {
          for (const auto& [key, e] : r.accounts) {
            const auto& [voucher, centre, account] = key;
            const double db = e.debit.value(), cr = e.credit.value();
            if (r.run.archivo())
              r.writeLine(FileLine()
                              .text(voucher)
                              .text(centre)
                              .text(e.first)
                              .text(account)
                              .amount(db)
                              .amount(cr));
            r.run.exportRow({voucher, centre, fitChars(e.first, 255), db, cr});
          }
          r.accounts.clear();
        },
};

}  // namespace

void TNLG_RPTMCNCCODET(Module& m) { runSqlReport(m, kReport); }

}  // namespace kapor
