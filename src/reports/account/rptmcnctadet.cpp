// "Cuenta Detallado": within each voucher and account, one line per concept with its debit and
// credit totals, then the account's and the voucher's totals. The movements feed the totals
// through a hidden detail band; the delimited file has one line per movement.
#include "reports/account/account.hpp"
#include "reports/account/account_sql.hpp"
#include "reports/common/concept_row.hpp"
#include "reports/common/file_line.hpp"
#include "reports/common/report.hpp"

namespace kapor {

using namespace reports;

namespace {

struct Row : ConceptRow {
  using ConceptRow::ConceptRow;
  double vereporte = 0;
};

// Diagnostic switch: the statement's texts before every movement; ending stops the run.
void takeMovement(Row& r) {
  if (r.vereporte != 0 &&
      r.m.ui().stop(" loc:filtrado " + r.statement.condition + " loc:orden " + r.statement.order)) {
    r.stop();
    return;
  }
  showConcept(r);
}

const ReportDef<Row> kReport{
    .info = {.displayName = "Kapo:RptMCNCtaDet",
             .tables = {"AGR", "CCO", "MCN", "MPP", "CPT", "CPC"}},
    .geometry =
        "#REPORT,AT(354,1563,7781,8677),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(42,,7740,94)",
    .header = {.titles = {"Cuenta Detallado"}, .reference = "Ref - Kapo:RptMCNCtaDet"},
    // The amounts end at the area's edge, so that the concept's description has the room.
    .amounts = {.debit = 58, .credit = 76, .label = 30, .labelWidth = 27},
    .groups = [](Row& r, const Grid& g) -> Groups {
      const std::string &cuenta = r.field("COD_CONTABLE"), &concepto = r.field("CONCEPTO");
      runtime::Group account = Grid::group("cod_contable", cuenta);
      account.header =
          Grid::band(180, {g.text("Cuenta Contable :", 2, 0, 18), g.field(cuenta, 20, 20, 0)});
      account.footer =
          Grid::band(220, {g.amountRule(10), g.text("Cuenta Contable :", 2, 30, 18),
                           g.field(cuenta, 20, 20, 30), g.debitSum("cod_contable", 30, "n17.2"),
                           g.creditSum("cod_contable", 30, "n17.2")});
      runtime::Group cpt = Grid::group("concepto", concepto);
      cpt.footer =
          Grid::band(167, {g.text("Concepto :", 4, 0, 11), g.field(concepto, 4, 15, 0),
                           g.field(r.cptDesc, 37, 20, 0), g.debitSum("concepto", 0, "n17.2"),
                           g.creditSum("concepto", 0, "n17.2")});
      return {voucherGroup(g, r.field("COMPROBANTE")), account, cpt};
    },
    .detail =
        [](Row& r, const Grid& g) {
          return Grid::hidden(
              Grid::band(0, {g.field(r.mcn, "CONCEPTO", 4, 0, 0), g.field(r.cptDesc, 60, 5, 0),
                             g.debit("n17.2"), g.credit("n17.2b")}));
        },
    .secureCancel = true,
    .prepare =
        [](Row& r) {
          r.vereporte = readVereporte(r.m);
          return true;
        },
    .sql = {.statement = [](const Row& r) { return accountDetailStatement(r.sel(), r.F); },
            .fields = {"COMPROBANTE", "COD_CONTABLE", "CONCEPTO"},
            .words = " mcn ",
            .yieldEvery = 1},
    .row = takeMovement,
    .fileLine =
        [](const Row& r) {
          return FileLine()
              .text(r.field("CONCEPTO"))
              .text(r.cptDesc)
              .amount(r.n.DB)
              .amount(r.n.CR)
              .str();
        },
};

}  // namespace

void KAPO_RPTMCNCTADET(Module& m) { runSqlReport(m, kReport); }

}  // namespace kapor
