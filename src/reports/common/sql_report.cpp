/*
 * Builds the text of statements over MCN, walks the driving rows and streams each statement's
 * result to the report. The free functions compose or examine text and read settings; SqlReport
 * runs one pass per driving row, and SqlRows hands out the rows of a statement sent within a pass.
 * SqlRows calls back into its SqlReport for the user's turns and for database errors, so a cancel
 * or failure met while reading also ends the walk. A record is loaded only after next() has
 * returned true.
 */
#include "reports/common/sql_report.hpp"

#include <cctype>
#include <regex>

#include "base/picture.hpp"
#include "base/text.hpp"
#include "expr/view.hpp"
#include "reports/common/total_proof.hpp"

namespace kapor::reports {

// The returned function keeps a reference to the module, so it must not outlive it.
Quote suiteQuote(Module& m) {
  return [&m](const std::string& v) { return m.suite().FNSQLFMT(v); };
}

std::string selectMcn(const std::string& condition, const std::string& order) {
  return " SELECT * FROM MCN  WHERE " + clip(condition) + " ORDER BY " + clip(order);
}

namespace {

// The statement begins "SELECT * FROM MCN" and a blank (blanks of any length between the words,
// any case).
bool selectsEveryColumnOfMcn(std::string_view sql) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t i = 0;
  while (i < sql.size() && blank(sql[i])) ++i;
  // Each word needs a blank after it, so "SELECT * FROM MCNX ..." fails, and so does a text that
  // ends at MCN. The index never passes the size, so the subtraction cannot wrap.
  for (std::string_view word : {"SELECT", "*", "FROM", "MCN"}) {
    if (sql.size() - i < word.size() || !iequals(sql.substr(i, word.size()), word)) return false;
    i += word.size();
    const std::size_t from = i;
    while (i < sql.size() && blank(sql[i])) ++i;
    if (i == from) return false;
  }
  return true;
}

}  // namespace

std::string narrowStatement(const std::string& sql, const std::vector<std::string>& fields) {
  if (fields.empty() || !selectsEveryColumnOfMcn(sql)) return sql;
  // Only a test: the statement wrapped below is `sql` itself, with its ORDER BY still inside.
  const std::string unordered = withoutFinalOrder(sql);
  if (unordered == sql) return sql;  // no order, or one that is not plain columns
  std::string list;
  for (const auto& f : fields) list += (list.empty() ? "" : ", ") + f;
  // The statement closes on a line of its own, as in the proof of the totals.
  return "SELECT " + list + " FROM (" + sql + "\n) AS kapor_rows";
}

// Names take the CPC: form because this text goes to the record view in forEachRow, not into a
// statement over MCN.
std::string periodControlFilter(const GlobalSelection& s, const Quote& q) {
  return " CPC:COMPANIA = " + q(s.CIAUSR) + " AND " + " CPC:ANO = " + q(s.ANO_A) + " AND " +
         " CPC:MES = " + q(s.MES_M);
}

bool dayFilterApplies(std::string_view flag, std::string_view diaFiltro) {
  return upper(clip(flag)) == "S" && textToNumber(diaFiltro) > 0;
}

std::string twoDigitDay(std::string_view diaFiltro) {
  return formatNumber(textToNumber(diaFiltro), "n02");
}

std::string commonWhere(const GlobalSelection& s, const Quote& q, const WhereOptions& o) {
  std::vector<std::string> parts;
  // The payroll period reads ANO and MES, the accounting period below reads ANO_A and MES_M;
  // swapping the pairs would select other rows.
  if (s.NOMINA == 1) {
    parts.push_back("MCN.TIPO_NOM = " + q(s.TIPO_NOM));
    parts.push_back("MCN.CLASE_NOM = " + q(s.CLASE_NOM));
    parts.push_back("MCN.ANO_N = " + q(s.ANO));
    parts.push_back("MCN.MES_N = " + q(s.MES));
    parts.push_back("MCN.PERIODO_N = " + q(s.PRD));
  }
  parts.push_back("MCN.ANO = " + q(s.ANO_A));
  parts.push_back("MCN.MES = " + q(s.MES_M));
  // Both ends belong to the range, so equal CMP_D and CMP_H select that single voucher.
  parts.push_back("MCN.COMPROBANTE >= " + q(s.CMP_D));
  parts.push_back("MCN.COMPROBANTE <= " + q(s.CMP_H));
  if (o.excludeBlankCostCentre) parts.push_back("MCN.CCOSTO > " + q(o.blankLiteral));
  if (dayFilterApplies(o.dayFlag, s.DIAFILTRO))
    parts.push_back(" MCN.DIA = " + q(twoDigitDay(s.DIAFILTRO)));
  // The day term brings its own blank, so the joined text has two there: "... AND  MCN.DIA =
  // '05'".
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += " AND ";
    out += p;
  }
  return out;
}

