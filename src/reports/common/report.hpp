#pragma once
// A report as a definition, and the two runners that run one: the record-view design (a
// filtered, ordered view over MCN) and the SQL-driven design (one statement per driving row of
// CPC or VSY). The definition states what is the report's own: display name and tables,
// geometry line, titles, amount columns, groups by name, the page-break group, export, where
// its rows come from and what it does with each; the runner does the rest in the frame's
// order: start, the day filter, the period walk, the debit/credit split, progress, the detail
// print, the "Archivo" line and the end. src/README.md ("Writing a report") has an example.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "data/database.hpp"
#include "expr/expr.hpp"
#include "expr/view.hpp"
#include "frame/module.hpp"
#include "reports/common/bands.hpp"
#include "reports/common/nature.hpp"
#include "reports/common/sql_report.hpp"
#include "reports/common/total_proof.hpp"
#include "runtime/layout.hpp"
#include "runtime/report_frame.hpp"

namespace kapor::reports {

using Groups = std::vector<runtime::Group>;

// A column heading of the page header, in columns and characters of the grid.
struct Heading {
  std::string text{};
  int column = 0, width = 0;
  runtime::Align align = runtime::Align::Left;
};

// Where the page header shows the accounting period.
enum class Period {
  Words,           // LOC:PER_PRO ("Marzo de 2026") under the titles
  BesideHeadings,  // LOC:PER_PRO on the headings' line: the compact header (below)
  Numbers,         // "Periodo Contable : " GLO:ANO_A (4) " " GLO:MES_M (2) under the titles
  None,
};

// The frame's page header: company, tax number, date, time, page, logo, the reference, the
// user, LOC:INFORME, the titles, the period and the column headings (the report's own, then
// the two amount headings over the amount columns).
//
// Every line of the header stands a whole line from the next, its last line right above the
// headings' line or higher, and the title and period are centred over the area. The detail
// area is the geometry line's: where it starts too high for that, the header's lines go up a
// little (over an area at 1563 its top line stands at 147); higher still, the area's top comes
// down to where the frame's full header ends (1573) and its bottom stays. A header with the
// period beside the headings is the compact form instead: its lines take the detail lines'
// pitch (146), LOC:INFORME and the title stand right above the headings' line and the period
// on it, and the area stays as the geometry line says.
struct Header {
  std::vector<std::string> titles{};  // read as one line
  std::string reference{};            // "Ref - Tnlg:RptMCNCCO"
  Period period = Period::Words;
  // Period::BesideHeadings: the columns the period is centred in; 0 wide: the whole area.
  int periodColumn = 0, periodWidth = 0;
  std::vector<Heading> headings{};
  std::string debitHeading = "Debitos", creditHeading = "Creditos";
};

// What a report holds while it runs. A report derives its own `Row` from it for its lookups,
// descriptions and queues; the layout's controls read from it.
class ReportRow {
 public:
  ReportRow(Module& module, runtime::ReportRun& reportRun);
  ReportRow(const ReportRow&) = delete;
  ReportRow& operator=(const ReportRow&) = delete;

  Module& m;
  runtime::ReportRun& run;
  data::Record mcn;                 // the movement being read
  Nature n;                         // its debit and credit, split by the runner; what the sums add
  Quote F;                          // the suite's FNSQLFMT
  std::string dayFlag;              // with `sql.dayFilter`: read at start ("Kapo:DiaFiltro")
  McnStatement statement;           // SQL-driven: the statement of the current driving row
  expr::Scope scope;                // record view: the selection's bound names and MCN
  std::size_t read = 0, total = 0;  // record view: rows read so far, rows in the view
  std::vector<std::string> moreFields;  // record view: fields `prepare` found it reads too
  expr::RecordView* view = nullptr;     // record view: the view being read, until the end step
  std::string progress;                 // the progress window's text for the current row

  GlobalSelection& sel() { return m.sel; }
  const GlobalSelection& sel() const { return m.sel; }
  const std::string& field(std::string_view name) const { return mcn.text(name); }

  // A report that prints its own details (`printEachRow` false) but one per movement says so
  // in `prepare`, so that its footers read their movements again; a row that prints none or
  // more than one turns that off for the run.
  bool printsEachRowItself = false;
  // Groups whose break value is a tuple of fields of MCN, by name: those fields, outermost
  // first. Such a break value holds each field's value followed by '\x1f'.
  std::map<std::string, std::vector<std::string>> tupleGroups;

