// "Centro de Costo Tercero Detallado": for each voucher and cost centre of the period, one line
// per account and third party with its debit and credit totals, then cost-centre, voucher and
// general totals. The movements come from one statement per period control row.
#include "reports/common/descriptions.hpp"
#include "reports/common/report.hpp"
#include "reports/thirdparty/third_party.hpp"
#include "reports/thirdparty/third_party_sql.hpp"

namespace kapor {

using namespace reports;

namespace {

struct Row : ReportRow {
  using ReportRow::ReportRow;
  CostCentres centres{m};
  std::string ccoDesc;
};

const ReportDef<Row> kReport{
    .info = {.displayName = "Tnlg:RptMcnTER", .tables = {"AGR", "CCO", "MCN", "MPP", "CPC"}},
    .geometry = "#REPORT,AT(354,1354,7781,8896),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)",
    .header = {.titles = {"Tercero Detallado"}, .reference = "Ref - tnlg:RptMCNCCoTERdet"},
    // The voucher the page starts with.
    .headerFields = [](Row& r, const Grid& g) { return pageVoucher(g, r.field("COMPROBANTE")); },
    .amounts = {.debit = 58, .credit = 76, .label = 0, .labelWidth = 30},
    .groups = [](Row& r, const Grid& g) -> Groups {
      const std::string &ccosto = r.field("CCOSTO"), &cuenta = r.field("COD_CONTABLE"),
                        &nit = r.field("NIT");
      runtime::Group centre = Grid::group("ccosto", ccosto);
      centre.header =
          Grid::band(200, {g.text("Centro de Costo :", 2, 20, 18), g.field(ccosto, 20, 20, 20),
                           g.field(r.ccoDesc, 30, 41, 20)});
      centre.footer = Grid::band(230, {g.amountRule(10), g.field(r.ccoDesc, 30, 2, 30),
                                       g.text("Total Centro de Costo", 33, 30, 22),
                                       g.debitSum("ccosto", 30), g.creditSum("ccosto", 30)});
      // The account only breaks: its line is the third party's footer.
      runtime::Group third = Grid::group("nit", nit);
      third.footer = Grid::band(167, {g.field(cuenta, 20, 2, 0), g.field(nit, 12, 23, 0),
                                      g.field(r.mcn, "DESCRIPCION", 21, 36, 0),
                                      g.debitSum("nit", 0), g.creditSum("nit", 0)});
      return {voucherGroup(g, r.field("COMPROBANTE"), kSpacedVoucher), centre,
              Grid::group("cod_contable", cuenta), third};
    },
    // With GLO:SALTO a new page starts after each cost-centre footer.
    .pageAfter = "ccosto",
    .secureCancel = true,
    // The progress window takes its turn at every row.
    .sql = {.statement =
                [](const Row& r) {
                  return McnStatement{.sql = thirdPartyDetailStatement(r.sel(), r.F)};
                },
            .fields = {"COMPROBANTE", "CCOSTO", "COD_CONTABLE", "NIT", "DESCRIPCION"},
            .yieldEvery = 1},
    .row =
        [](Row& r) {
          const std::string& ccosto = r.field("CCOSTO");
          r.progress = clip(ccosto) + " " + clip(r.field("COD_CONTABLE"));
          r.ccoDesc = r.centres.of(ccosto);
        },
};

}  // namespace

void TNLG_RPTMCNTER(Module& m) { runSqlReport(m, kReport); }

}  // namespace kapor
