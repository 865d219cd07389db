// "Tercero Sumario": for each voucher of the period, one line per account and third party with
// the net of its movements, shown as a debit when positive and otherwise as a credit (zero or
// negative), with voucher and general totals. One statement per period control row.
#include "reports/common/file_line.hpp"
#include "reports/common/report.hpp"
#include "reports/thirdparty/third_party.hpp"
#include "reports/thirdparty/third_party_sql.hpp"

namespace kapor {

using namespace reports;

namespace {

struct Row : ReportRow {
  using ReportRow::ReportRow;
  NetWalk walk;
  NetWalk::Line line;  // the line being printed (SAV:)
};

NetWalk::Row movement(const ReportRow& r) {
  NetWalk::Row row;
  row.voucher = fitChars(r.field("COMPROBANTE"), 6);
  row.account = fitChars(r.field("COD_CONTABLE"), 16);
  row.thirdParty = fitChars(r.field("NIT"), 12);
  row.description = fitChars(r.field("DESCRIPCION"), 60);
  row.costCentre = fitChars(r.field("CCOSTO"), 20);
  row.debit = r.n.DB;
  row.credit = r.n.CR;
  return row;
}

// A combination ended: its line shows the first movement and the net.
void printLine(Row& r, const NetWalk::Line& line) {
  r.line = line;
  r.n = line.split();
  r.print();
}

const ReportDef<Row> kReport{
    .info = {.displayName = "tnlg:RptMCNTerSu",
             .tables = {"AGR", "CCO", "MCN", "MPP", "CPC"},
             .informe = ""},  // no title or period line
    .geometry = "#REPORT,AT(354,1240,7781,9250),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)",
    .header = {.titles = {"Tercero Sumario"},
               .reference = "Ref - tnlg:RptMCNTerSu",
               .period = Period::None},
    // The voucher the page starts with.
    .headerFields = [](Row& r, const Grid& g) { return pageVoucher(g, r.line.first.voucher); },
    // A net credit prints negative: the line's credit and the totals take 18 characters, so
    // that one of tens of billions fits.
    .amounts = {.debit = 57, .credit = 76, .label = 0, .labelWidth = 30, .totalPicture = "n18.2"},
    .groups = [](Row& r, const Grid& g) -> Groups {
      return {voucherGroup(g, r.line.first.voucher,
                           {.headerHeight = 250, .headerY = 83, .picture = "n18.2"})};
    },
    // Texts cut to their column so that a long description never runs into the amounts.
    .detail =
        [](Row& r, const Grid& g) {
          const NetWalk::Row& f = r.line.first;
          return Grid::band(
              0, {g.field(f.account, 16, 0, 0), g.field(f.thirdParty, 12, 17, 0),
                  g.field(f.description, 26, 30, 0), g.debit("n17.2"), g.credit("n18.2")});
        },
    .secureCancel = true,
    // The progress window takes its turn at every row.
    .sql = {.statement =
                [](const Row& r) {
                  return McnStatement{.sql = thirdPartySummaryStatement(r.sel(), r.F, r.dayFlag)};
                },
            .fields = {"COMPROBANTE", "CCOSTO", "COD_CONTABLE", "NIT", "DESCRIPCION"},
            .dayFilter = true,
            .yieldEvery = 1},
    .row =
        [](Row& r) {
          r.progress = clip(r.field("CCOSTO")) + " " + clip(r.field("COD_CONTABLE"));
          NetWalk::Line ended;
          if (r.walk.add(movement(r), ended)) printLine(r, ended);
        },
    .printEachRow = false,
    .periodEnd =
        [](Row& r) {
          NetWalk::Line ended;
          if (r.walk.finish(ended)) printLine(r, ended);
          // One line per period row: the last movement read and the net of the last line
          // printed.
          if (r.run.archivo()) {
            const NetWalk::Row last = movement(r);
            r.writeLine(FileLine()
                            .text(last.account)
                            .text(last.thirdParty)
                            .text(last.description)
                            .amount(r.n.DB)
                            .amount(r.n.CR));
          }
        },
    // Each line shows its combination's net by its sign.
    .total = {.kind = TotalKind::Net},
};

}  // namespace

void TNLG_RPTMCNTERSU(Module& m) { runSqlReport(m, kReport); }

}  // namespace kapor
