// "Cuenta Ccosto Resumido": the database totals the movements of the period by voucher,
// account, description, cost centre and nature; one line per total, with voucher and general
// totals.
#include "base/picture.hpp"
#include "base/text.hpp"
#include "reports/common/bands.hpp"
#include "reports/common/sql_report.hpp"
#include "reports/costcentre/cost_centre.hpp"
#include "reports/costcentre/cost_centre_sql.hpp"
#include "runtime/report_frame.hpp"

namespace kapor {

using runtime::Align;
using namespace reports;

namespace {

std::vector<runtime::ExportColumn> exportColumns() {
  return {{1, "COMPROBANTE", 100, "@s20"}, {2, "CUENTA", 100, "@s20"},
          {3, "DESCRIPCION", 100, "@s40"}, {4, "CCOSTO", 100, "@s20"},
          {5, "DEBITO", 100, "@n15"},      {6, "CREDITO", 100, "@n15"}};
}

}  // namespace

void KAPO_RPTMCNCCORES(Module& m) {
  runtime::ReportInfo info;
  info.displayName = "Kapo:RptMCNCCORes";
  info.tables = {"AGR", "CBT", "CCO", "MCN", "MPP", "WQBS", "CPC"};
  info.informe = "";  // the title stands alone
  info.previewCommands = {"Exportacion"};
  info.exportColumns = exportColumns();
  info.exportTitle = "Report the CPC";
  runtime::ReportRun run(m, info);
  if (!run.start()) return;
  const std::string dayFlag = readDayFilterFlag(m);

  // One row of the pass-through result.
  std::string voucher, account, description, centre, nature;
  double VRL_DB = 0, VRL_CR = 0;

  runtime::Layout l;
  // The page list keeps the geometry line below; the detail area starts lower so that the
  // frame's header lines (titles, period, headings) fit above it, and ends where that line says.
  l.detailArea = {354, 1573, 7781, 8677};
  l.geometryLine =
      "#REPORT,AT(354,1219,7781,9031),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,177)";
  const int DB = col(l, 59), CR = col(l, 76), W = chars(17);
  l.pageHeader = run.pageHeader({{"Por Centro de Costo Resumido"},
                                 "Ref - Kapo:RptMCNCCORes",
                                 true,
                                 {{"Debitos", DB, W, Align::Right},
                                  {"Creditos", CR, W, Align::Right}}},
                                l);

  runtime::Group group;
  group.name = "comprobante";
  group.breakValue = [&] { return voucher; };
  group.header.height = 250;
  group.header.controls = {text("Comprobante :", col(l, 0), 83, chars(14)),
                           value([&] { return voucher; }, col(l, 14), 83, chars(20))};
  group.footer.height = 250;
  group.footer.controls = {rule(DB, 10, CR + W - DB),
                           text("Total Comprobante ", col(l, 0), 40, chars(30)),
                           sum([&] { return VRL_DB; }, "n17.2b", "comprobante", DB, 40, W),
                           sum([&] { return VRL_CR; }, "n17.2b", "comprobante", CR, 40, W)};
  l.groups = {group};

  // Texts cut to their column so that a long one never runs into the next.
  l.detail.height = 177;
  l.detail.controls = {
      value([&] { return fitChars(account, 12); }, col(l, 0), 0, chars(12)),
      value([&] { return fitChars(description, 30); }, col(l, 13), 0, chars(30)),
      value([&] { return fitChars(centre, 14); }, col(l, 44), 0, chars(14)),
      value([&] { return formatNumber(VRL_DB, "n17.2"); }, DB, 0, W, Align::Right),
      value([&] { return formatNumber(VRL_CR, "n17.2b"); }, CR, 0, W, Align::Right)};

  l.pageFooter.height = 300;
  l.pageFooter.controls = {rule(DB, 20, CR + W - DB),
                           text("Total General ", col(l, 0), 60, chars(30)),
                           sum([&] { return VRL_DB; }, "n17.2", "", DB, 60, W),
                           sum([&] { return VRL_CR; }, "n17.2", "", CR, 60, W)};

  // GLO:SALTO does not apply to this report.
  run.open(std::move(l));


  SqlReport sql(run);
  const bool ok = sql.forEachPeriod([&] {
    auto rows = sql.send(costCentreSummaryStatement(m.sel, suiteQuote(m), dayFlag));
    if (!rows) return false;
    while (rows->next()) {
      const data::Cursor& c = rows->cursor();
      voucher = fitChars(clip(c.text(0)), 20);
      account = fitChars(clip(c.text(1)), 20);
      description = fitChars(clip(c.text(2)), 40);
      centre = fitChars(clip(c.text(3)), 20);
      nature = fitChars(clip(c.text(4)), 2);
      // The database's sum of cents in binary can carry noise; amounts are held to the cent.
      const double total = roundHalfAway(c.real(5), 2);
      if (nature == "DB") {
        VRL_DB = total;
        VRL_CR = 0;
      } else {
        VRL_CR = total;
        VRL_DB = 0;
      }
      rows->setProgressText(account + " " + centre);
      run.printDetail();
      run.exportRow({voucher, account, description, centre, VRL_DB, VRL_CR});
    }
    return rows->ok();
  });
  if (!ok) return;
  run.finish();
}

}  // namespace kapor