  // Prints the detail band (for reports that print per group or per entry, not per row).
  void print() {
    ++printed_;
    run.printDetail();
  }
  // The details `print` printed so far.
  std::size_t printed() const { return printed_; }
  // Prints the layout's extra band `i` where the report stands.
  void printBand(std::size_t i);
  // Adds a line to the delimited file (destination "Archivo" only).
  void writeLine(const std::string& line) { run.writeLine(line); }
  // Ends the run as cancelled once the current row's step returns.
  void stop();
  bool stopped() const { return stopped_; }

 private:
  bool stopped_ = false;
  std::size_t printed_ = 0;
};

// The record view of the record-view design.
struct ViewTexts {
  std::string filter{}, order{};
  // How an error in either text is named ("Expresion de filtro no valida").
  std::string filterName = "filtro", orderName = "orden";
};
struct ViewSource {
  std::function<ViewTexts(const GlobalSelection&)> texts{};
  std::vector<std::string> fields{};  // the fields the report reads; the view fetches only these
  // The report reads `total` itself: the view's rows are counted even where no progress shows.
  bool counted = false;
};

// The statements of the SQL-driven design.
template <class Row>
struct SqlSource {
  std::function<McnStatement(const Row&)> statement{};
  // The fields the report reads from each row (groups, detail, row step, "Archivo" line); only
  // these columns are decoded, with TIPO and VALOR for the split and any `moreFields` that
  // `prepare` found. None named: every column.
  std::vector<std::string> fields{};
  // With `fields`: the database returns only those columns (narrowStatement), so that a sort
  // for the statement's order carries them and not every column of MCN, and no row copies
  // the columns nobody decodes. Only a report that needs the whole row turns it off.
  bool narrow = true;
  Driving driving = Driving::PeriodControl;
  bool dayFilter = false;        // reads the day-filter flag at start into `dayFlag`
  bool keepTexts = false;        // the condition and order stay in GLO:FILTRADO and GLO:ORDEN
  std::string words = " ";       // between the error and the database's text when rejected
  bool statementFirst = false;   // the statement before the database's text instead
  std::size_t yieldEvery = 100;  // rows between the user interface's turns
  // Fills the row from the result's columns; by default they fill `mcn` by name.
  std::function<void(Row&, const data::Cursor&)> read{};
};

// What the page footer's "Total General" adds up, which the runner proves after the last
// page: the database sums the rows the report selected (the view's rows, or the rows of the
// statements it sent) in one aggregate statement, and a total that differs to the cent ends
// the run as failed, naming it on the last page's foot and to the user.
template <class Row>
struct GrandTotal {
  TotalKind kind = TotalKind::Split;
  // The page footer's sums that print the debit and the credit total, counting its sum
  // controls in the order they stand.
  std::size_t debitSum = 0, creditSum = 1;
  // SQL-driven: a statement giving the movements (their TIPO and VALOR) that a driving row's
  // totals add up, for a report whose own statement does not return them one by one, or
  // whose row step leaves some out; asked before the last driving row's rows are read, for a
  // proof sent ahead, and again once they are read, for the one that counts.
  std::function<std::string(const Row&)> rows{};
};

template <class Row>
struct ReportDef {
  runtime::ReportInfo info{};  // display name, tables, LOC:INFORME, export columns and title
  std::string geometry{};      // "#REPORT,AT(...),PAPER(...)#DETAIL,AT(...)"
  runtime::FontSpec font{};
  Header header{};
  // Controls added to the page header.
  std::function<std::vector<runtime::Control>(Row&, const Grid&)> headerFields{};
  Amounts amounts{};
  std::function<Groups(Row&, const Grid&)> groups{};  // outermost first
  std::string pageAfter{};  // the group GLO:SALTO starts a new page after; empty: no option
  // The detail band; none: hidden, it only feeds the sums. Its height is the geometry line's.
  std::function<runtime::Band(Row&, const Grid&)> detail{};
  std::function<runtime::Band(Row&, const Grid&)> pageFooter{};  // none: the general total
  // Bands the report prints by hand (summaries), with r.printBand(i); their sums count too.
  std::function<std::vector<runtime::Band>(Row&, const Grid&)> extraBands{};
  bool secureCancel = false;  // control security on the progress window's Cancel
  // Once the layout is open, before any row is read; false ends the run here (the step has
  // set the outcome: r.run.cancel() for a user's stop).
  std::function<bool(Row&)> prepare{};
  ViewSource view{};
  SqlSource<Row> sql{};
  // Each row, after the split: lookups, queues, the progress text.
  std::function<void(Row&)> row{};
  bool printEachRow = true;  // false: the report prints per group or per entry itself
  // A summary whose detail is hidden, whose row step reads only these fields of the movement
  // and whose groups break on them alone, may read one row per distinct value of the order's
  // fields up to the last of them instead of one per movement: the database adds up each such
  // group's debit and credit, and the row step, the detail and the sums take it as one
  // movement. The runner does so only where nothing needs the movements one by one: no
  // "Archivo" line per movement, no recorded lines (the spreadsheet's outline, drill-down).
  std::vector<std::string> groupedBy{};
  std::function<std::string(const Row&)> fileLine{};  // the "Archivo" line of a printed row
  std::function<void(Row&)> periodEnd{};              // SQL-driven: after a driving row's rows
  std::function<void(Row&)> end{};                    // after the last row, before the preview
  GrandTotal<Row> total{};
};

// The detail area of a report with this geometry line and header, by the rule of Header.
// Throws runtime::LayoutError for a geometry line without its report area.
runtime::Rect detailArea(std::string_view geometry, const Header& h);

// y of the page header's line `line` (0 to 3 the four of the top, 4 LOC:INFORME, then the
// title and the period) over headings at `headingsY`: where a report's own header field stands
// beside one of them.
int headerLinePosition(const Header& h, int headingsY, int line);

// "Expresion de <what> no valida:" and the expression's error with its caret.
[[noreturn]] void expressionFailed(const std::string& what, const expr::ExprError& e);

namespace detail {

// A hook of a report's own Row, taking the base row it derives from.
template <class Row, class R, class... A>
std::function<R(ReportRow&, A...)> lift(const std::function<R(Row&, A...)>& f) {
  if (!f) return {};
  return [f](ReportRow& r, A... a) -> R { return f(static_cast<Row&>(r), std::forward<A>(a)...); };
}
template <class Row, class R, class... A>
std::function<R(const ReportRow&, A...)> lift(const std::function<R(const Row&, A...)>& f) {
  if (!f) return {};
  return [f](const ReportRow& r, A... a) -> R {
    return f(static_cast<const Row&>(r), std::forward<A>(a)...);
  };
}

// The definition with every hook taking the base row, so one runner serves every report.
template <class Row>
ReportDef<ReportRow> erase(const ReportDef<Row>& d) {
  static_assert(std::is_base_of_v<ReportRow, Row>, "a report's Row derives from ReportRow");
  ReportDef<ReportRow> e;
  e.info = d.info;
  e.geometry = d.geometry;
  e.font = d.font;
  e.header = d.header;
  e.headerFields = lift<Row>(d.headerFields);
  e.amounts = d.amounts;
  e.groups = lift<Row>(d.groups);
  e.pageAfter = d.pageAfter;
  e.detail = lift<Row>(d.detail);
  e.pageFooter = lift<Row>(d.pageFooter);
  e.extraBands = lift<Row>(d.extraBands);
  e.secureCancel = d.secureCancel;
  e.prepare = lift<Row>(d.prepare);
  e.view = d.view;
  e.sql.statement = lift<Row>(d.sql.statement);
  e.sql.fields = d.sql.fields;
  e.sql.narrow = d.sql.narrow;
  e.sql.driving = d.sql.driving;
  e.sql.dayFilter = d.sql.dayFilter;
  e.sql.keepTexts = d.sql.keepTexts;
  e.sql.words = d.sql.words;
  e.sql.statementFirst = d.sql.statementFirst;
  e.sql.yieldEvery = d.sql.yieldEvery;
  e.sql.read = lift<Row>(d.sql.read);
  e.row = lift<Row>(d.row);
  e.printEachRow = d.printEachRow;
  e.groupedBy = d.groupedBy;
  e.fileLine = lift<Row>(d.fileLine);
  e.periodEnd = lift<Row>(d.periodEnd);
  e.end = lift<Row>(d.end);
  e.total.kind = d.total.kind;
  e.total.debitSum = d.total.debitSum;
  e.total.creditSum = d.total.creditSum;
  e.total.rows = lift<Row>(d.total.rows);
  return e;
}

// The report's info as the frame takes it: "Exportacion" offered when it has export columns.
runtime::ReportInfo frameInfo(const runtime::ReportInfo& info);
void runView(ReportRow& r, const ReportDef<ReportRow>& d);
void runSql(ReportRow& r, const ReportDef<ReportRow>& d);

}  // namespace detail

// Runs a report of the record-view design: its rows are `view`'s, one detail per row.
template <class Row>
void runViewReport(Module& m, const ReportDef<Row>& def) {
  runtime::ReportRun run(m, detail::frameInfo(def.info));
  Row row(m, run);
  detail::runView(row, detail::erase(def));
}

// Runs a report of the SQL-driven design: for each driving row, `sql.statement`'s rows.
template <class Row>
void runSqlReport(Module& m, const ReportDef<Row>& def) {
  runtime::ReportRun run(m, detail::frameInfo(def.info));
  Row row(m, run);
  detail::runSql(row, detail::erase(def));
}

}  // namespace kapor::reports
