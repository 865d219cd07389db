// "Concepto Sumario": one line per concept within each voucher, with voucher totals and a
// running general total. Blank cost centres are always included.
#include "expr/view.hpp"
#include "reports/concept/concept.hpp"
#include "reports/concept/concept_sql.hpp"
#include "reports/concept/movement_rows.hpp"
#include "runtime/report_frame.hpp"

namespace kapor {

using runtime::Align;
using namespace reports;

void TNLG_RPTMCNCPTS(Module& m) {
  runtime::ReportInfo info;
  info.displayName = "tnlg:RptMCNCptS";
  info.tables = {"AGR", "CCO", "MCN", "MPP", "CPT"};
  runtime::ReportRun run(m, info);
  if (!run.start()) return;

  data::Record mcn(data::table("MCN"));
  Descriptions concepts(m.db(), "CPT");
  std::string cptDesc;
  Nature n;

  runtime::Layout l;
  l.detailArea = {354, 1563, 7781, 8677};
  l.geometryLine =
      "#REPORT,AT(354,1563,7781,8677),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(42,,7740,94)";
  const MovementColumns c(l);
  const int DB = c.debit, CR = c.credit, W = c.amount;
  l.pageHeader = run.pageHeader({{"Concepto Sumario"},
                                 "Ref - tnlg:RptMCNCCPTS",
                                 true,
                                 {{"Debitos", DB, W, Align::Right},
                                  {"Creditos", CR, W, Align::Right}}},
                                l);
  const std::string& comprobante = mcn.text("COMPROBANTE");
  const std::string& concepto = mcn.text("CONCEPTO");
  auto DBs = [&] { return n.DB; };
  auto CRs = [&] { return n.CR; };

  runtime::Group voucher = voucherGroup(l, DB, CR, W, comprobante, DBs, CRs);

  runtime::Group cpt;
  cpt.name = "concepto";
  cpt.breakValue = [&] { return concepto; };
  cpt.footer.height = 167;
  cpt.footer.controls = {
      text("Concepto :", col(l, 2), 0, chars(11)),
      value([&] { return fitChars(concepto, 4); }, col(l, 13), 0, chars(4)),
      value([&] { return fitChars(cptDesc, 28); }, col(l, 18), 0, chars(28)),
      sum(DBs, "n17.2", "concepto", DB, 0, W), sum(CRs, "n17.2", "concepto", CR, 0, W)};
  l.groups = {voucher, cpt};

  l.detail = movementLine(l, mcn, n, 94);
  l.detail.hidden = true;

  l.pageFooter = generalTotalFooter(l, DB, CR, W, DBs, CRs);
  run.open(std::move(l));

  const std::string filter = conceptViewFilter(m.sel, false);
  const std::string order = conceptSummaryOrder(m.sel);
  // Diagnostic switch: shows the view's texts before it opens.
  const double vereporte = textToNumber(
      m.suite().LEERVSV("Tnlg:Vereporte", "Numerica", "Visualizar tnlg:RptMCNCpts", "0"));
  if (vereporte != 0 && m.ui().stop(" loc:filtrado " + filter + " loc:orden " + order)) {
    run.cancel();
    return;
  }

  expr::Scope scope = run.scope();
  scope.addRecord("MCN", &mcn);
  expr::RecordView view(m.db(), mcn, filter, order, scope);
  // The groups and the movement file line; the other fields are never read.
  view.need({"COMPROBANTE", "CONCEPTO", "COD_CONTABLE", "NIT", "DESCRIPCION", "EMPLEADO", "TIPO",
             "VALOR"});
  if (m.traceSql) m.traceSql(view.sql());
  const std::size_t total = view.count();
  std::size_t done = 0;
  while (view.next()) {
    cptDesc = concepts.of(concepto);
    n.split(mcn.text("TIPO"), mcn.real("VALOR"));
    run.printDetail();
    if (run.archivo()) run.writeLine(movementFileLine(mcn, n));
    if (!run.progress(++done, total, clip(concepto))) return;
  }
  run.finish();
}

}  // namespace kapor
