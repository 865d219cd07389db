// "Centro de Costo Detallado": for each voucher and cost centre of the period, one line per
// account with its debit and credit totals, then cost-centre, voucher and general totals.
// The movements come from one statement per period control row.
#include <map>
#include <tuple>

#include "base/money.hpp"
#include "base/picture.hpp"
#include "base/text.hpp"
#include "reports/common/bands.hpp"
#include "reports/common/cost_centre_lookup.hpp"
#include "reports/common/sql_report.hpp"
#include "reports/costcentre/cost_centre.hpp"
#include "reports/costcentre/cost_centre_sql.hpp"
#include "runtime/report_frame.hpp"

namespace kapor {

using runtime::Align;
using namespace reports;

namespace {

// The account queue: one entry per voucher, cost centre and account, in key order.
struct AccountTotal {
  std::string description;  // of the first movement of the entry
  MoneySum debit, credit;
};
using AccountKey = std::tuple<std::string, std::string, std::string>;

std::vector<runtime::ExportColumn> exportColumns() {
  return {{1, "Comprobante", 100, "@s20"},
          {2, "Centro de Costo", 100, "@s20"},
          {3, "Descripcion", 100, "@s40"},
          {4, "Debito", 100, "@n15"},
          {5, "Credito", 100, "@n15"}};
}

}  // namespace

void TNLG_RPTMCNCCODET(Module& m) {
  runtime::ReportInfo info;
  info.displayName = "tnlg:RptMCNCCodet";
  info.tables = {"AGR", "CCO", "MCN", "MPP", "CPC"};
  info.previewCommands = {"Exportacion"};
  info.exportColumns = exportColumns();
  info.exportTitle = "Report the CPC";
  runtime::ReportRun run(m, info);
  if (!run.start()) return;
  const std::string dayFlag = readDayFilterFlag(m);

  data::Record mcn(data::table("MCN"));
  data::Record cco(data::table("CCO"));
  double VRL_DB = 0, VRL_CR = 0;
  std::string accountDescription;  // of the queue entry of the current row

  runtime::Layout l;
  // The page list keeps the geometry line below; the detail area starts lower so that the
  // frame's header lines (titles, period, headings) fit above it, and ends where that line says.
  l.detailArea = {354, 1573, 7781, 8677};
  l.geometryLine =
      "#REPORT,AT(354,1219,7781,9031),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)";
  const int DB = col(l, 59), CR = col(l, 76), W = chars(17);
  l.pageHeader = run.pageHeader({{"Detallado"},
                                 "Ref - Tnlg:RptMCNCCOdet",
                                 true,
                                 {{"Debitos", DB, W, Align::Right},
                                  {"Creditos", CR, W, Align::Right}}},
                                l);
  const int iCmp = mcn.index("COMPROBANTE"), iCco = mcn.index("CCOSTO"),
            iCta = mcn.index("COD_CONTABLE"), iTipo = mcn.index("TIPO"),
            iValor = mcn.index("VALOR"), iDesc = mcn.index("DESCRIPCION");
  const int ccoDesc = cco.index("DESCRIPCION");

  runtime::Group voucher;
  voucher.name = "comprobante";
  voucher.breakValue = [&] { return mcn.text(iCmp); };
  voucher.header.height = 250;
  voucher.header.controls = {text("Comprobante :", col(l, 0), 83, chars(14)),
                             value([&] { return fitChars(mcn.text(iCmp), 20); }, col(l, 14), 83,
                                   chars(20))};
  voucher.footer.height = 250;
  voucher.footer.controls = {rule(DB, 10, CR + W - DB),
                             text("Total Comprobante ", col(l, 0), 40, chars(30)),
                             sum([&] { return VRL_DB; }, "n17.2b", "comprobante", DB, 40, W),
                             sum([&] { return VRL_CR; }, "n17.2b", "comprobante", CR, 40, W)};

  runtime::Group centre;
  centre.name = "ccosto";
  centre.breakValue = [&] { return mcn.text(iCco); };
  centre.header.height = 200;
  centre.header.controls = {
      value([&] { return fitChars(mcn.text(iCco), 20); }, col(l, 2), 20, chars(20)),
      value([&] { return fitChars(cco.text(ccoDesc), 30); }, col(l, 23), 20, chars(30))};
  centre.footer.height = 230;
  centre.footer.controls = {
      rule(DB, 10, CR + W - DB),
      text("Total Centro de Costo", col(l, 2), 30, chars(22)),
      value([&] { return fitChars(cco.text(ccoDesc), 30); }, col(l, 25), 30, chars(30)),
      sum([&] { return VRL_DB; }, "n17.2b", "ccosto", DB, 30, W),
      sum([&] { return VRL_CR; }, "n17.2b", "ccosto", CR, 30, W)};

  runtime::Group account;
  account.name = "cod_contable";
  account.breakValue = [&] { return mcn.text(iCta); };
  account.footer.height = 167;
  account.footer.controls = {
      value([&] { return fitChars(mcn.text(iCta), 30); }, col(l, 4), 0, chars(16)),
      value([&] { return fitChars(accountDescription, 30); }, col(l, 21), 0, chars(30)),
      sum([&] { return VRL_DB; }, "n17.2b", "cod_contable", DB, 0, W),
      sum([&] { return VRL_CR; }, "n17.2b", "cod_contable", CR, 0, W)};
  l.groups = {voucher, centre, account};

  l.detail.height = 146;
  l.detail.hidden = true;

  l.pageFooter.height = 300;
  l.pageFooter.controls = {rule(DB, 20, CR + W - DB),
                           text("Total General ", col(l, 0), 60, chars(30)),
                           sum([&] { return VRL_DB; }, "n17.2", "", DB, 60, W),
                           sum([&] { return VRL_CR; }, "n17.2", "", CR, 60, W)};

  // With GLO:SALTO a new page starts after each cost-centre footer.
  run.open(std::move(l), "ccosto");


  SqlReport sql(run);
  const bool ok = sql.forEachPeriod([&] {
    std::map<AccountKey, AccountTotal> accounts;
    auto rows = sql.send(costCentreDetailStatement(m.sel, suiteQuote(m), dayFlag));
    if (!rows) return false;
    std::string previousCentre;
    bool first = true;
    while (rows->next()) {
      rows->load(mcn);
      const std::string& centreCode = mcn.text(iCco);
      if (first || centreCode != previousCentre) {
        fetchCostCentre(m, cco, centreCode);
        previousCentre = centreCode;
        first = false;
      }
      if (mcn.text(iTipo) == "DB") {
        VRL_DB = mcn.real(iValor);
        VRL_CR = 0;
      } else {
        VRL_CR = mcn.real(iValor);
        VRL_DB = 0;
      }
      auto [it, inserted] = accounts.try_emplace(
          AccountKey{clip(mcn.text(iCmp)), clip(centreCode), clip(mcn.text(iCta))});
      if (inserted) it->second.description = mcn.text(iDesc);
      it->second.debit.add(VRL_DB);
      it->second.credit.add(VRL_CR);
      accountDescription = it->second.description;
      rows->setProgressText(clip(centreCode) + " " + clip(mcn.text(iCta)));
      run.printDetail();
    }
    if (!rows->ok()) return false;
    for (const auto& [key, total] : accounts) {
      const auto& [cmp, centreCode, cta] = key;
      const double db = total.debit.value(), cr = total.credit.value();
      if (run.archivo())
        run.writeLine(cmp + "," + centreCode + "," + clip(total.description) + "," + cta + "," +
                      formatNumber(db, "n015.2") + "," + formatNumber(cr, "n015.2") + ",");
      run.exportRow({cmp, centreCode, fitChars(total.description, 255), db, cr});
    }
    return true;
  });
  if (!ok) return;
  run.finish();
}

}  // namespace kapor
