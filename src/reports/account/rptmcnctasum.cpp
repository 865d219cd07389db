// "Cuenta Sumario": one line per account within each voucher, voucher totals and a running
// general total. Movements without a concept are left out. Beside the pages the report keeps
// one summary entry per voucher and account, written to the delimited file after each period's
// movements and offered to the spreadsheet export.
#include "reports/account/account.hpp"
#include "reports/account/account_sql.hpp"
#include "reports/common/sql_report.hpp"
#include "reports/concept/movement_rows.hpp"
#include "runtime/report_frame.hpp"

namespace kapor {

using runtime::Align;
using namespace reports;

namespace reports {

ReportExport accountSummaryExport(std::vector<runtime::ExportRow> data) {
  ReportExport e;
  runtime::ExportQueues& q = e.queues;
  q.columns = {{1, "COMPROBANTE", 100, "@s20"},
               {2, "CÓDIGO CONTABLE", 100, "@s30"},
               {3, "Debitos", 100, "@n17.2"},
               {4, "Creditos", 100, "@n17.2"}};
  q.parameters = runtime::exportParameters(q.columns);
  q.data = std::move(data);
  e.title = "Report the MCN";
  e.fileName = exportFileName("Kapo:RptMCNCtaSum");
  return e;
}

}  // namespace reports

void KAPO_RPTMCNCTASUM(Module& m) {
  runtime::ReportInfo info;
  info.displayName = "Kapo:RptMCNCtaSum";
  info.tables = {"AGR", "CCO", "MCN", "MPP", "CPT", "CPC"};
  info.previewCommands = {"Exportacion"};
  const ReportExport shape = accountSummaryExport({});
  info.exportColumns = shape.queues.columns;
  info.exportTitle = shape.title;
  runtime::ReportRun run(m, info);
  if (!run.start()) return;
  // Read as the detailed account report does; this report makes no use of it.
  (void)m.suite().LEERVSV("Tnlg:Vereporte", "Numerica", "Visualizar tnlg:RptMCNCpts", "0");

  data::Record mcn(data::table("MCN"));
  Nature n;

  runtime::Layout l;
  l.detailArea = {354, 1563, 7781, 8677};
  l.geometryLine =
      "#REPORT,AT(354,1563,7781,8677),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(42,,7740,94)";
  const MovementColumns c(l);
  const int DB = c.debit, CR = c.credit, W = c.amount;
  l.pageHeader = run.pageHeader({{"Cuenta Sumario"},
                                 "Ref - Kapo:RptMCNCtaSum",
                                 true,
                                 {{"Debitos", DB, W, Align::Right},
                                  {"Creditos", CR, W, Align::Right}}},
                                l);
  const std::string& comprobante = mcn.text("COMPROBANTE");
  const std::string& cuenta = mcn.text("COD_CONTABLE");
  auto DBs = [&] { return n.DB; };
  auto CRs = [&] { return n.CR; };

  runtime::Group voucher = voucherGroup(l, DB, CR, W, comprobante, DBs, CRs);

  runtime::Group account;
  account.name = "cod_contable";
  account.breakValue = [&] { return cuenta; };
  account.footer.height = 167;
  account.footer.controls = {
      text("Cuenta Contable :", col(l, 2), 0, chars(18)),
      value([&] { return fitChars(cuenta, 20); }, col(l, 20), 0, chars(20)),
      sum(DBs, "n17.2", "cod_contable", DB, 0, W), sum(CRs, "n17.2", "cod_contable", CR, 0, W)};
  l.groups = {voucher, account};

  l.detail = movementLine(l, mcn, n, 94);
  l.detail.hidden = true;

  l.pageFooter = generalTotalFooter(l, DB, CR, W, DBs, CRs);
  run.open(std::move(l));

  SqlReport sql(run, " ");
  sql.statementFirstInMessage();
  const Quote F = suiteQuote(m);
  const bool ok = sql.forEachPeriod([&] {
    const McnStatement st = accountSummaryStatement(m.sel, F);
    auto rows = sql.send(st.sql);
    if (!rows) return false;
    AccountSummary summary;
    while (rows->next()) {
      rows->load(mcn);
      n.split(mcn.text("TIPO"), mcn.real("VALOR"));
      auto [it, inserted] = summary.try_emplace({comprobante, cuenta});
      if (inserted) it->second.description = mcn.text("DESCRIPCION");
      it->second.debit.add(n.DB);
      it->second.credit.add(n.CR);
      rows->setProgressText(clip(mcn.text("CCOSTO")) + " " + clip(cuenta));
      run.printDetail();
    }
    if (!rows->ok()) return false;
    for (const auto& [key, e] : summary) {
      const auto& [cmp, cta] = key;
      const double db = e.debit.value(), cr = e.credit.value();
      if (run.archivo())
        run.writeLine(clip(cmp) + "," + clip(cta) + "," + formatNumber(db, "n015.2") + "," +
                      formatNumber(cr, "n015.2") + ",");
      run.exportRow({clip(cmp), clip(cta), db, cr});
    }
    return true;
  });
  if (!ok) return;
  run.finish();
}

}  // namespace kapor
