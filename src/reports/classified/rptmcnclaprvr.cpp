// "Empleado Resumido" of the provision and parafiscal postings: one line per employee with the
// base attributed to it, debit and credit, within each break value; after each period's
// postings "RESUMEN General" and "RESUMEN del Pago".
#include "reports/classified/classified.hpp"
#include "reports/classified/provision_family.hpp"

namespace kapor {

using namespace classified;

namespace {

const reports::ReportDef<ProvisionRow> kReport{
    .info = {.displayName = "Tnlg:RptMcnClaPrvR", .tables = {"CPC", "MCN", "EMP", "PPR"}},
    .geometry = kGeometry,
    .header = classifiedHeader(
        "Ref - Tnlg:RptMcnClaPrvR",
        {{.text = "Empleado", .column = 0, .width = 12},
         {.text = "Apellido                         Nombre", .column = 13, .width = 41}},
        true),
    .headerFields = breakExpressionHeader,
    .amounts = kAmounts,
    .groups = [](ProvisionRow& r, const Grid& g) -> Groups {
      runtime::Group worker = Grid::group("empleado", r.empleadoMcn);
      worker.footer =
          Grid::band(167, {g.field(r.empleadoMcn, 12, 0, 0), g.field(r.sel().NMBTRB, 30, 13, 0),
                           employeeBaseSum(r, g, "empleado", 0), g.debitSum("empleado", 0, "n13b"),
                           g.creditSum("empleado", 0, "n13b")});
      Band total = breakTotal(r, g, {employeeBaseSum(r, g, "rpmto", 40)}, kBaseTextEnd);
      return {breakGroup(r, g, true, std::move(total)), worker};
    },
    .pageAfter = "rpmto",
    .pageFooter = provisionTotalFooter,
    .extraBands = provisionSummaryBands,
    .prepare = prepareFiltered,
    .sql = windowSql<ProvisionRow>(" mcn ", 100, kProvisionFields),
    .row =
        [](ProvisionRow& r) {
          if (provisionPosting(r, true)) printProvisionPosting(r, false);
        },
    .printEachRow = false,
    .periodEnd = [](ProvisionRow& r) { printProvisionSummaries(r, false); },
    .end = clearBreakGlobals,
    // The footer counts the employees before its debits and credits; the bases after them
    // are each employee's first entity's, no sum of movements.
    // The postings of concepts whose flag leaves them out are in no total.
    .total = {.debitSum = 1, .creditSum = 2, .rows = keptPostings},
};

}  // namespace

void TNLG_RPTMCNCLAPRVR(Module& m) { reports::runSqlReport(m, kReport); }

}  // namespace kapor
