// "Empleado Detallado" of the provision and parafiscal postings: within each break value and
// employee, one line per entity line with its base, debit and credit, the employee's "Total"
// with the base attributed to it; at the end "RESUMEN General" and "RESUMEN del Pago", printed
// and written to the delimited file.
#include "reports/classified/classified.hpp"
#include "reports/classified/provision_family.hpp"

namespace kapor {

using namespace classified;

namespace {

const reports::ReportDef<ProvisionRow> kReport{
    .info = {.displayName = "Tnlg:RptMcnClaPrv", .tables = {"CPC", "MCN", "EMP", "PPR"}},
    .geometry = kGeometry,
    .header = classifiedHeader("Ref - Tnlg:RptMcnClaPrv",
                               {{.text = "Entidad", .column = 2, .width = 14},
                                {.text = "Descripcion", .column = 17, .width = 38}},
                               true),
    .headerFields = breakExpressionHeader,
    .amounts = kAmounts,
    .groups = [](ProvisionRow& r, const Grid& g) -> Groups {
      runtime::Group worker = Grid::group("empleado", r.empleadoMcn);
      worker.footer = Grid::band(
          200, {g.text("Total", 0, 20, 5), g.field(r.sel().NMBTRB, 30, 6, 20),
                employeeBaseSum(r, g, "empleado", 20), g.debitSum("empleado", 20, "n13b"),
                g.creditSum("empleado", 20, "n13b")});
      runtime::Group line = Grid::group("entidad", r.entityBreak);
      line.footer = Grid::band(
          167, {g.field(r.entityKey, 255, 2, 0, 14), g.field(r.entityDesc, 255, 17, 0, 38),
                postingBaseSum(r, g, "entidad", 0), g.debitSum("entidad", 0, "n13b"),
                g.creditSum("entidad", 0, "n13b")});
      Band total = breakTotal(r, g, {employeeBaseSum(r, g, "rpmto", 40)}, kBaseTextEnd);
      return {breakGroup(r, g, true, std::move(total)), worker, line};
    },
    .pageAfter = "rpmto",
    .pageFooter = provisionTotalFooter,
    .extraBands = provisionSummaryBands,
    .prepare = prepareFiltered,
    .sql = windowSql<ProvisionRow>(" mcn ", 100, kProvisionFields),
    .row =
        [](ProvisionRow& r) {
          if (provisionPosting(r, true)) printProvisionPosting(r, true);
        },
    .printEachRow = false,
    // Both summaries once, when the report ends.
    .end =
        [](ProvisionRow& r) {
          printProvisionSummaries(r, true);
          clearBreakGlobals(r);
        },
    // The footer counts the employees before its debits and credits; the bases after them
    // are each employee's first entity's, no sum of movements.
    // The postings of concepts whose flag leaves them out are in no total.
    .total = {.debitSum = 1, .creditSum = 2, .rows = keptPostings},
};

}  // namespace

void TNLG_RPTMCNCLAPRV(Module& m) { reports::runSqlReport(m, kReport); }

}  // namespace kapor
