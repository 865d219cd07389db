// "Codigo Resumido" of the self-assessment postings: one line per account (with the third
// party of its last posting) within each break value, the group's total, then "RESUMEN
// General". The statement orders by account instead of employee.
#include "reports/classified/classified.hpp"
#include "reports/classified/family.hpp"

namespace kapor {

using namespace classified;

namespace {

const reports::ReportDef<ClassifiedRow> kReport{
    .info = {.displayName = "Tnlg:RptMcnClaAMACta", .tables = {"CPC", "MCN", "EMP"}},
    .geometry = kGeometry,
    .header = classifiedHeader("Ref - Tnlg:RptMcnClaAMACta",
                               {{.text = "Cuenta Contable", .column = 0, .width = 15},
                                {.text = "Nit", .column = 21, .width = 12}}),
    .headerFields = breakExpressionHeader,
    .amounts = kAmounts,
    .groups = [](ClassifiedRow& r, const Grid& g) -> Groups {
      runtime::Group account = Grid::group("cuenta", r.text(r.f.codContable));
      account.footer = Grid::band(
          167, {g.field(r.mcn, "COD_CONTABLE", 20, 0, 0), g.field(r.mcn, "NIT", 12, 21, 0),
                g.debitSum("cuenta", 0, "n13b"), g.creditSum("cuenta", 0, "n13b")});
      return {breakGroup(r, g, true, breakTotal(r, g)), account};
    },
    .pageAfter = "rpmto",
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

void TNLG_RPTMCNCLAAMACTA(Module& m) { reports::runSqlReport(m, kReport); }

}  // namespace kapor
