// "Empleado Detallado" of the self-assessment postings: within each break value, every posting
// with its account, third party, employee and name, a "Total" per employee and the group's
// total; then "RESUMEN General".
#include "reports/classified/classified.hpp"
#include "reports/classified/family.hpp"

namespace kapor {

using namespace classified;

namespace {

const reports::ReportDef<ClassifiedRow> kReport{
    .info = {.displayName = "Tnlg:RptMcnClaAMA", .tables = {"CPC", "MCN", "EMP"}},
    .geometry = kGeometry,
    .header = classifiedHeader("Ref - Tnlg:RptMcnClaAMA",
                               {{.text = "Cuenta Contable", .column = 0, .width = 15},
                                {.text = "Nit", .column = 16, .width = 12}}),
    .headerFields = breakExpressionHeader,
    .amounts = kAmounts,
    .groups = [](ClassifiedRow& r, const Grid& g) -> Groups {
      runtime::Group worker = Grid::group("empleado", r.empleadoMcn);
      worker.header =
          Grid::band(200, {g.field(r.empleadoMcn, 12, 2, 20), g.field(r.sel().NMBTRB, 30, 15, 20)});
      worker.footer =
          Grid::band(200, {g.text("Total", 29, 20, 5), g.debitSum("empleado", 20, "n13b"),
                           g.creditSum("empleado", 20, "n13b")});
      return {breakGroup(r, g, true, breakTotal(r, g)), worker};
    },
    .pageAfter = "rpmto",
    .detail = [](ClassifiedRow& r, const Grid& g) -> Band {
      // Four texts and two amounts on 97 columns: the account and the name show what fits.
      return Grid::band(
          0, {g.field(r.mcn, "COD_CONTABLE", 20, 0, 0, 15), g.field(r.mcn, "NIT", 12, 16, 0),
              g.field(r.empleadoMcn, 12, 29, 0), g.field(r.sel().NMBTRB, 30, 42, 0, 28),
              g.debit("n13b"), g.credit("n13b")});
    },
    .pageFooter = [](ClassifiedRow& r, const Grid& g) { return countedTotalFooter(r, g); },
    .extraBands = [](ClassifiedRow& r, const Grid& g) { return generalSummaryBands(r, g); },
    .prepare = prepareClassified,
    .sql = windowSql<ClassifiedRow>(" mcn ", 1, kSelfAssessmentFields),
    .row = selfAssessmentRow,
    .printEachRow = false,
    .periodEnd = selfAssessmentSummary,
    .end = clearBreakGlobals,
    // The footer counts the employees before its debits and credits.
    .total = {.debitSum = 1, .creditSum = 2},
};

}  // namespace

void TNLG_RPTMCNCLAAMA(Module& m) { reports::runSqlReport(m, kReport); }

}  // namespace kapor
