// The classified payroll report: the postings of payroll, final settlements, adjustments and
// consolidation within each break value, per employee and concept (one line per concept with
// its totals), the employee's and the group's totals; after them "RESUMEN General" and the
// summary per concept, "RESUMEN del Pago".
#include "reports/classified/classified.hpp"
#include "reports/classified/family.hpp"
#include "reports/common/descriptions.hpp"
#include "reports/common/totals.hpp"

namespace kapor {

using namespace classified;
using runtime::Align;

namespace {

// The bands keep references to these members and read them at print time, so a posting has to fill
// them before it prints, and the row must stay in place as long as the bands exist.
struct Row : ClassifiedRow {
  using ClassifiedRow::ClassifiedRow;
  std::string conceptCode;  // LOC:RPMTO
  std::string conceptDesc;  // LOC:DESCPMTO
  reports::Descriptions concepts{m.db(), "CPT"};
  // QRL: by concept, for the whole run.
  reports::KeyedTotals<1> qrl;
  // Both pointers lead into qrl and are set only while summaries prints band 3. That band
  // dereferences them without a check, so it may not be printed at another moment.
  const reports::KeyedTotals<1>::Key* qrlKey = nullptr;  // the line being printed
  const reports::KeyedTotals<1>::Entry* qrlEntry = nullptr;
  // The window's texts: this report walks the period control with texts of its own.
  std::string filtrado, orden;
};

// Fills the row and the shared selection from one posting, adds it to the concept's totals and
// prints it. The texts and amounts come first because the print and the file record both read
// them.
void posting(Row& r) {
  GlobalSelection& s = r.sel();
  if (r.readEmployee()) {
    r.setEmployeeName();
    r.progress = " Generando.... " + s.NMBTRB;
  }
  r.conceptCode = r.text(r.f.concepto);
  r.conceptDesc = r.concepts.of(r.conceptCode);
  s.VRL_DB = r.n.DB;
  s.VRL_CR = r.n.CR;
  // The base counts only for type "DB": a posting of another type with base 1000 adds 0 to its
  // concept.
  s.BASE = clipView(r.text(r.f.tipo)) == "DB" ? r.mcn.real(r.f.base) : 0;
  // qrl is not emptied between periods. A concept with debits of 100 in the first period and 50 in
  // the second shows 150 in the second summary.
  r.qrl.add({r.conceptCode}, r.n, r.conceptDesc, s.BASE);
  r.resolve();
  r.print();
  if (r.run.archivo()) r.run.writeRecord({fileAmount(s.VRL_DB), fileAmount(s.VRL_CR)});
}

// After a period control row's postings: both summaries, with the sums so far.
void summaries(Row& r) {
  closeForSummary(r);
  printGeneralSummary(r, false, true);
  // Without postings the concept summary is left out whole, its heading and file lines included,
  // though the general summary has already been called.
  if (r.qrl.empty()) return;
  const bool file = r.run.archivo();
  // Bands 2 and 3 are the two that extraBands appends below, so these numbers hold only while
  // generalSummaryBands returns exactly two bands.
  r.printBand(2);
  if (file) r.run.writeRecord({"RESUMEN del Pago", "Debitos", "Creditos"});
  for (const auto& [key, e] : r.qrl) {
    r.qrlKey = &key;
    r.qrlEntry = &e;
    r.printBand(3);
    if (file)
      r.run.writeRecord(
          {fileAmount(e.debit.value()), fileAmount(e.credit.value()), clip(key[0]), clip(e.first)});
  }
  r.qrlKey = nullptr;
  r.qrlEntry = nullptr;
}

// No detail band is defined: the visible line per concept is the footer of the innermost group.
// posting calls print itself, which is why printEachRow is false.
const reports::ReportDef<Row> kReport{
    .info = {.displayName = "Tnlg:RptMcnClaRst", .tables = {"CPC", "MCN", "EMP", "CPT"}},
    .geometry = "#REPORT,AT(354,1563,8135,8688),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,208)",
    .header = classifiedHeader("Ref - Tnlg:RptMcnClaRst",
                               {{.text = "Empleado", .column = 2, .width = 12}}),
    // The current break value and its description, beside the headings.
    .headerFields = [](Row& r, const Grid& g) -> std::vector<Control> {
      // The fields refer to the selection's texts, so a page head shows the values current when it
      // is printed, not those at layout time.
      const GlobalSelection& s = r.sel();
      return {g.field(s.RPMTO, 255, 15, g.headingsY(), 20),
              g.field(s.DESCPMTO, 255, 36, g.headingsY(), 30)};
    },
    .amounts = {.debit = kAmounts.debit,
                .credit = kAmounts.credit,
                .label = kAmounts.label,
                .labelWidth = kAmounts.labelWidth,
                .totalPicture = "n13"},
    .groups = [](Row& r, const Grid& g) -> Groups {
      const GlobalSelection& s = r.sel();
      runtime::Group worker = Grid::group("empleado", r.empleadoMcn);
      worker.header =
          Grid::band(200, {g.field(r.empleadoMcn, 12, 2, 20), g.field(s.NMBTRB, 30, 15, 20)});
      worker.footer = Grid::band(
          200, {g.text("Total ", 2, 20, 6), g.field(s.NMBTRB, 30, 8, 20),
                g.debitSum("empleado", 20, "n13b"), g.creditSum("empleado", 20, "n13b")});
      // The group's name and the reset name given to its sums must be the same text, or the sums
      // would not restart with each concept.
      runtime::Group byConcept = Grid::group("concepto", r.conceptCode);
      byConcept.footer =
          Grid::band(167, {g.field(r.conceptCode, 4, 4, 0), g.field(r.conceptDesc, 255, 9, 0, 50),
                           g.debitSum("concepto", 0, "n13b"), g.creditSum("concepto", 0, "n13b")});
      return {breakGroup(r, g, true, breakTotal(r, g)), worker, byConcept};
    },
    .pageAfter = "rpmto",
    .pageFooter = [](Row&, const Grid& g) { return reports::generalTotalFooter(g); },
    .extraBands = [](Row& r, const Grid& g) -> std::vector<Band> {
      const reports::Amounts& a = g.amounts();
      std::vector<Band> b = generalSummaryBands(r, g);
      b.push_back(Grid::band(300, {g.text("RESUMEN del Pago", 0, 80, 16),
                                   g.text("Debitos", a.debit, 80, 17, Align::Right),
                                   g.text("Creditos", a.credit, 80, 17, Align::Right)}));
      // The lambdas look up the entry at print time, so the band can be built while qrlKey and
      // qrlEntry are still null.
      b.push_back(Grid::band(
          167, {g.value([&r] { return fitChars((*r.qrlKey)[0], 30); }, 0, 0, 10),
                g.value([&r] { return fitChars(r.qrlEntry->first, 50); }, 11, 0, 50),
                g.amount([&r] { return r.qrlEntry->debit.value(); }, "n13b", a.debit, 0),
                g.amount([&r] { return r.qrlEntry->credit.value(); }, "n13b", a.credit, 0)}));
      return b;
    },
    .prepare =
        [](Row& r) {
          // Copied before prepareClassified and the period walk run, so that whatever these write
          // into the selection cannot alter the copies.
          r.filtrado = r.sel().FILTRADO;
          r.orden = r.sel().ORDEN;
          return prepareClassified(r);
        },
    .sql = {.statement =
                [](const Row& r) {
                  // The window's texts go back before windowStatement builds the query. The row is
                  // const here, but the selection is reached through r.m and can still be written.
                  r.m.sel.FILTRADO = r.filtrado;
                  r.m.sel.ORDEN = r.orden;
                  return windowStatement(r);
                },
            .fields = {"EMPLEADO", "CONCEPTO", "BASE"},
            .words = " consolidado ",
            .yieldEvery = 1},
    .row = posting,
    .printEachRow = false,
    .periodEnd = summaries,
    .end = clearBreakGlobals,
};

}  // namespace

void TNLG_RPTMCNCLARST(Module& m) { reports::runSqlReport(m, kReport); }

}  // namespace kapor
