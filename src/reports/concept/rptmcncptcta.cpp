// "Concepto Cuenta Detallado": within each voucher and concept, one line per account with its
// debit and credit totals; concept, voucher and general totals. SQL-driven, with the day
// filter of "Kapo:DiaFiltro".
#include "reports/common/concept_row.hpp"
#include "reports/common/movement_line.hpp"
#include "reports/common/report.hpp"
#include "reports/concept/concept.hpp"
#include "reports/concept/concept_groups.hpp"
#include "reports/concept/concept_sql.hpp"

namespace kapor {

using namespace reports;

namespace {

using Row = ConceptRow;

const ReportDef<Row> kReport{
    // LOC:INFORME is cut to its 40 characters: "Informe del Movimiento Contable Concepto".
    .info = {.displayName = "tnlg:RptMCNCptCta",
             .tables = {"AGR", "CCO", "MCN", "MPP", "CPT", "CPC"},
             .informe = "Informe del Movimiento Contable Concepto Cuenta"},
    .geometry = "#REPORT,AT(344,1229,7781,9021),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,73)",
    .header = {.titles = {"Concepto Cuenta"},
               .reference = "Ref - tnlg:RptMCNCptCta",
               .period = Period::BesideHeadings,
               .headings = {{"Cuenta", 6, 21}}},
    .amounts = kMovementAmounts,
    .groups = [](Row& r, const Grid& g) -> Groups {
      const std::string& cuenta = r.field("COD_CONTABLE");
      // The account line is the account group's footer.
      runtime::Group account = Grid::group("cod_contable", cuenta);
      account.footer = Grid::band(167, {g.field(cuenta, 21, 6, 0), g.debitSum("cod_contable", 0),
                                        g.creditSum("cod_contable", 0, "n17.2")});
      return {voucherGroup(g, r.field("COMPROBANTE")),
              conceptGroup(g, r.field("CONCEPTO"), r.cptDesc, {.ruled = true}), account};
    },
    // With GLO:SALTO a new page starts after each concept footer.
    .pageAfter = "concepto",
    .sql = {.statement =
                [](const Row& r) { return conceptAccountStatement(r.sel(), r.F, r.dayFlag); },
            .fields = {"COMPROBANTE", "CONCEPTO", "COD_CONTABLE"},
            .dayFilter = true,
            // The condition and order are built in the shared globals and stay there.
            .keepTexts = true,
            .words = " mcn ",
            .yieldEvery = 1},
    .row =
        [](Row& r) {
          r.lookUpConcept();
          r.progress = clip(r.field("CONCEPTO")) + " " + clip(r.field("COD_CONTABLE"));
        },
};

}  // namespace

void TNLG_RPTMCNCPTCTA(Module& m) { runSqlReport(m, kReport); }

}  // namespace kapor
