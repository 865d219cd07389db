// "Cuenta Ccosto Resumido": the database totals the movements of the period by voucher,
// account, description, cost centre and nature; one line per total, with voucher and general
// totals.
#include "base/picture.hpp"
#include "reports/common/report.hpp"
#include "reports/costcentre/cost_centre.hpp"
#include "reports/costcentre/cost_centre_sql.hpp"

namespace kapor {

using namespace reports;

namespace {

// One total of the result: its five texts and the sum, in the movement record.
void readTotal(ReportRow& r, const data::Cursor& c) {
  data::Record& mcn = r.mcn;
  mcn.clear();
  mcn.setText("COMPROBANTE", fitChars(clip(c.text(0)), 20));
  mcn.setText("COD_CONTABLE", fitChars(clip(c.text(1)), 20));
  mcn.setText("DESCRIPCION", fitChars(clip(c.text(2)), 40));
  mcn.setText("CCOSTO", fitChars(clip(c.text(3)), 20));
  mcn.setText("TIPO", fitChars(clip(c.text(4)), 2));
  // The database's sum of cents in binary can carry noise; amounts are held to the cent.
  mcn.setReal("VALOR", roundHalfAway(c.real(5), 2));
}

const ReportDef<ReportRow> kReport{
    .info = {.displayName = "Kapo:RptMCNCCORes",
             .tables = {"AGR", "CBT", "CCO", "MCN", "MPP", "WQBS", "CPC"},
             .informe = "",  // the title stands alone
             .exportColumns = {{1, "COMPROBANTE", 100, "@s20"},
                               {2, "CUENTA", 100, "@s20"},
                               {3, "DESCRIPCION", 100, "@s40"},
                               {4, "CCOSTO", 100, "@s20"},
                               {5, "DEBITO", 100, "@n15"},
                               {6, "CREDITO", 100, "@n15"}},
             .exportTitle = "Report the CPC"},
    .geometry = "#REPORT,AT(354,1219,7781,9031),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,177)",
    .header = {.titles = {"Por Centro de Costo Resumido"}, .reference = "Ref - Kapo:RptMCNCCORes"},
    .amounts = {.debit = 58, .credit = 76, .label = 0, .labelWidth = 30},
    .groups = [](ReportRow& r, const Grid& g) -> Groups {
      return {voucherGroup(g, r.field("COMPROBANTE"),
                           {.headerHeight = 250, .headerY = 83, .shown = 20})};
    },
    // GLO:SALTO does not apply to this report. The account (20) and the cost centre (15) print
    // whole; the description gives way (20 of its 40).
    .detail =
        [](ReportRow& r, const Grid& g) {
          return Grid::band(
              0,
              {g.field(r.mcn, "COD_CONTABLE", 20, 0, 0), g.field(r.mcn, "DESCRIPCION", 20, 21, 0),
               g.field(r.mcn, "CCOSTO", 15, 42, 0), g.debit("n17.2"), g.credit("n17.2b")});
        },
    .sql = {.statement =
                [](const ReportRow& r) {
                  return McnStatement{.sql = costCentreSummaryStatement(r.sel(), r.F, r.dayFlag)};
                },
            .dayFilter = true,
            .read = readTotal},
    .row =
        [](ReportRow& r) {
          const std::string &cuenta = r.field("COD_CONTABLE"), &ccosto = r.field("CCOSTO");
          r.progress = cuenta + " " + ccosto;
          r.run.exportRow(
              {r.field("COMPROBANTE"), cuenta, r.field("DESCRIPCION"), ccosto, r.n.DB, r.n.CR});
        },
    // Its lines are the database's own totals: the proof adds up the movements behind them.
    .total = {.rows =
                  [](const ReportRow& r) {
                    return costCentreSummaryMovements(r.sel(), r.F, r.dayFlag);
                  }},
};

}  // namespace

void KAPO_RPTMCNCCORES(Module& m) { runSqlReport(m, kReport); }

}  // namespace kapor
