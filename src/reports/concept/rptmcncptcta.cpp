// "Concepto Cuenta Detallado": within each voucher and concept, one line per account with its
// debit and credit totals; concept, voucher and general totals. SQL-driven, with the day
// filter of "Kapo:DiaFiltro".
#include "reports/common/sql_report.hpp"
#include "reports/concept/concept.hpp"
#include "reports/concept/concept_sql.hpp"
#include "reports/concept/movement_rows.hpp"
#include "runtime/report_frame.hpp"

namespace kapor {

using runtime::Align;
using namespace reports;

void TNLG_RPTMCNCPTCTA(Module& m) {
  runtime::ReportInfo info;
  info.displayName = "tnlg:RptMCNCptCta";
  info.tables = {"AGR", "CCO", "MCN", "MPP", "CPT", "CPC"};
  // Cut to its 40 characters: "Informe del Movimiento Contable Concepto".
  info.informe = "Informe del Movimiento Contable Concepto Cuenta";
  runtime::ReportRun run(m, info);
  if (!run.start()) return;
  const std::string dayFlag = readDayFilterFlag(m);

  data::Record mcn(data::table("MCN"));
  Descriptions concepts(m.db(), "CPT");
  std::string cptDesc;
  Nature n;

  runtime::Layout l;
  l.detailArea = {344, 1229, 7781, 9021};
  l.geometryLine =
      "#REPORT,AT(344,1229,7781,9021),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,73)";
  const int ACC = col(l, 6), DB = col(l, 47), CR = col(l, 64), W = chars(17);
  l.pageHeader = run.pageHeader({{"Concepto Cuenta"},
                                 "Ref - tnlg:RptMCNCptCta",
                                 false,
                                 {{"Cuenta", ACC, chars(21), Align::Left},
                                  {"Debitos", DB, W, Align::Right},
                                  {"Creditos", CR, W, Align::Right}}},
                                l);
  // The period goes between the account and amount headings.
  compactHeader(l.pageHeader, l, run.PER_PRO(), 28, 19);

  const std::string& comprobante = mcn.text("COMPROBANTE");
  const std::string& concepto = mcn.text("CONCEPTO");
  const std::string& cuenta = mcn.text("COD_CONTABLE");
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
  cpt.footer.height = 220;
  cpt.footer.controls = {
      rule(DB, 10, CR + W - DB), text("Total Concepto ", col(l, 2), 30, chars(15)),
      value([&] { return fitChars(cptDesc, 30); }, col(l, 17), 30, chars(30)),
      sum(DBs, "n17.2", "concepto", DB, 30, W), sum(CRs, "n17.2", "concepto", CR, 30, W)};

  // The account line is the account group's footer.
  runtime::Group account;
  account.name = "cod_contable";
  account.breakValue = [&] { return cuenta; };
  account.footer.height = 167;
  account.footer.controls = {
      value([&] { return fitChars(cuenta, 21); }, ACC, 0, chars(21)),
      sum(DBs, "n17.2b", "cod_contable", DB, 0, W), sum(CRs, "n17.2", "cod_contable", CR, 0, W)};
  l.groups = {voucher, cpt, account};

  l.detail.height = 73;
  l.detail.hidden = true;

  l.pageFooter = generalTotalFooter(l, DB, CR, W, DBs, CRs);

  // With GLO:SALTO a new page starts after each concept footer.
  run.open(std::move(l), "concepto");

  SqlReport sql(run, " mcn ", 1);
  const Quote F = suiteQuote(m);
  const bool ok = sql.forEachPeriod([&] {
    const McnStatement st = conceptAccountStatement(m.sel, F, dayFlag);
    // The condition and order are built in the shared globals and stay there.
    m.sel.FILTRADO = st.condition;
    m.sel.ORDEN = st.order;
    auto rows = sql.send(st.sql);
    if (!rows) return false;
    while (rows->next()) {
      rows->load(mcn);
      cptDesc = concepts.of(concepto);
      n.split(mcn.text("TIPO"), mcn.real("VALOR"));
      rows->setProgressText(clip(concepto) + " " + clip(cuenta));
      run.printDetail();
    }
    return rows->ok();
  });
  if (!ok) return;
  run.finish();
}

}  // namespace kapor
