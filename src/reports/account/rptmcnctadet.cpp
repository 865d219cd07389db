// "Cuenta Detallado": within each voucher and account, one line per concept with its debit and
// credit totals, then the account's and the voucher's totals. The movements feed the totals
// through a hidden detail band; the delimited file has one line per movement.
#include "reports/account/account.hpp"
#include "reports/account/account_sql.hpp"
#include "reports/common/sql_report.hpp"
#include "reports/concept/movement_rows.hpp"
#include "runtime/report_frame.hpp"

namespace kapor {

using runtime::Align;
using namespace reports;

void KAPO_RPTMCNCTADET(Module& m) {
  runtime::ReportInfo info;
  info.displayName = "Kapo:RptMCNCtaDet";
  info.tables = {"AGR", "CCO", "MCN", "MPP", "CPT", "CPC"};
  runtime::ReportRun run(m, info);
  if (!run.start()) return;
  run.secureCancel("Kapo:RptMCNCtaDet");
  const double vereporte = textToNumber(
      m.suite().LEERVSV("Tnlg:Vereporte", "Numerica", "Visualizar tnlg:RptMCNCpts", "0"));

  data::Record mcn(data::table("MCN"));
  Descriptions concepts(m.db(), "CPT");
  std::string cptDesc;
  Nature n;

  runtime::Layout l;
  l.detailArea = {354, 1563, 7781, 8677};
  l.geometryLine =
      "#REPORT,AT(354,1563,7781,8677),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(42,,7740,94)";
  const int DB = col(l, 55), CR = col(l, 73), W = chars(17);
  l.pageHeader = run.pageHeader({{"Cuenta Detallado"},
                                 "Ref - Kapo:RptMCNCtaDet",
                                 true,
                                 {{"Debitos", DB, W, Align::Right},
                                  {"Creditos", CR, W, Align::Right}}},
                                l);
  const std::string& comprobante = mcn.text("COMPROBANTE");
  const std::string& cuenta = mcn.text("COD_CONTABLE");
  const std::string& concepto = mcn.text("CONCEPTO");
  auto DBs = [&] { return n.DB; };
  auto CRs = [&] { return n.CR; };

  runtime::Group voucher = voucherGroup(l, DB, CR, W, comprobante, DBs, CRs, 30, 25);

  runtime::Group account;
  account.name = "cod_contable";
  account.breakValue = [&] { return cuenta; };
  account.header.height = 180;
  account.header.controls = {
      text("Cuenta Contable :", col(l, 2), 0, chars(18)),
      value([&] { return fitChars(cuenta, 20); }, col(l, 20), 0, chars(20))};
  account.footer.height = 220;
  account.footer.controls = {
      rule(DB, 10, CR + W - DB), text("Cuenta Contable :", col(l, 2), 30, chars(18)),
      value([&] { return fitChars(cuenta, 20); }, col(l, 20), 30, chars(20)),
      sum(DBs, "n17.2", "cod_contable", DB, 30, W), sum(CRs, "n17.2", "cod_contable", CR, 30, W)};

  runtime::Group cpt;
  cpt.name = "concepto";
  cpt.breakValue = [&] { return concepto; };
  cpt.footer.height = 167;
  cpt.footer.controls = {
      text("Concepto :", col(l, 4), 0, chars(11)),
      value([&] { return fitChars(concepto, 4); }, col(l, 15), 0, chars(4)),
      value([&] { return fitChars(cptDesc, 35); }, col(l, 20), 0, chars(35)),
      sum(DBs, "n17.2", "concepto", DB, 0, W), sum(CRs, "n17.2", "concepto", CR, 0, W)};
  l.groups = {voucher, account, cpt};

  l.detail.height = 94;
  l.detail.hidden = true;
  l.detail.controls = {
      value([&] { return fitChars(concepto, 4); }, col(l, 0), 0, chars(4)),
      value([&] { return fitChars(cptDesc, 60); }, col(l, 5), 0, chars(48)),
      amount(DBs, "n17.2", DB, 0, W), amount(CRs, "n17.2b", CR, 0, W)};

  l.pageFooter = generalTotalFooter(l, DB, CR, W, DBs, CRs, 30, 25);
  run.open(std::move(l));

  SqlReport sql(run, " mcn ", 1);
  const Quote F = suiteQuote(m);
  bool ended = false;
  const bool ok = sql.forEachPeriod([&] {
    const McnStatement st = accountDetailStatement(m.sel, F);
    auto rows = sql.send(st.sql);
    if (!rows) return false;
    while (rows->next()) {
      // Diagnostic switch: the statement's texts before every movement; ending stops the run.
      if (vereporte != 0 &&
          m.ui().stop(" loc:filtrado " + st.condition + " loc:orden " + st.order)) {
        ended = true;
        return false;
      }
      rows->load(mcn);
      cptDesc = concepts.of(concepto);
      n.split(mcn.text("TIPO"), mcn.real("VALOR"));
      rows->setProgressText(clip(concepto));
      run.printDetail();
      if (run.archivo())
        run.writeLine(clip(concepto) + "," + clip(cptDesc) + "," + formatNumber(n.DB, "n015.2") +
                      "," + formatNumber(n.CR, "n015.2") + ",");
    }
    return rows->ok();
  });
  if (ended) run.cancel();
  if (!ok || ended) return;
  run.finish();
}

}  // namespace kapor
