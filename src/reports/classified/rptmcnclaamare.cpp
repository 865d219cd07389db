// "Empleado Resumido" of the self-assessment postings: one line per employee with its totals
// within each break value, the group's total, then "RESUMEN General".
#include "reports/classified/classified.hpp"
#include "reports/classified/family.hpp"

namespace kapor {

using namespace classified;

namespace {

const reports::ReportDef<ClassifiedRow> kReport{
    .info = {.displayName = "Tnlg:RptMcnClaAMARE", .tables = {"CPC", "MCN", "EMP"}},
    .geometry = kGeometry,
    .header = classifiedHeader(
        "Ref - Tnlg:RptMcnClaAMARE",
        {{.text = "Empleado", .column = 0, .width = 12},
         {.text = "Apellido                         Nombre", .column = 13, .width = 41}}),
    .headerFields = breakExpressionHeader,
    .amounts = kAmounts,
    .groups = [](ClassifiedRow& r, const Grid& g) -> Groups {
      runtime::Group worker = Grid::group("empleado", r.empleadoMcn);
      worker.footer =
          Grid::band(167, {g.field(r.empleadoMcn, 12, 0, 0), g.field(r.sel().NMBTRB, 30, 13, 0),
                           g.debitSum("empleado", 0, "n13b"), g.creditSum("empleado", 0, "n13b")});
      return {breakGroup(r, g, true, breakTotal(r, g)), worker};
    },
    .pageAfter = "rpmto",
    .pageFooter = [](ClassifiedRow& r, const Grid& g) { return countedTotalFooter(r, g); },
    .extraBands = [](ClassifiedRow& r, const Grid& g) { return generalSummaryBands(r, g); },
    .prepare = prepareUnprinted,
    .sql = windowSql<ClassifiedRow>(" mcn ", 1, kUnprintedSelfAssessmentFields),
    .row = selfAssessmentRow,
    .printEachRow = false,
    .periodEnd = selfAssessmentSummary,
    .end = clearBreakGlobals,
    // The footer counts the employees before its debits and credits.
    .total = {.debitSum = 1, .creditSum = 2},
};

}  // namespace

void TNLG_RPTMCNCLAAMARE(Module& m) { reports::runSqlReport(m, kReport); }

}  // namespace kapor
