// "Centro de Costo Concepto Detallado": every movement of the period within voucher, cost
// centre, concept, account and third party, with a total at each level. The rows come in
// voucher, cost centre, account and third-party order, so one concept may form several groups
// within a cost centre: that is how the report has always read.
#include "reports/common/concept_row.hpp"
#include "reports/common/movement_line.hpp"
#include "reports/common/report.hpp"
#include "reports/concept/concept.hpp"
#include "reports/concept/concept_groups.hpp"
#include "reports/concept/concept_sql.hpp"

namespace kapor {

using namespace reports;

namespace {

struct Row : ConceptRow {
  using ConceptRow::ConceptRow;
  CostCentres centres{m};
  std::string ccoDesc;
};

const ReportDef<Row> kReport{
    .info = {.displayName = "Tnlg:RptMcnCPT", .tables = {"AGR", "CCO", "MCN", "MPP", "CPT"}},
    .geometry = "#REPORT,AT(354,1219,7781,9010),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)",
    .header = {.titles = {"Concepto Detallado"},
               .reference = "Ref - tnlg:RptMCNCCPT",
               .period = Period::BesideHeadings},
    .amounts = kMovementAmounts,
    .groups = [](Row& r, const Grid& g) -> Groups {
      const std::string& ccosto = r.field("CCOSTO");
      runtime::Group centre = Grid::group("ccosto", ccosto);
      centre.header = Grid::band(180, {g.text("Centro de Costo :", 2, 0, 18),
                                       g.field(ccosto, 20, 20, 0), g.field(r.ccoDesc, 30, 41, 0)});
      centre.footer = Grid::band(
          200, {g.text("Total Centro de Costo", 2, 20, 22), g.field(r.ccoDesc, 21, 24, 20),
                g.debitSum("ccosto", 20), g.creditSum("ccosto", 20)});
      return {
          voucherGroup(g, r.field("COMPROBANTE")), centre,
          conceptGroup(g, r.field("CONCEPTO"), r.cptDesc, {.indent = 4, .descriptionWidth = 26}),
          accountTotalGroup(g, r.field("COD_CONTABLE")), thirdPartyTotalGroup(g, r.field("NIT"))};
    },
    // With GLO:SALTO a new page starts after each cost-centre footer.
    .pageAfter = "ccosto",
    .detail = [](Row& r, const Grid& g) { return movementLine(g, r.mcn); },
    .view = {.texts =
                 [](const GlobalSelection& s) {
                   return ViewTexts{conceptViewFilter(s, true), conceptCostCentreOrder(s)};
                 },
             // The groups and the movement line; the other fields are never read.
             .fields = {"COMPROBANTE", "CCOSTO", "CONCEPTO", "COD_CONTABLE", "NIT", "DESCRIPCION",
                        "EMPLEADO", "TIPO", "VALOR"}},
    .row =
        [](Row& r) {
          r.lookUpConcept();
          r.ccoDesc = r.centres.of(r.field("CCOSTO"));
        },
    .fileLine = movementFileLine,
};

}  // namespace

void TNLG_RPTMCNCPT(Module& m) { runViewReport(m, kReport); }

}  // namespace kapor
