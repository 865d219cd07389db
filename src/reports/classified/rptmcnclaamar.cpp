// "Resumido" of the self-assessment postings: one total line per break value, then "RESUMEN
// General".
#include "reports/classified/classified.hpp"
#include "reports/classified/family.hpp"

namespace kapor {

using namespace classified;

namespace {

// There is no detail band: selfAssessmentRow works out each posting, and the amounts show only
// through the sums in the group's footer and the page footer.
const reports::ReportDef<ClassifiedRow> kReport{
    .info = {.displayName = "Tnlg:RptMcnClaAMAR", .tables = {"CPC", "MCN", "EMP"}},
    .geometry = kGeometry,
    .header = classifiedHeader("Ref - Tnlg:RptMcnClaAMAR", {}),
    .headerFields = breakExpressionHeader,
    .amounts = kAmounts,
    .groups = [](ClassifiedRow& r, const Grid& g) -> Groups {
      const GlobalSelection& s = r.sel();
      // The description gets 70 - 28 = 42 columns, 27 to 68, which leaves column 69 blank before a
      // 13-digit debit starts at 70. Widening it would run the text into the amount.
      Band total =
          Grid::band(167, {g.text("TOTAL", 0, 0, 5), g.field(s.CAMRPMTO, 255, 6, 0, 20),
                           g.field(s.DESCPMTO, 100, 27, 0, kTextEnd - 28),
                           g.debitSum("rpmto", 0, "n13b"), g.creditSum("rpmto", 0, "n13b")});
      // With no header above the group, the total line itself has to name the break value.
      return {breakGroup(r, g, false, std::move(total))};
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

// The definition is constant; what changes during a run lives in the row passed to its hooks.
void TNLG_RPTMCNCLAAMAR(Module& m) { reports::runSqlReport(m, kReport); }

}  // namespace kapor
