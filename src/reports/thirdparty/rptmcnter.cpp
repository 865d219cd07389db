// "Centro de Costo Tercero Detallado": for each voucher and cost centre of the period, one line
// per account and third party with its debit and credit totals, then cost-centre, voucher and
// general totals. The movements come from one statement per period control row.
#include "base/text.hpp"
#include "reports/common/bands.hpp"
#include "reports/common/cost_centre_lookup.hpp"
#include "reports/common/sql_report.hpp"
#include "reports/thirdparty/third_party.hpp"
#include "reports/thirdparty/third_party_sql.hpp"
#include "runtime/report_frame.hpp"

namespace kapor {

using runtime::Align;
using namespace reports;

void TNLG_RPTMCNTER(Module& m) {
  runtime::ReportInfo info;
  info.displayName = "Tnlg:RptMcnTER";
  info.tables = {"AGR", "CCO", "MCN", "MPP", "CPC"};
  runtime::ReportRun run(m, info);
  if (!run.start()) return;
  run.secureCancel(info.displayName);

  data::Record mcn(data::table("MCN"));
  data::Record cco(data::table("CCO"));
  double VRL_DB = 0, VRL_CR = 0;

  runtime::Layout l;
  // The page list keeps the geometry line below; the detail area starts lower so that the
  // frame's header lines (titles, period, headings) fit above it, and ends where that line says.
  l.detailArea = {354, 1573, 7781, 8677};
  l.geometryLine = "#REPORT,AT(354,1354,7781,8896),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)";
  const int DB = col(l, 59), CR = col(l, 76), W = chars(17);
  const int iCmp = mcn.index("COMPROBANTE"), iCco = mcn.index("CCOSTO"),
            iCta = mcn.index("COD_CONTABLE"), iNit = mcn.index("NIT"),
            iDesc = mcn.index("DESCRIPCION"), iTipo = mcn.index("TIPO"),
            iValor = mcn.index("VALOR");
  const int ccoDesc = cco.index("DESCRIPCION");

  l.pageHeader =
      run.pageHeader({{"Tercero Detallado"},
                      "Ref - tnlg:RptMCNCCoTERdet",
                      true,
                      {{"Debitos", DB, W, Align::Right}, {"Creditos", CR, W, Align::Right}}},
                     l);
  // The voucher the page starts with.
  l.pageHeader.controls.push_back(text("Comprobante", col(l, 0), l.detailArea.y - 207, chars(12)));
  l.pageHeader.controls.push_back(value([&] { return fitChars(mcn.text(iCmp), 6); }, col(l, 12),
                                        l.detailArea.y - 207, chars(6)));

  runtime::Group voucher;
  voucher.name = "comprobante";
  voucher.breakValue = [&] { return mcn.text(iCmp); };
  voucher.header.height = 250;
  voucher.header.controls = {
      text("Comprobante :", col(l, 0), 83, chars(14)),
      value([&] { return fitChars(mcn.text(iCmp), 6); }, col(l, 14), 83, chars(6))};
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
      text("Centro de Costo :", col(l, 2), 20, chars(18)),
      value([&] { return fitChars(mcn.text(iCco), 20); }, col(l, 20), 20, chars(20)),
      value([&] { return fitChars(cco.text(ccoDesc), 30); }, col(l, 41), 20, chars(30))};
  centre.footer.height = 230;
  centre.footer.controls = {
      rule(DB, 10, CR + W - DB),
      value([&] { return fitChars(cco.text(ccoDesc), 30); }, col(l, 2), 30, chars(30)),
      text("Total Centro de Costo", col(l, 33), 30, chars(22)),
      sum([&] { return VRL_DB; }, "n17.2b", "ccosto", DB, 30, W),
      sum([&] { return VRL_CR; }, "n17.2b", "ccosto", CR, 30, W)};

  // The account only breaks: its line is the third party's footer.
  runtime::Group account;
  account.name = "cod_contable";
  account.breakValue = [&] { return mcn.text(iCta); };

  runtime::Group third;
  third.name = "nit";
  third.breakValue = [&] { return mcn.text(iNit); };
  third.footer.height = 167;
  third.footer.controls = {
      value([&] { return fitChars(mcn.text(iCta), 20); }, col(l, 2), 0, chars(14)),
      value([&] { return fitChars(mcn.text(iNit), 12); }, col(l, 17), 0, chars(12)),
      value([&] { return fitChars(mcn.text(iDesc), 28); }, col(l, 30), 0, chars(28)),
      sum([&] { return VRL_DB; }, "n17.2b", "nit", DB, 0, W),
      sum([&] { return VRL_CR; }, "n17.2b", "nit", CR, 0, W)};
  l.groups = {voucher, centre, account, third};

  l.detail.height = 146;
  l.detail.hidden = true;

  l.pageFooter.height = 300;
  l.pageFooter.controls = {rule(DB, 20, CR + W - DB),
                           text("Total General ", col(l, 0), 60, chars(30)),
                           sum([&] { return VRL_DB; }, "n17.2", "", DB, 60, W),
                           sum([&] { return VRL_CR; }, "n17.2", "", CR, 60, W)};

  // With GLO:SALTO a new page starts after each cost-centre footer.
  run.open(std::move(l), "ccosto");

  // The progress window takes its turn at every row.
  SqlReport sql(run, " ", 1);
  const bool ok = sql.forEachPeriod([&] {
    auto rows = sql.send(thirdPartyDetailStatement(m.sel, suiteQuote(m)));
    if (!rows) return false;
    std::string previousCentre;  // empty at the start of every period row
    while (rows->next()) {
      rows->load(mcn);
      const std::string& centreCode = mcn.text(iCco);
      rows->setProgressText(clip(centreCode) + " " + clip(mcn.text(iCta)));
      if (centreCode != previousCentre) {
        fetchCostCentre(m, cco, centreCode);
        previousCentre = centreCode;
      }
      if (mcn.text(iTipo) == "DB") {
        VRL_DB = mcn.real(iValor);
        VRL_CR = 0;
      } else {
        VRL_CR = mcn.real(iValor);
        VRL_DB = 0;
      }
      run.printDetail();
    }
    return rows->ok();
  });
  if (!ok) return;
  run.finish();
}

}  // namespace kapor
