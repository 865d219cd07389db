// "Tercero Sumario": for each voucher of the period, one line per account and third party with
// the net of its movements, shown as a debit when positive and otherwise as a credit (zero or
// negative), with voucher and general totals. One statement per period control row.
#include "base/picture.hpp"
#include "base/text.hpp"
#include "reports/common/bands.hpp"
#include "reports/common/sql_report.hpp"
#include "reports/thirdparty/third_party.hpp"
#include "reports/thirdparty/third_party_sql.hpp"
#include "runtime/report_frame.hpp"

namespace kapor {

namespace reports {

NetWalk::Key NetWalk::keyOf(const Row& r) {
  return {clip(r.voucher), clip(r.account), clip(r.thirdParty)};
}

bool NetWalk::add(const Row& r, Line& ended) {
  Key k = keyOf(r);
  bool emitted = false;
  if (open_ && k != key_) emitted = finish(ended);
  if (!open_) {
    open_ = true;
    key_ = std::move(k);
    current_ = Line{r, 0};
    net_.reset();
  }
  net_.add(r.debit - r.credit);
  return emitted;
}

bool NetWalk::finish(Line& ended) {
  if (!open_) return false;
  open_ = false;
  // Amounts are cents: a net of -1e-17 from binary noise is a zero, not a credit.
  current_.net = roundHalfAway(net_.value(), 2);
  if (current_.net == 0) current_.net = 0;  // no negative zero
  ended = current_;
  return true;
}

}  // namespace reports

using runtime::Align;
using namespace reports;

void TNLG_RPTMCNTERSU(Module& m) {
  runtime::ReportInfo info;
  info.displayName = "tnlg:RptMCNTerSu";
  info.tables = {"AGR", "CCO", "MCN", "MPP", "CPC"};
  info.informe = "";  // no title or period line
  runtime::ReportRun run(m, info);
  if (!run.start()) return;
  run.secureCancel(info.displayName);
  const std::string dayFlag = readDayFilterFlag(m);

  data::Record mcn(data::table("MCN"));
  NetWalk::Line SAV;  // the line being printed
  double NETO_DB = 0, NETO_CR = 0;

  runtime::Layout l;
  // The page list keeps the geometry line below; the detail area starts lower so that the
  // frame's header lines (titles, period, headings) fit above it, and ends where that line says.
  l.detailArea = {354, 1573, 7781, 8917};
  l.geometryLine = "#REPORT,AT(354,1240,7781,9250),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)";
  const int DB = col(l, 59), CR = col(l, 76), W = chars(17);
  l.pageHeader =
      run.pageHeader({{"Tercero Sumario"},
                      "Ref - tnlg:RptMCNTerSu",
                      false,
                      {{"Debitos", DB, W, Align::Right}, {"Creditos", CR, W, Align::Right}}},
                     l);
  // The voucher the page starts with.
  l.pageHeader.controls.push_back(text("Comprobante", col(l, 0), l.detailArea.y - 207, chars(12)));
  l.pageHeader.controls.push_back(value([&] { return fitChars(SAV.first.voucher, 6); }, col(l, 12),
                                        l.detailArea.y - 207, chars(6)));

  runtime::Group voucher;
  voucher.name = "comprobante";
  voucher.breakValue = [&] { return SAV.first.voucher; };
  voucher.header.height = 250;
  voucher.header.controls = {
      text("Comprobante :", col(l, 0), 83, chars(14)),
      value([&] { return fitChars(SAV.first.voucher, 6); }, col(l, 14), 83, chars(6))};
  voucher.footer.height = 250;
  voucher.footer.controls = {rule(DB, 10, CR + W - DB),
                             text("Total Comprobante ", col(l, 0), 40, chars(30)),
                             sum([&] { return NETO_DB; }, "n17.2", "comprobante", DB, 40, W),
                             sum([&] { return NETO_CR; }, "n17.2", "comprobante", CR, 40, W)};
  l.groups = {voucher};

  // Texts cut to their column so that a long description never runs into the amounts.
  l.detail.height = 146;
  l.detail.controls = {
      value([&] { return fitChars(SAV.first.account, 16); }, col(l, 0), 0, chars(16)),
      value([&] { return fitChars(SAV.first.thirdParty, 12); }, col(l, 17), 0, chars(12)),
      value([&] { return fitChars(SAV.first.description, 28); }, col(l, 30), 0, chars(28)),
      value([&] { return formatNumber(NETO_DB, "n17.2"); }, DB, 0, W, Align::Right),
      value([&] { return formatNumber(NETO_CR, "n17.2"); }, CR, 0, W, Align::Right)};

  l.pageFooter.height = 300;
  l.pageFooter.controls = {rule(DB, 20, CR + W - DB),
                           text("Total General ", col(l, 0), 60, chars(30)),
                           sum([&] { return NETO_DB; }, "n17.2", "", DB, 60, W),
                           sum([&] { return NETO_CR; }, "n17.2", "", CR, 60, W)};

  run.open(std::move(l));

  auto rowOf = [&](const data::Record& r) {
    NetWalk::Row row;
    row.voucher = fitChars(r.text("COMPROBANTE"), 6);
    row.account = fitChars(r.text("COD_CONTABLE"), 16);
    row.thirdParty = fitChars(r.text("NIT"), 12);
    row.description = fitChars(r.text("DESCRIPCION"), 60);
    row.costCentre = fitChars(r.text("CCOSTO"), 20);
    const double valor = r.real("VALOR");
    (r.text("TIPO") == "DB" ? row.debit : row.credit) = valor;
    return row;
  };
  auto print = [&](const NetWalk::Line& line) {
    SAV = line;
    NETO_DB = line.netDebit();
    NETO_CR = line.netCredit();
    run.printDetail();
  };

  // The progress window takes its turn at every row.
  SqlReport sql(run, " ", 1);
  const bool ok = sql.forEachPeriod([&] {
    NetWalk walk;
    mcn.clear();
    auto rows = sql.send(thirdPartySummaryStatement(m.sel, suiteQuote(m), dayFlag));
    if (!rows) return false;
    NetWalk::Line ended;
    while (rows->next()) {
      rows->load(mcn);
      rows->setProgressText(clip(mcn.text("CCOSTO")) + " " + clip(mcn.text("COD_CONTABLE")));
      if (walk.add(rowOf(mcn), ended)) print(ended);
    }
    if (!rows->ok()) return false;
    if (walk.finish(ended)) print(ended);
    // One line per period row: the last movement read and the net of the last line printed.
    if (run.archivo()) {
      const NetWalk::Row last = rowOf(mcn);
      run.writeLine(clip(last.account) + "," + clip(last.thirdParty) + "," +
                    clip(last.description) + "," + formatNumber(NETO_DB, "n015.2") + "," +
                    formatNumber(NETO_CR, "n015.2") + ",");
    }
    return true;
  });
  if (!ok) return;
  run.finish();
}

}  // namespace kapor