// The columns a statement's condition holds to one stored value: its terms "column = 'text'"
// where nothing but AND joins the terms. An OR, a parenthesis or a comment outside the
// literals fixes nothing: the condition is not read further.
std::vector<std::string> fixedColumns(std::string_view condition) {
  // Starting with one empty term keeps back() valid before the first AND; an empty condition then
  // matches nothing and fixes no column.
  std::vector<std::string> terms(1);
  bool quoted = false;
  // Matches a whole word only: the OR inside "ORDEN" or "MAYOR" touches another letter and does
  // not count.
  auto word = [&](std::size_t at, std::string_view w) {
    auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    return at + w.size() <= condition.size() && iequals(condition.substr(at, w.size()), w) &&
           (at == 0 || !letter(condition[at - 1])) &&
           (at + w.size() == condition.size() || !letter(condition[at + w.size()]));
  };
  for (std::size_t i = 0; i < condition.size(); ++i) {
    const char c = condition[i];
    // A doubled quote inside a literal flips the state twice, so the text after it still counts as
    // quoted.
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '(' || c == ')' || c == ';' || condition.substr(i, 2) == "--" ||
          condition.substr(i, 2) == "/*" || word(i, "OR"))
        return {};
      if (word(i, "AND")) {
        terms.emplace_back();
        // With the loop's own increment this skips the three letters of AND.
        i += 2;
        continue;
      }
    }
    terms.back() += c;
  }
  // A literal left open makes the split into terms unreliable, so nothing is reported.
  if (quoted) return {};
  // "MCN.ANO = '2020' AND CCOSTO > ' '" yields just ANO. The halves of "DIA BETWEEN '01' AND '05'"
  // match nothing, nor does a literal with a doubled quote.
  static const std::regex equality(R"(^\s*(?:MCN\.)?([A-Za-z_][A-Za-z0-9_]*)\s*=\s*'[^']*'\s*$)",
                                   std::regex::icase);
  std::vector<std::string> fixed;
  for (const std::string& t : terms) {
    std::smatch m;
    if (std::regex_match(t, m, equality)) fixed.push_back(m[1].str());
  }
  return fixed;
}

std::string readDayFilterFlag(Module& m) {
  std::string v = m.suite().LEERVSV("Kapo:DiaFiltro" + clip(m.sel.COMPROBANTE), "Alfanumerica",
                                    "Filtra para Un comprobante por Dia Dato = S", "");
  return v.substr(0, v.empty() ? 0 : 1);
}

double readVereporte(Module& m) {
  return textToNumber(
      m.suite().LEERVSV("Tnlg:Vereporte", "Numerica", "Visualizar tnlg:RptMCNCpts", "0"));
}

std::string rejectedStatementMessage(const std::string& words, const std::string& dbError,
                                     const std::string& sql) {
  return "Error al ejecutar la sentencia SQL" + words + dbError + " " + sql;
}

// A yieldEvery of 0 becomes 1, since SqlRows::next divides by it.
SqlReport::SqlReport(runtime::ReportRun& run, std::string words, std::size_t yieldEvery)
    : run_(run), words_(std::move(words)), yieldEvery_(yieldEvery ? yieldEvery : 1) {}

void SqlReport::checkLength(const std::string& text, const std::string& what) {
  // Counts characters, not bytes; a text of exactly kStatementLimit passes.
  const std::size_t n = charCount(text);
  if (n > kStatementLimit)
    throw ProcedureError(what + " tiene " + std::to_string(n) + " caracteres y el maximo es " +
                         std::to_string(kStatementLimit) +
                         "; no se envia a la base de datos para no ejecutarla incompleta");
}

bool SqlReport::forEachPeriod(const std::function<bool()>& pass) {
  Module& m = run_.module();
  // The globals are written before the length check, so they keep the new texts even when it
  // throws.
  m.sel.FILTRADO = periodControlFilter(m.sel, suiteQuote(m));
  m.sel.ORDEN = std::string(kPeriodControlOrder);
  checkLength(m.sel.FILTRADO, "El filtro de CPC");
  return forEachRow("CPC", m.sel.FILTRADO, m.sel.ORDEN, pass);
}

bool SqlReport::forEachDrivingRow(Driving driving, const std::function<bool()>& pass) {
  if (driving == Driving::PeriodControl) return forEachPeriod(pass);
  return forEachRow("VSY", {}, {}, pass);
}

