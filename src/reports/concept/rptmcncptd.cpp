// "Concepto Detallado": every movement of the period within voucher, concept, account and
// third party, restricted further by the condition the classification service left in
// GLO:FILTRADO. SQL-driven: one statement per period control row.
#include "reports/common/sql_report.hpp"
#include "reports/concept/concept.hpp"
#include "reports/concept/concept_sql.hpp"
#include "reports/concept/movement_condition.hpp"
#include "reports/concept/movement_rows.hpp"
#include "runtime/report_frame.hpp"

namespace kapor {

using runtime::Align;
using namespace reports;

void TNLG_RPTMCNCPTD(Module& m) {
  runtime::ReportInfo info;
  info.displayName = "tnlg:RptMCNCptD";
  info.tables = {"AGR", "CCO", "MCN", "MPP", "CPT", "CPC"};
  info.informe = "Informe del Movimiento Contable Concepto";
  runtime::ReportRun run(m, info);
  // What the classification left, taken before the period walk puts its filter there; the
  // report hands both globals back as it found them.
  const std::string classification = clip(m.sel.FILTRADO);
  struct Restore {
    GlobalSelection& s;
    std::string filtrado, orden;
    ~Restore() {
      s.FILTRADO = filtrado;
      s.ORDEN = orden;
    }
  } restore{m.sel, m.sel.FILTRADO, m.sel.ORDEN};
  if (!run.start()) return;
  checkMovementCondition(classification);

  data::Record mcn(data::table("MCN"));
  Descriptions concepts(m.db(), "CPT");
  std::string cptDesc;
  Nature n;

  runtime::Layout l;
  l.detailArea = {354, 1563, 7781, 8688};
  l.geometryLine =
      "#REPORT,AT(354,1563,7781,8688),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)";
  const MovementColumns c(l);
  const int DB = c.debit, CR = c.credit, W = c.amount;
  l.pageHeader = run.pageHeader({{"Concepto Detallado"},
                                 "Ref - tnlg:RptMCNCCPT",
                                 true,
                                 {{"Debitos", DB, W, Align::Right},
                                  {"Creditos", CR, W, Align::Right}}},
                                l);
  const std::string& comprobante = mcn.text("COMPROBANTE");
  const std::string& concepto = mcn.text("CONCEPTO");
  const std::string& cuenta = mcn.text("COD_CONTABLE");
  const std::string& nit = mcn.text("NIT");
  auto DBs = [&] { return n.DB; };
  auto CRs = [&] { return n.CR; };

  runtime::Group voucher = voucherGroup(l, DB, CR, W, comprobante, DBs, CRs);

  runtime::Group cpt;
  cpt.name = "concepto";
  cpt.breakValue = [&] { return concepto; };
  cpt.header.height = 180;
  cpt.header.controls = {
      text("Concepto :", col(l, 2), 0, chars(11)),
      value([&] { return fitChars(concepto, 4); }, col(l, 13), 0, chars(4)),
      value([&] { return fitChars(cptDesc, 30); }, col(l, 18), 0, chars(30))};
  cpt.footer.height = 200;
  cpt.footer.controls = {
      text("Total Concepto ", col(l, 2), 20, chars(15)),
      value([&] { return fitChars(cptDesc, 29); }, col(l, 17), 20, chars(29)),
      sum(DBs, "n17.2", "concepto", DB, 20, W), sum(CRs, "n17.2", "concepto", CR, 20, W)};

  l.groups = {voucher, cpt, accountTotalGroup(l, DB, CR, W, cuenta, DBs, CRs),
              thirdPartyTotalGroup(l, DB, CR, W, nit, DBs, CRs)};

  l.detail = movementLine(l, mcn, n, 146);

  l.pageFooter = generalTotalFooter(l, DB, CR, W, DBs, CRs);

  // With GLO:SALTO a new page starts after each concept footer.
  run.open(std::move(l), "concepto");

  SqlReport sql(run, " mcn ");
  const Quote F = suiteQuote(m);
  const bool ok = sql.forEachPeriod([&] {
    const McnStatement st = conceptDetailStatement(m.sel, F, classification);
    auto rows = sql.send(st.sql);
    if (!rows) return false;
    while (rows->next()) {
      rows->load(mcn);
      cptDesc = concepts.of(concepto);
      n.split(mcn.text("TIPO"), mcn.real("VALOR"));
      run.printDetail();
      rows->setProgressText(clip(concepto));
      if (run.archivo()) run.writeLine(movementFileLine(mcn, n));
    }
    return rows->ok();
  });
  if (!ok) return;
  run.finish();
}

}  // namespace kapor
