#pragma once
// What every SQL-driven report shares: the walk over the accounting period control rows (CPC),
// the WHERE conditions common to their statements, and sending a statement through the
// read-only pass-through (tracing, the length limit, the stop message of a rejected statement,
// yielding to the user interface while the rows stream).
//
// A report builds its statement with the pure functions below, then:
//
//   reports::SqlReport sql(run);
//   bool ok = sql.forEachPeriod([&] {
//     auto rows = sql.send(statement(m.sel, quote));
//     if (!rows) return false;
//     while (rows->next()) { rows->load(mcn); ...; rows->setProgressText(...); }
//     return rows->ok();
//   });
//   if (!ok) return;  // cancelled or failed: the outcome is already set
//   run.finish();
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.hpp"
#include "state/globals.hpp"
#include "runtime/report_frame.hpp"

namespace kapor::reports {

// Statements, filters and orders live in buffers of this many characters. A longer text is
// refused instead of cut: a cut statement would run a different query.
inline constexpr std::size_t kStatementLimit = 10039;

// A statement sent for one driving row, with the condition and order it was built from (empty
// for statements built in one piece).
struct McnStatement {
  std::string condition{};
  std::string order{};
  std::string sql{};  // " SELECT * FROM MCN  WHERE " condition " ORDER BY " order
};

// " SELECT * FROM MCN  WHERE " & condition & " ORDER BY " & order, both clipped.
std::string selectMcn(const std::string& condition, const std::string& order);

// The statement reading only `fields` of its rows: "SELECT <fields> FROM (" sql ") AS
// kapor_rows" for a statement of every column of MCN ("SELECT * FROM MCN ...") that ends in an
// order of plain columns; any other statement as it is. The rows come in the inner order on
// both backends: SQLite folds the subquery into the outer select and sorts only the columns
// named, PostgreSQL scans the sorted subquery as it comes (a subquery with an ORDER BY is never
// merged into its outer query) and leaves out of the sort the columns nobody reads.
std::string narrowStatement(const std::string& sql, const std::vector<std::string>& fields);

// Makes an SQL literal of a value: the suite's FNSQLFMT, or a stand-in in tests.
using Quote = std::function<std::string(const std::string&)>;
Quote suiteQuote(Module& m);

// The driving filter and order over CPC, as the reports leave them in GLO:FILTRADO and
// GLO:ORDEN.
std::string periodControlFilter(const GlobalSelection& s, const Quote& q);
inline constexpr std::string_view kPeriodControlOrder = "CPC:COMPANIA,CPC:ANO,CPC:MES";

struct WhereOptions {
  // Leaves out movements with a blank cost centre: "MCN.CCOSTO > " and this literal's value.
  bool excludeBlankCostCentre = false;
  std::string blankLiteral = " ";
  // The day-filter flag read at start (readDayFilterFlag); empty for reports without one.
  std::string dayFlag;
};

// The common conditions joined by " AND ": the payroll period (only with GLO:NOMINA = 1), the
// accounting year and month, the voucher range, the blank cost centre and the day. The day
// condition keeps its leading blank (" MCN.DIA = '05'").
std::string commonWhere(const GlobalSelection& s, const Quote& q, const WhereOptions& o);

// The columns a condition holds to one stored value: its terms "column = 'text'" (the column
// named alone or after "MCN."), when nothing but AND joins its terms. A condition with an OR, a
// parenthesis or a comment outside its literals fixes none.
std::vector<std::string> fixedColumns(std::string_view condition);

// The day condition applies when the flag, clipped and upper-cased, is "S" and GLO:DIAFILTRO
// read as a number is greater than 0.
bool dayFilterApplies(std::string_view flag, std::string_view diaFiltro);
// GLO:DIAFILTRO as two digits with a leading zero ("5" -> "05").
std::string twoDigitDay(std::string_view diaFiltro);

// First character of the configuration variable "Kapo:DiaFiltro" followed by the clipped
// GLO:COMPROBANTE (blank when the variable is missing).
std::string readDayFilterFlag(Module& m);

// The diagnostic switch "Tnlg:Vereporte": when not 0, a report shows its filter and order
// texts in a stop message before it reads.
double readVereporte(Module& m);

// The table the frame's loop walks, one pass of the report's statement per row: the period
// control rows of the user's company and accounting period (CPC), or the system table (VSY)
// without a filter.
enum class Driving { PeriodControl, System };

// Rows of one statement as they stream from the database.
class SqlRows {
 public:
  // Next row; false at the end, when the database failed while reading (stop message shown,
  // run failed) or when the user cancelled. ok() tells which.
  bool next();
  bool ok() const { return !stopped_; }
  const data::Cursor& cursor() const { return *cursor_; }
  // Fills a record from the current row by column name, so that "SELECT *" fills every field
  // of the record whatever the order of the table's columns.
  void load(data::Record& r);
  // Text the progress window shows at its next turn.
  // Called for every row: the text is copied into a buffer kept from row to row.
  void setProgressText(std::string_view text) { progressText_.assign(text); }
  std::size_t rowsRead() const { return rows_; }