// The result tells only of failure or cancelling: a pass that returns false for another reason
// stops the walk, yet this returns true. Without driving rows, pass never runs and the result is
// true as well.
bool SqlReport::forEachRow(const char* table, const std::string& filter, const std::string& order,
                           const std::function<bool()>& pass) {
  Module& m = run_.module();
  // The driving rows are read before any statement is sent: a backend that streams one
  // result per connection could not interleave them.
  std::vector<data::Record> periods;
  {
    data::Record row(data::table(table));
    expr::Scope scope = run_.scope();
    // The scope holds the address of `row`, so that names in the filter and order can reach it;
    // `row` must outlive both scope and view.
    scope.addRecord(table, &row);
    expr::RecordView view(m.db(), row, filter, order, scope);
    while (view.next()) periods.push_back(row);
  }
  periodsTotal_ = periods.size();
  for (auto& p : periods) {
    // Each pass replaces the record, so a reference taken from period() lasts only until the next
    // pass.
    period_ = std::make_unique<data::Record>(p);
    if (!pass() || failed_ || cancelled_) break;
    // Counted after the pass, so lastDrivingRow() sees 1 + 1 == 2 during the second of two passes,
    // and before the turn, so the progress includes the pass just done.
    ++periodsDone_;
    if (!yieldTurn({})) break;
  }
  return !failed_ && !cancelled_;
}

std::optional<SqlRows> SqlReport::send(const std::string& sql) { return send(sql, sql); }

std::optional<SqlRows> SqlReport::send(const std::string& sql, const std::string& sent) {
  Module& m = run_.module();
  // Only `sql` is measured; `sent` may be longer. The ProcedureError leaves this method, as the
  // handler below takes only DataError.
  checkLength(sql, "La sentencia SQL");
  try {
    return SqlRows(*this, sent == sql ? m.db().passThrough(sent) : m.db().passThroughWrapping(sent),
                   sql);
  } catch (const data::DataError& e) {
    reject(e, sql);
    return std::nullopt;
  }
}

void SqlReport::reject(const data::DataError& e, const std::string& sql) {
  Module& m = run_.module();
  const std::string text =
      statementFirst_ ? "Error al ejecutar la sentencia SQL" + words_ + sql + " " + e.what()
                      : rejectedStatementMessage(words_, e.what(), sql);
  m.ui().setClipboard(sql);
  m.ui().progressClose();
  // Going on would print a report without the rejected rows, as if the period were empty:
  // the run ends as failed whatever the user answers.
  m.ui().stop(text);
  // This flag makes forEachRow stop and return false, even if the pass itself returns true.
  failed_ = true;
  m.outcome = Outcome::Failed;
  m.outcomeMessage = text;
  m.GlobalResponse = 2;
}

bool SqlReport::yieldTurn(const std::string& text) {
  Module& m = run_.module();
  // Whole-number division: 1 of 3 rows done shows 33. With no driving rows counted it shows 100
  // instead of dividing by zero.
  const int percent = periodsTotal_ ? static_cast<int>(periodsDone_ * 100 / periodsTotal_) : 100;
  m.ui().progress(percent, text);
  m.ui().processEvents();
  if (m.ui().helpRequested()) run_.help();
  if (run_.cancelRequested()) {
    run_.cancel();
    cancelled_ = true;
    return false;
  }
  return true;
}

// Keeps a plain pointer to the report, which must outlive the rows.
SqlRows::SqlRows(SqlReport& owner, std::unique_ptr<data::Cursor> cursor, std::string sql)
    : owner_(&owner), cursor_(std::move(cursor)), sql_(std::move(sql)) {}

bool SqlRows::next() {
  if (stopped_) return false;
  // The turn comes before reading on: with yieldEvery 100, the call after row 100 yields first,
  // and a cancel there leaves row 101 unread.
  if (rows_ > 0 && rows_ % owner_->yieldEvery_ == 0 && !owner_->yieldTurn(progressText_)) {
    stopped_ = true;
    return false;
  }
  try {
    // A normal end leaves stopped_ false, which is how ok() tells it from a failure or a cancel.
    if (!cursor_->next()) return false;
  } catch (const data::DataError& e) {
    owner_->reject(e, sql_);
    stopped_ = true;
    return false;
  }
  ++rows_;
  return true;
}

void SqlRows::load(data::Record& r) {
  // The map is kept per table definition and rebuilt when a record of another table comes. A
  // column without a field gets a negative index and is skipped below.
  if (mapped_ != &r.def()) {
    mapped_ = &r.def();
    fieldOfColumn_.assign(static_cast<std::size_t>(cursor_->columnCount()), -1);
    for (int c = 0; c < cursor_->columnCount(); ++c) {
      std::string name = cursor_->columnName(c);
      // "MCN.CCOSTO" or "CCOSTO": the backends name a column either way.
      if (auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
      fieldOfColumn_[static_cast<std::size_t>(c)] = r.def().fieldIndex(name);
    }
  }
  // Clearing first keeps values of the previous row out of fields that have no column in this
  // result.
  r.clear();
  for (std::size_t c = 0; c < fieldOfColumn_.size(); ++c) {
    const int f = fieldOfColumn_[c];
    if (f < 0) continue;
    const int col = static_cast<int>(c);
    if (r.isNumeric(f))
      r.setReal(f, cursor_->real(col));
    else
      r.setText(f, cursor_->text(col));
  }
}

}  // namespace kapor::reports
