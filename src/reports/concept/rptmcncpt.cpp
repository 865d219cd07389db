// "Centro de Costo Concepto Detallado": every movement of the period within voucher, cost
// centre, concept, account and third party, with a total at each level. The rows come in
// voucher, cost centre, account and third-party order, so one concept may form several groups
// within a cost centre: that is how the report has always read.
#include "expr/view.hpp"
#include "reports/concept/concept.hpp"
#include "reports/concept/concept_sql.hpp"
#include "reports/concept/movement_rows.hpp"
#include "runtime/report_frame.hpp"

namespace kapor {

using runtime::Align;
using namespace reports;

void TNLG_RPTMCNCPT(Module& m) {
  runtime::ReportInfo info;
  info.displayName = "Tnlg:RptMcnCPT";
  info.tables = {"AGR", "CCO", "MCN", "MPP", "CPT"};
  runtime::ReportRun run(m, info);
  if (!run.start()) return;

  data::Record mcn(data::table("MCN"));
  Descriptions concepts(m.db(), "CPT");
  CostCentres centres(m);
  std::string cptDesc, ccoDesc;
  Nature n;

  runtime::Layout l;
  l.detailArea = {354, 1219, 7781, 9010};
  l.geometryLine =
      "#REPORT,AT(354,1219,7781,9010),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)";
  const MovementColumns c(l);
  const int DB = c.debit, CR = c.credit, W = c.amount;
  l.pageHeader = run.pageHeader({{"Concepto Detallado"},
                                 "Ref - tnlg:RptMCNCCPT",
                                 false,
                                 {{"Debitos", DB, W, Align::Right},
                                  {"Creditos", CR, W, Align::Right}}},
                                l);
  compactHeader(l.pageHeader, l, run.PER_PRO());

  const std::string& comprobante = mcn.text("COMPROBANTE");
  const std::string& ccosto = mcn.text("CCOSTO");
  const std::string& concepto = mcn.text("CONCEPTO");
  const std::string& cuenta = mcn.text("COD_CONTABLE");
  const std::string& nit = mcn.text("NIT");
  auto DBs = [&] { return n.DB; };
  auto CRs = [&] { return n.CR; };

  runtime::Group voucher = voucherGroup(l, DB, CR, W, comprobante, DBs, CRs);

  runtime::Group centre;
  centre.name = "ccosto";
  centre.breakValue = [&] { return ccosto; };
  centre.header.height = 180;
  centre.header.controls = {
      text("Centro de Costo :", col(l, 2), 0, chars(18)),
      value([&] { return fitChars(ccosto, 20); }, col(l, 20), 0, chars(20)),
      value([&] { return fitChars(ccoDesc, 30); }, col(l, 41), 0, chars(30))};
  centre.footer.height = 200;
  centre.footer.controls = {
      text("Total Centro de Costo", col(l, 2), 20, chars(22)),
      value([&] { return fitChars(ccoDesc, 22); }, col(l, 24), 20, chars(22)),
      sum(DBs, "n17.2b", "ccosto", DB, 20, W), sum(CRs, "n17.2b", "ccosto", CR, 20, W)};

  runtime::Group cpt;
  cpt.name = "concepto";
  cpt.breakValue = [&] { return concepto; };
  cpt.header.height = 180;
  cpt.header.controls = {
      text("Concepto :", col(l, 4), 0, chars(11)),
      value([&] { return fitChars(concepto, 4); }, col(l, 15), 0, chars(4)),
      value([&] { return fitChars(cptDesc, 30); }, col(l, 20), 0, chars(30))};
  cpt.footer.height = 200;
  cpt.footer.controls = {
      text("Total Concepto ", col(l, 4), 20, chars(15)),
      value([&] { return fitChars(cptDesc, 27); }, col(l, 19), 20, chars(27)),
      sum(DBs, "n17.2", "concepto", DB, 20, W), sum(CRs, "n17.2", "concepto", CR, 20, W)};

  l.groups = {voucher,
              centre,
              cpt,
              accountTotalGroup(l, DB, CR, W, cuenta, DBs, CRs),
              thirdPartyTotalGroup(l, DB, CR, W, nit, DBs, CRs)};

  l.detail = movementLine(l, mcn, n, 146);

  l.pageFooter = generalTotalFooter(l, DB, CR, W, DBs, CRs);

  // With GLO:SALTO a new page starts after each cost-centre footer.
  run.open(std::move(l), "ccosto");

  expr::Scope scope = run.scope();
  scope.addRecord("MCN", &mcn);
  expr::RecordView view(m.db(), mcn, conceptViewFilter(m.sel, true),
                        conceptCostCentreOrder(m.sel), scope);
  // The groups and the movement line; the other fields are never read.
  view.need({"COMPROBANTE", "CCOSTO", "CONCEPTO", "COD_CONTABLE", "NIT", "DESCRIPCION", "EMPLEADO",
             "TIPO", "VALOR"});
  if (m.traceSql) m.traceSql(view.sql());
  const std::size_t total = view.count();
  std::size_t done = 0;
  while (view.next()) {
    cptDesc = concepts.of(concepto);
    ccoDesc = centres.of(ccosto);
    n.split(mcn.text("TIPO"), mcn.real("VALOR"));
    run.printDetail();
    if (run.archivo()) run.writeLine(movementFileLine(mcn, n));
    if (!run.progress(++done, total)) return;
  }
  run.finish();
}

}  // namespace kapor