 private:
  friend class SqlReport;
  SqlRows(class SqlReport& owner, std::unique_ptr<data::Cursor> cursor, std::string sql);

  SqlReport* owner_;
  std::unique_ptr<data::Cursor> cursor_;
  std::string sql_;
  std::string progressText_;
  std::size_t rows_ = 0;
  bool stopped_ = false;
  const data::TableDef* mapped_ = nullptr;
  std::vector<int> fieldOfColumn_;
};

class SqlReport {
 public:
  // `words` stand between the error text and the database's own text in the stop message;
  // the user interface takes its turn every `yieldEvery` rows.
  explicit SqlReport(runtime::ReportRun& run, std::string words = " ",
                     std::size_t yieldEvery = 100);

  // Sets GLO:FILTRADO and GLO:ORDEN to the period control filter and order, then runs `pass`
  // once for each CPC row in that order (normally one; none for a period missing from CPC).
  // Stops at the first pass that returns false. Returns false when the run was cancelled or
  // failed: the report then returns without finishing.
  bool forEachPeriod(const std::function<bool()>& pass);
  // The same over the rows of `driving`: for VSY, every row, and the globals are left alone.
  bool forEachDrivingRow(Driving driving, const std::function<bool()>& pass);
  // The driving row of the current pass (for CPC: COMPANIA, ANO, MES).
  const data::Record& period() const { return *period_; }
  // The current pass is the last one.
  bool lastDrivingRow() const { return periodsDone_ + 1 == periodsTotal_; }

  // Sends one statement (traced when tracing is on). A statement longer than
  // kStatementLimit throws ProcedureError and is never sent; a statement the database
  // rejects shows the stop message, puts the statement on the clipboard, ends the run as
  // failed and gives no rows.
  std::optional<SqlRows> send(const std::string& sql);
  // The same, sending `sent` in its place (fewer columns, or its groups): `sql` is the statement
  // the user knows, which the length check, the stop message and the clipboard take. A `sent`
  // other than `sql` is ours around it, and may use data::exactSum.
  std::optional<SqlRows> send(const std::string& sql, const std::string& sent);

  // Some reports show the statement before the database's own text in the stop message.
  void statementFirstInMessage() { statementFirst_ = true; }

  bool failed() const { return failed_; }
  bool cancelled() const { return cancelled_; }
  runtime::ReportRun& run() { return run_; }

  // Refuses a text longer than its buffer (fault of a cut statement); `what` names it.
  static void checkLength(const std::string& text, const std::string& what);

 private:
  friend class SqlRows;
  void reject(const data::DataError& e, const std::string& sql);
  bool yieldTurn(const std::string& text);
  bool forEachRow(const char* table, const std::string& filter, const std::string& order,
                  const std::function<bool()>& pass);

  runtime::ReportRun& run_;
  std::string words_;
  std::size_t yieldEvery_;
  std::unique_ptr<data::Record> period_;
  std::size_t periodsDone_ = 0, periodsTotal_ = 0;
  bool failed_ = false;
  bool statementFirst_ = false;
  bool cancelled_ = false;
};

// The stop message of a rejected statement: the error text, the report's words, the
// database's own error text and the statement.
std::string rejectedStatementMessage(const std::string& words, const std::string& dbError,
                                     const std::string& sql);

}  // namespace kapor::reports
