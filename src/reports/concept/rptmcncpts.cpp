// "Concepto Sumario": one line per concept within each voucher, with voucher totals and a
// running general total. Blank cost centres are always included.
#include "reports/common/concept_row.hpp"
#include "reports/common/movement_line.hpp"
#include "reports/common/report.hpp"
#include "reports/concept/concept.hpp"
#include "reports/concept/concept_sql.hpp"

namespace kapor {

using namespace reports;

namespace {

using Row = ConceptRow;

// Diagnostic switch: shows the view's texts before it opens; the user may end the run there.
bool showTexts(Row& r) {
  if (readVereporte(r.m) != 0 &&
      r.m.ui().stop(" loc:filtrado " + conceptViewFilter(r.sel(), false) + " loc:orden " +
                    conceptSummaryOrder(r.sel()))) {
    r.run.cancel();
    return false;
  }
  return true;
}

const ReportDef<Row> kReport{
    .info = {.displayName = "tnlg:RptMCNCptS", .tables = {"AGR", "CCO", "MCN", "MPP", "CPT"}},
    .geometry =
        "#REPORT,AT(354,1563,7781,8677),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(42,,7740,94)",
    .header = {.titles = {"Concepto Sumario"}, .reference = "Ref - tnlg:RptMCNCCPTS"},
    .amounts = kMovementAmounts,
    .groups = [](Row& r, const Grid& g) -> Groups {
      const std::string& concepto = r.field("CONCEPTO");
      runtime::Group cpt = Grid::group("concepto", concepto);
      cpt.footer =
          Grid::band(167, {g.text("Concepto :", 2, 0, 11), g.field(concepto, 4, 13, 0),
                           g.field(r.cptDesc, 27, 18, 0), g.debitSum("concepto", 0, "n17.2"),
                           g.creditSum("concepto", 0, "n17.2")});
      return {voucherGroup(g, r.field("COMPROBANTE")), cpt};
    },
    .detail = [](Row& r, const Grid& g) { return Grid::hidden(movementLine(g, r.mcn)); },
    .prepare = showTexts,
    .view = {.texts =
                 [](const GlobalSelection& s) {
                   return ViewTexts{conceptViewFilter(s, false), conceptSummaryOrder(s)};
                 },
             // The groups and the movement file line; the other fields are never read.
             .fields = {"COMPROBANTE", "CONCEPTO", "COD_CONTABLE", "NIT", "DESCRIPCION", "EMPLEADO",
                        "TIPO", "VALOR"}},
    .row = showConcept,
    // The row step looks up the concept: once per voucher and concept does as well.
    .groupedBy = {"COMPROBANTE", "CONCEPTO"},
    .fileLine = movementFileLine,
};

}  // namespace

void TNLG_RPTMCNCPTS(Module& m) { runViewReport(m, kReport); }

}  // namespace kapor
