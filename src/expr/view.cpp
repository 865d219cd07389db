#include "expr/view.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/money.hpp"
#include "base/text.hpp"
#include "data/period_partitions.hpp"
#include "expr/nodes.hpp"
#include "expr/to_sql.hpp"

namespace kapor::expr {

namespace {

// The frame holds filter and order texts in buffers of this many characters; a longer text is
// refused rather than cut and run.
constexpr std::size_t kMaxText = 10039;

void checkLength(std::string_view text, const char* what) {
  if (charCount(text) > kMaxText)
    throw ExprError(std::string(what) + " de más de " + std::to_string(kMaxText) + " caracteres", 0,
                    std::string(text));
}

// Splits "a AND (b AND c)" into a, b, c.
void splitAnd(detail::NodePtr n, std::vector<detail::NodePtr>& out) {
  if (n->kind() == detail::Node::Kind::Binary) {
    auto& b = static_cast<detail::BinaryNode&>(*n);
    if (b.op() == detail::Op::And) {
      splitAnd(b.releaseLeft(), out);
      splitAnd(b.releaseRight(), out);
      return;
    }
  }
  out.push_back(std::move(n));
}

// "MCN:Ano" or "Ano" -> the field's index; -1 when the field is unknown, -2 when the prefix
// names another table.
int fieldOf(std::string_view name, const data::TableDef& t) {
  if (auto colon = name.find(':'); colon != std::string_view::npos) {
    if (!iequals(name.substr(0, colon), t.name)) return -2;
    name = name.substr(colon + 1);
  }
  return t.fieldIndex(name);
}

// "MCN:Ano, MCN:Mes" -> field indexes; the prefix, when given, must name the table.
std::vector<int> parseOrder(std::string_view order, const data::TableDef& t) {
  std::vector<int> fields;
  if (trim(order).empty()) return fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = order.find(',', start);
    std::string_view item = order.substr(start, end == std::string_view::npos ? end : end - start);
    std::size_t lead = 0;
    while (lead < item.size() && (item[lead] == ' ' || item[lead] == '\t')) ++lead;
    std::string name = trim(item);
    std::size_t pos = start + lead;
    if (name.empty()) throw ExprError("campo vacío en la lista del orden", pos, std::string(order));
    const int i = fieldOf(name, t);
    if (i == -2)
      throw ExprError("el campo del orden \"" + name + "\" no es de " + t.name, pos,
                      std::string(order));
    if (i < 0)
      throw ExprError("campo del orden desconocido \"" + name + "\" de " + t.name, pos,
                      std::string(order));
    if (std::find(fields.begin(), fields.end(), i) == fields.end()) fields.push_back(i);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

}  // namespace

void checkOrder(std::string_view order, const data::TableDef& table) {
  (void)parseOrder(order, table);
}

// Picks the rows of a short-number term by index ranges when an index leads with the
// columns the filter fixes by equality and then the term's field: SQLite then seeks the gaps
// between the failing short values instead of reading every row the other columns allow.
// Of several such indexes, the one whose leading columns are filtered furthest (they narrow
// the seek), then the one holding most of the filtered columns: the other terms are then
// checked on the index entry, before the row is read. Null when none fits.
const data::IndexDef* rangesIndex(const data::TableDef& t, const detail::SqlTerm& term,
                                  const std::vector<int>& equalFields,
                                  const std::vector<int>& filtered) {
  auto fixed = [&](int i) {
    return std::find(equalFields.begin(), equalFields.end(), i) != equalFields.end();
  };
  auto isFiltered = [&](const std::string& f) {
    return std::find(filtered.begin(), filtered.end(), t.fieldIndex(f)) != filtered.end();
  };
  const data::IndexDef* best = nullptr;
  std::pair<std::size_t, std::size_t> bestRank{0, 0};
  for (const auto& ix : t.indexes) {
    std::size_t j = 0;
    while (j < ix.fields.size() && fixed(t.fieldIndex(ix.fields[j]))) ++j;
    if (j == ix.fields.size() || t.fieldIndex(ix.fields[j]) != term.shortField) continue;
    std::size_t leading = 0;
    while (leading < ix.fields.size() && isFiltered(ix.fields[leading])) ++leading;
    std::size_t held = 0;
    for (const auto& f : ix.fields) held += isFiltered(f);
    if (!best || std::pair{leading, held} > bestRank) {
      best = &ix;
      bestRank = {leading, held};
    }
  }
  return best;
}

struct Check {
  detail::NodePtr node;
  int decidedBy = -1;  // a field whose short values SQL already decided for this term
};

namespace {

// More distinct values than this under the fixed columns, and the term keeps its inexact form.
constexpr std::size_t kMaxStoredValues = 100;

// On PostgreSQL a probe of MCN partitioned by period names no partition unless it names the
// period: the server then plans it over every partition and index (most of a second at 20M
// rows for a statement that runs in milliseconds). The filter's own terms on the period
// columns hold for every row it keeps, so they narrow a probe without changing its answer.
class PeriodTerms {
 public:
  PeriodTerms(data::Database& db, const data::TableDef& t) : db_(db), t_(t) {}
  // Appends the filter's terms on the period columns other than `field`, each with " AND ".
  void add(int field, const std::vector<detail::SqlTerm>& pushed, std::string& where,
           std::vector<data::Param>& params) const {
    if (!partitioned()) return;
    for (const auto& term : pushed) {
      if (term.equalField < 0 || term.equalField == field) continue;
      const std::string& name = t_.field(term.equalField).name;
      if (name != "ANO" && name != "MES") continue;
      if (where.find(term.sql) != std::string::npos) continue;  // in the index's prefix already
      where += term.sql + " AND ";
      params.insert(params.end(), term.params.begin(), term.params.end());
    }
  }

 private:
  bool partitioned() const {
    if (!known_) {
      known_ = true;
      partitioned_ = t_.name == "MCN" && db_.dialect() == data::Dialect::Postgres &&
                     data::movementsPartitioned(db_);
    }
    return partitioned_;
  }
  data::Database& db_;
  const data::TableDef& t_;
  mutable bool known_ = false, partitioned_ = false;
};

// The terms on the index's columns before `field` that fix them, each followed by " AND ";
// on a partitioned MCN the filter's period terms after them.
void fixedPrefix(const data::TableDef& t, const data::IndexDef& index, int field,
                 const std::vector<detail::SqlTerm>& pushed,
                 const std::vector<std::pair<int, std::string>>& also, const PeriodTerms& period,
                 std::string& prefix, std::vector<data::Param>& params) {
  for (const auto& f : index.fields) {
    const int i = t.fieldIndex(f);
    if (i == field) break;
    bool found = false;
    for (const auto& term : pushed)
      if (term.equalField == i) {
        prefix += term.sql + " AND ";
        params.insert(params.end(), term.params.begin(), term.params.end());
        found = true;
        break;
      }
    if (found) continue;
    for (const auto& [j, v] : also)
      if (j == i) {
        prefix += t.field(i).name + " = ? AND ";
        params.emplace_back(v);
        break;
      }
  }
  period.add(field, pushed, prefix, params);
}

// The distinct values of `field` among the rows that the equalities on the index's leading
// columns select, in byte order, only those in [bounds->first, bounds->second) when bounds
// are given; nothing when there are more than kMaxStoredValues. One index probe per value:
// each asks for the smallest value above the last one.
// `also` fixes further columns to one value each, for columns the filter lists.
std::optional<std::vector<std::string>> storedValues(
    data::Database& db, const data::TableDef& t, const data::IndexDef& index, int field,
    const std::vector<detail::SqlTerm>& pushed, const PeriodTerms& period,
    const std::pair<std::string, std::string>* bounds = nullptr,
    const std::vector<std::pair<int, std::string>>& also = {}) {
  std::string prefix;
  std::vector<data::Param> params;
  fixedPrefix(t, index, field, pushed, also, period, prefix, params);
  const std::string& col = t.field(field).name;
  std::string first = prefix, next = prefix + col + " > kapor_values.v";
  std::vector<data::Param> all = params;
  if (bounds) {
    first += col + " >= ? AND " + col + " < ? AND ";
    all.emplace_back(bounds->first);
    all.emplace_back(bounds->second);
    // The lower bound says nothing "> v" does not, but as a value it lets PostgreSQL prune a
    // table partitioned by the field to the bounds when it plans (MCN by period: else every
    // year's partitions are planned).
    next += " AND " + col + " >= ? AND " + col + " < ?";
  }
  all.insert(all.end(), params.begin(), params.end());
  if (bounds) {
    all.emplace_back(bounds->first);
    all.emplace_back(bounds->second);
  }
  const std::string where = first.empty() ? "" : " WHERE " + first.substr(0, first.size() - 5);
  const std::string sql = "WITH RECURSIVE kapor_values(v) AS (SELECT MIN(" + col + ") FROM " +
                          t.name + where + " UNION ALL SELECT (SELECT MIN(" + col + ") FROM " +
                          t.name + " WHERE " + next +
                          ") FROM kapor_values WHERE kapor_values.v IS NOT NULL) SELECT v FROM "
                          "kapor_values WHERE v IS NOT NULL LIMIT " +
                          std::to_string(kMaxStoredValues + 1);
  std::vector<std::string> values;
  auto c = db.query(sql, all);
  while (c->next()) values.emplace_back(c->text(0));
  if (values.size() > kMaxStoredValues) return std::nullopt;
  return values;
}

// An equality on a text column picks the stored texts that clip to its value by a range and
// a clipped comparison, which an index can seek only as a range: the columns after it could
// no longer narrow the seek. Where an index leads with columns already fixed and then this
// one, the stored texts in that range are read first (nearly always the value alone) and the
// term becomes the equality, or the list, of those that clip to the value. The others stay
// as they are and fix nothing for the terms after them.
using Bounds = std::pair<std::string, std::string>;
// The stored values of a column in its bounds under the index's fixed columns (storedValues).
using Probe = std::function<std::optional<std::vector<std::string>>(
    const data::IndexDef&, int field, const std::vector<detail::SqlTerm>& pushed, const Bounds&)>;

void listClippedEqualities(const data::TableDef& t, std::vector<detail::SqlTerm>& pushed,
                           std::vector<int>& equalFields, bool last, const Probe& probe) {
  auto fixed = [&](int i) {
    for (const auto& term : pushed)
      if (term.equalField == i && !term.clippedEqual) return true;
    return false;
  };
  std::vector<bool> tried(pushed.size(), false);
  for (bool progress = true; progress;) {
    progress = false;
    for (std::size_t k = 0; k < pushed.size(); ++k) {
      detail::SqlTerm& term = pushed[k];
      if (!term.clippedEqual || tried[k]) continue;
      const data::IndexDef* index = nullptr;
      for (const auto& ix : t.indexes) {
        std::size_t j = 0;
        while (j < ix.fields.size() && fixed(t.fieldIndex(ix.fields[j]))) ++j;
        if (j < ix.fields.size() && t.fieldIndex(ix.fields[j]) == term.equalField) {
          index = &ix;
          break;
        }
      }
      if (!index) continue;
      tried[k] = true;
      const std::string v = *term.clippedEqual;
      const Bounds bounds{v, (term.upperEqual ? lower(v) : v) + "!"};
      auto values = probe(*index, term.equalField, pushed, bounds);
      if (!values) continue;
      std::vector<std::string> in;
      for (auto& x : *values)
        if ((term.upperEqual ? upper(detail::compared(x)) : std::string(detail::compared(x))) == v)
          in.push_back(std::move(x));
      const std::string& col = t.field(term.equalField).name;
      term.params.clear();
      if (in.empty()) {
        term.sql = "1=0";
      } else if (in.size() == 1) {
        term.sql = col + " = ?";
      } else {
        term.sql = col + " IN (";
        for (std::size_t j = 0; j < in.size(); ++j) term.sql += j ? ", ?" : "?";
        term.sql += ")";
      }
      for (auto& x : in) term.params.emplace_back(std::move(x));
      term.clippedEqual.reset();
      term.upperEqual = false;
      progress = true;
    }
  }
  if (!last) return;  // a later pass may find the columns before them fixed
  for (auto& term : pushed) {
    if (!term.clippedEqual) continue;
    auto at = std::find(equalFields.begin(), equalFields.end(), term.equalField);
    if (at != equalFields.end()) equalFields.erase(at);
    term.equalField = -1;
    term.clippedEqual.reset();
    term.upperEqual = false;
  }
}

// Nearly always the stored texts of an equality's range are its value alone. The passes are
// first run on that guess, and one statement checks every guess at once: each range's greatest
// stored text under the columns fixed before it is the value. Should one not be,
// the passes run again, one statement per range.
void listClippedEqualities(data::Database& db, const data::TableDef& t,
                           std::vector<detail::SqlTerm>& pushed, std::vector<int>& equalFields,
                           bool last, const PeriodTerms& period) {
  std::vector<detail::SqlTerm> guessedPushed = pushed;
  std::vector<int> guessedFields = equalFields;
  std::string checks;
  std::vector<data::Param> params;
  std::vector<std::string> guessed;
  listClippedEqualities(
      t, guessedPushed, guessedFields, last,
      [&](const data::IndexDef& index, int field, const std::vector<detail::SqlTerm>& fixed,
          const Bounds& bounds) {
        std::string where;
        std::vector<data::Param> p;
        fixedPrefix(t, index, field, fixed, {}, period, where, p);
        const std::string& col = t.field(field).name;
        where += col + " >= ? AND " + col + " < ?";
        p.emplace_back(bounds.first);
        p.emplace_back(bounds.second);
        // Every text of the range sorts from the value on: the greatest is the value alone
        // when the value is the only one stored.
        checks += (checks.empty() ? "SELECT " : ", ") + std::string("(SELECT MAX(") + col +
                  ") FROM " + t.name + " WHERE " + where + ")";
        params.insert(params.end(), p.begin(), p.end());
        guessed.push_back(bounds.first);
        return std::optional<std::vector<std::string>>(std::vector<std::string>{bounds.first});
      });
  if (guessed.empty()) return;
  bool right = false;
  {
    auto c = db.query(checks, params);
    if (c->next()) {
      right = true;
      for (std::size_t k = 0; k < guessed.size() && right; ++k) {
        const int col = static_cast<int>(k);
        if (c->isNull(col) || c->text(col) != guessed[k]) right = false;
      }
    }
  }
  if (right) {
    pushed = std::move(guessedPushed);
    equalFields = std::move(guessedFields);
    return;
  }
  listClippedEqualities(t, pushed, equalFields, last,
                        [&](const data::IndexDef& index, int field,
                            const std::vector<detail::SqlTerm>& fixed, const Bounds& bounds) {
                          return storedValues(db, t, index, field, fixed, period, &bounds);
                        });
}

// A bound on a text column clips, on every row, the stored texts just above its value: the
// value followed by blanks. Where an index leads with columns already fixed and then this one,
// one seek tells whether any such text is stored; where one more column stands between them
// (the voucher before the cost centre), a seek for each of its few stored values. Nearly always
// none is stored, and the bound on the column alone decides the same rows, with no comparison
// left for each of them.
void settleClippedBounds(data::Database& db, const data::TableDef& t,
                         std::vector<detail::SqlTerm>& pushed, const PeriodTerms& period) {
  auto fixed = [&](int i) {
    for (const auto& term : pushed)
      if (term.exact && term.equalField == i && !term.clippedEqual) return true;
    return false;
  };
  for (auto& term : pushed) {
    if (!term.clippedBound) continue;
    const std::string v = std::move(*term.clippedBound);
    term.clippedBound.reset();
    // The index, and the column between its fixed ones and the bound's (-1: none).
    const data::IndexDef* index = nullptr;
    int between = -1;
    for (int gap = 0; gap < 2 && !index; ++gap)
      for (const auto& ix : t.indexes) {
        std::size_t j = 0;
        while (j < ix.fields.size() && fixed(t.fieldIndex(ix.fields[j]))) ++j;
        if (j + gap < ix.fields.size() && t.fieldIndex(ix.fields[j + gap]) == term.boundField) {
          index = &ix;
          between = gap ? t.fieldIndex(ix.fields[j]) : -1;
          break;
        }
      }
    if (!index) continue;
    std::string where;
    std::vector<data::Param> params;
    fixedPrefix(t, *index, between >= 0 ? between : term.boundField, pushed, {}, period, where,
                params);
    if (between >= 0) {
      const auto values = storedValues(db, t, *index, between, pushed, period);
      if (!values) continue;  // too many to seek each
      if (!values->empty()) {
        where += t.field(between).name + " IN (";
        for (std::size_t k = 0; k < values->size(); ++k) {
          where += k ? ", ?" : "?";
          params.emplace_back((*values)[k]);
        }
        where += ") AND ";
      }
    }
    const std::string& col = t.field(term.boundField).name;
    params.emplace_back(v);
    params.emplace_back(v + "!");
    auto c = db.query(
        "SELECT 1 FROM " + t.name + " WHERE " + where + col + " > ? AND " + col + " < ? LIMIT 1",
        params);
    if (c->next()) continue;
    term.sql = col + (term.boundAbove ? " <= ?" : " > ?");
    term.params.clear();
    term.params.emplace_back(v);
  }
}

// A short-number term decides the blank text and the one- and two-digit values in SQL and
// leaves every other text to the row check; neither backend can seek an index with that form
// in the order a report asks for. When the columns the filter fixes lead an index followed by
// the term's field, the few values stored under them are read first and decided here, and the
// term becomes an exact list that the index seeks in order.
// A term listed as one value fixes its column in turn, so the next field of the index (the
// period after the month) is listed after it, whatever order the filter names them in.
void listStoredValues(data::Database& db, data::Record& rec, std::vector<detail::SqlTerm>& pushed,
                      const std::vector<int>& checkOf, std::vector<int> equalFields,
                      const std::vector<int>& filtered, std::vector<Check>& residual,
                      const PeriodTerms& period) {
  const data::TableDef& t = rec.def();
  std::vector<int> decided;
  std::vector<bool> tried(pushed.size(), false);
  // The columns listed as several stored values: the next field's stored values are those
  // under each of them (a month stored both as "03" and "3", and the period after it).
  std::vector<std::pair<int, std::vector<std::string>>> listed;
  for (bool progress = true; progress;) {
    progress = false;
    for (std::size_t k = 0; k < pushed.size(); ++k) {
      detail::SqlTerm& term = pushed[k];
      if (term.shortField < 0 || checkOf[k] < 0 || tried[k]) continue;
      std::vector<int> fixed = equalFields;
      for (const auto& l : listed) fixed.push_back(l.first);
      const data::IndexDef* index = rangesIndex(t, term, fixed, filtered);
      if (!index) continue;
      tried[k] = true;
      // Every combination of the listed columns before the term's field in the index.
      std::vector<std::vector<std::pair<int, std::string>>> under{{}};
      for (const auto& f : index->fields) {
        const int j = t.fieldIndex(f);
        if (j == term.shortField) break;
        for (const auto& [field, vs] : listed) {
          if (field != j) continue;
          std::vector<std::vector<std::pair<int, std::string>>> more;
          for (const auto& u : under)
            for (const auto& v : vs) {
              more.push_back(u);
              more.back().emplace_back(field, v);
            }
          under = std::move(more);
        }
      }
      if (under.size() > kMaxStoredValues) continue;
      std::optional<std::vector<std::string>> values = std::vector<std::string>{};
      for (const auto& u : under) {
        auto part = storedValues(db, t, *index, term.shortField, pushed, period, nullptr, u);
        if (!part) {
          values.reset();
          break;
        }
        values->insert(values->end(), part->begin(), part->end());
      }
      if (values) {
        std::sort(values->begin(), values->end());
        values->erase(std::unique(values->begin(), values->end()), values->end());
        if (values->size() > kMaxStoredValues) values.reset();
      }
      if (!values) continue;
      const detail::Node& node = *residual[static_cast<std::size_t>(checkOf[k])].node;
      const int i = term.shortField;
      const std::string saved = rec.text(i);
      std::vector<std::string> in;
      for (auto& v : *values) {
        rec.setText(i, v);
        if (node.truth()) in.push_back(std::move(v));
      }
      rec.setText(i, saved);
      term.params.clear();
      if (in.empty()) {
        term.sql = "1=0";
      } else if (in.size() == 1) {
        // One stored value: an equality that fixes the column for the terms after it.
        term.sql = t.field(i).name + " = ?";
        term.params.emplace_back(std::move(in[0]));
        term.equalField = i;
        equalFields.push_back(i);
      } else {
        term.sql = t.field(i).name + " IN (";
        for (std::size_t j = 0; j < in.size(); ++j) {
          term.sql += j ? ", ?" : "?";
          term.params.emplace_back(in[j]);
        }
        term.sql += ")";
        listed.emplace_back(i, std::move(in));
      }
      term.exact = true;
      term.shortField = -1;
      term.shortFailing.clear();
      decided.push_back(checkOf[k]);
      progress = true;
    }
  }
  std::sort(decided.rbegin(), decided.rend());
  for (int c : decided) residual.erase(residual.begin() + c);
}

}  // namespace

struct RecordView::Impl {
  data::Database& db;
  data::Record& record;
  std::vector<Check> residual;  // checked on every row read
  std::string with;             // a WITH clause for index ranges, or empty
  std::string from;
  std::string where;  // empty: every row
  std::vector<data::Param> params;
  std::string orderBy;
  std::string select;
  std::vector<int> fields;  // the fields each row reads, in column order; empty: all of them
  std::unique_ptr<data::Cursor> cursor;
  bool done = false;
  // groupBy: the order's leading fields each row holds, the number of sums after them, the
  // current group's sums and the groups count() read ahead.
  std::vector<int> orderFields;
  std::vector<int> fixed;  // fields an equality holds to one stored value on every row
  bool grouped = false;
  std::string groupedFrom;  // the statement of the groups without its ORDER BY
  std::size_t nSums = 0;
  std::vector<double> sums;
  struct Held {
    std::vector<std::string> text;
    std::vector<double> num, sums;
  };
  std::deque<Held> held;

  Impl(data::Database& d, data::Record& r) : db(d), record(r) {}

  // `columns` are the fields in the cursor's column order (empty: every field).
  bool passes(const data::Cursor& row, const std::vector<int>& columns) const {
    for (const auto& c : residual) {
      // SQL decided the short values as stored; a stored text padded with blanks is no short
      // value to SQL, though its clipped text in the record may be.
      if (c.decidedBy >= 0 && detail::isShortNumber(row.text(columnOf(c.decidedBy, columns))))
        continue;
      if (!c.node->truth()) return false;
    }
    return true;
  }

  static int columnOf(int field, const std::vector<int>& columns) {
    if (columns.empty()) return field;
    auto at = std::find(columns.begin(), columns.end(), field);
    return static_cast<int>(at - columns.begin());
  }

  std::string statement(const std::string& columns, bool ordered) const {
    std::string s = with + "SELECT " + columns + " FROM " + from;
    if (!where.empty()) s += " WHERE " + where;
    if (ordered && !orderBy.empty()) s += " ORDER BY " + orderBy;
    return s;
  }
};

RecordView::RecordView(data::Database& db, data::Record& record, std::string_view filter,
                       std::string_view order, const Scope& scope)
    : impl_(std::make_unique<Impl>(db, record)) {
  const data::TableDef& t = record.def();
  checkLength(filter, "filtro");
  checkLength(order, "orden");

  // The view's own buffer comes first, so that its table's prefix names this record.
  Scope s;
  s.addRecord(t.name, &record);
  for (const auto& r : scope.records()) s.addRecord(r.prefix, r.record);
  for (const auto& v : scope.vars()) s.bind(v.name, v.value);

  std::vector<detail::SqlTerm> pushed;
  std::vector<int> checkOf;  // for each pushed term, its residual check or -1
  std::vector<int> equalFields;
  std::vector<int> filtered;  // the fields the pushed terms look at
  if (!trim(filter).empty()) {
    std::vector<detail::NodePtr> terms;
    splitAnd(detail::compileNode(filter, s), terms);
    for (auto& term : terms) {
      auto sql = detail::toSql(*term, record, db.dialect());
      if (sql && sql->equalField >= 0) equalFields.push_back(sql->equalField);
      if (sql) detail::fieldsRead(*term, record, filtered);
      const int check = sql && sql->exact ? -1 : static_cast<int>(impl_->residual.size());
      if (!sql || !sql->exact)
        impl_->residual.push_back(Check{std::move(term), sql ? sql->shortField : -1});
      if (sql) {
        pushed.push_back(std::move(*sql));
        checkOf.push_back(check);
      }
    }
  }
  impl_->from = t.name;
  const PeriodTerms period(db, t);  // asks at most once whether MCN is partitioned
  listClippedEqualities(db, t, pushed, equalFields, false, period);
  {
    // Equalities still waiting for their list fix nothing yet.
    std::vector<int> settled;
    for (const auto& term : pushed)
      if (term.equalField >= 0 && !term.clippedEqual) settled.push_back(term.equalField);
    listStoredValues(db, record, pushed, checkOf, settled, filtered, impl_->residual, period);
  }
  // A short-number term listed as one value now fixes its column for the equalities after it.
  listClippedEqualities(db, t, pushed, equalFields, true, period);
  // Too many stored values to list: SQLite still seeks the gaps between the failing ones.
  for (auto& term : pushed) {
    if (db.dialect() != data::Dialect::Sqlite || !impl_->with.empty() || term.shortField < 0)
      continue;
    const data::IndexDef* index = rangesIndex(t, term, equalFields, filtered);
    if (!index) continue;
    // The open ranges between the failing values, in byte order, hold every other text once
    // and none of the failing ones, so the index is never walked over rows that fail. The
    // blank text sorts first; when it passes it has no range to open, and the list stays.
    std::vector<std::string> failing = term.shortFailing;
    std::sort(failing.begin(), failing.end());
    if (failing.empty() || !failing.front().empty()) continue;
    std::string values;
    for (std::size_t k = 0; k < failing.size(); ++k) {
      values += k ? ", " : "";
      values += k + 1 < failing.size() ? "(?, ?)" : "(?, X'')";  // any text sorts before a blob
      impl_->params.emplace_back(failing[k]);
      if (k + 1 < failing.size()) impl_->params.emplace_back(failing[k + 1]);
    }
    impl_->with = "WITH kapor_ranges(kapor_lo, kapor_hi) AS (VALUES " + values + ") ";
    // Named, because without statistics SQLite may take another index over the same leading
    // columns and read the row behind every entry the other terms would have left out.
    impl_->from = "kapor_ranges CROSS JOIN " + t.name + " INDEXED BY " + index->name;
    const std::string& col = t.field(term.shortField).name;
    term.sql = col + " > kapor_ranges.kapor_lo AND " + col + " < kapor_ranges.kapor_hi";
    term.params.clear();
  }
  settleClippedBounds(db, t, pushed, period);
  for (const auto& term : pushed) {
    impl_->where += (impl_->where.empty() ? "" : " AND ") + term.sql;
    impl_->params.insert(impl_->params.end(), term.params.begin(), term.params.end());
    if (term.exact && term.equalField >= 0 && !term.clippedEqual)
      impl_->fixed.push_back(term.equalField);
  }

  std::vector<int> fields = parseOrder(order, t);
  // The key last: rows that tie on the order fields keep one fixed order.
  for (const auto& k : t.key)
    if (int i = t.fieldIndex(k);
        i >= 0 && std::find(fields.begin(), fields.end(), i) == fields.end())
      fields.push_back(i);
  impl_->orderFields = fields;
  for (int i : fields) {
    if (!impl_->orderBy.empty()) impl_->orderBy += ", ";
    impl_->orderBy += t.field(i).name;
  }
  if (t.key.empty()) {
    if (!impl_->orderBy.empty()) impl_->orderBy += ", ";
    impl_->orderBy += db.dialect() == data::Dialect::Sqlite ? "rowid" : "ctid";
  }
  impl_->select = impl_->statement(data::selectList(t), true);
}

RecordView::~RecordView() = default;

void RecordView::need(std::initializer_list<std::string_view> fields) {
  need(std::vector<std::string>(fields.begin(), fields.end()));
}

void RecordView::need(const std::vector<std::string>& fields) {
  Impl& m = *impl_;
  if (m.cursor || m.done)
    throw std::logic_error("the view's fields are set before its rows are read");
  const data::TableDef& t = m.record.def();
  std::vector<int> read;
  for (std::string_view name : fields) {
    const int i = fieldOf(trim(name), t);
    if (i < 0)
      throw ExprError("\"" + std::string(name) + "\" no es un campo de " + t.name, 0,
                      std::string(name));
    read.push_back(i);
  }
  for (const auto& c : m.residual) detail::fieldsRead(*c.node, m.record, read);
  std::sort(read.begin(), read.end());
  read.erase(std::unique(read.begin(), read.end()), read.end());
  m.fields = std::move(read);
  m.select = m.statement(data::selectList(t, m.fields), true);
  m.record.clear();
}

bool RecordView::groupBy(const std::vector<std::string>& fields,
                         const std::vector<std::string>& sums) {
  Impl& m = *impl_;
  if (m.cursor || m.done) throw std::logic_error("a view is grouped before its rows are read");
  // A term checked on each row could leave out some of a group's rows: they are read one by one.
  if (!m.residual.empty() || fields.empty() || sums.empty()) return false;
  const data::TableDef& t = m.record.def();
  std::size_t through = 0;
  for (const auto& name : fields) {
    const int i = fieldOf(trim(name), t);
    const auto at = std::find(m.orderFields.begin(), m.orderFields.end(), i);
    if (i < 0 || at == m.orderFields.end()) return false;
    through = std::max(through, static_cast<std::size_t>(at - m.orderFields.begin()) + 1);
  }
  m.fields.assign(m.orderFields.begin(), m.orderFields.begin() + static_cast<long>(through));
  const std::string keys = data::selectList(t, m.fields);
  // A key an equality fixes adds nothing to the groups or their order but a comparison on
  // every row. SQLite reads it as a column of the group's rows, which all hold the same value;
  // PostgreSQL groups by every column it selects.
  std::vector<int> varying;
  if (m.db.dialect() == data::Dialect::Sqlite)
    for (int f : m.fields)
      if (std::find(m.fixed.begin(), m.fixed.end(), f) == m.fixed.end()) varying.push_back(f);
  const std::string grouping =
      varying.empty() || varying.size() == m.fields.size() ? keys : data::selectList(t, varying);
  std::string list = keys;
  for (const auto& x : sums) list += ", " + x;
  m.groupedFrom = m.statement(list, false) + " GROUP BY " + grouping;
  m.select = m.groupedFrom + " ORDER BY " + grouping;
  m.nSums = sums.size();
  m.sums.assign(sums.size(), 0.0);
  m.grouped = true;
  m.record.clear();
  return true;
}

const std::vector<double>& RecordView::groupSums() const { return impl_->sums; }

std::size_t RecordView::count() {
  Impl& m = *impl_;
  if (m.grouped) {
    // Few groups, as a summary has, are read ahead and counted: the database aggregates the
    // rows once. Past this many the rest stays in the cursor and one COUNT says how many.
    constexpr std::size_t kReadAhead = 10000;
    if (m.done) return m.held.size();
    if (!m.cursor) m.cursor = m.db.stream(m.select, m.params);
    const int first = static_cast<int>(m.fields.size());
    while (m.held.size() < kReadAhead) {
      if (!m.cursor->next()) {
        m.cursor.reset();
        m.done = true;
        return m.held.size();
      }
      Impl::Held h;
      for (std::size_t j = 0; j < m.fields.size(); ++j) {
        const int col = static_cast<int>(j);
        if (m.record.isNumeric(m.fields[j]))
          h.num.push_back(m.cursor->real(col));
        else
          h.text.emplace_back(m.cursor->text(col));
      }
      for (std::size_t k = 0; k < m.nSums; ++k)
        h.sums.push_back(m.cursor->real(first + static_cast<int>(k)));
      m.held.push_back(std::move(h));
    }
    auto c = m.db.query("SELECT COUNT(*) FROM (" + m.groupedFrom + ") kapor_groups", m.params);
    if (!c->next()) return 0;
    const double n = c->real(0);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  if (m.residual.empty()) {
    auto c = m.db.query(m.statement("COUNT(*)", false), m.params);
    if (!c->next()) return 0;
    double n = c->real(0);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  // Count by reading only the columns the remaining conditions look at, in a copy of the
  // buffer so the caller's current row stays as it was.
  std::vector<int> fields;
  for (const auto& c : m.residual) detail::fieldsRead(*c.node, m.record, fields);
  const std::string columns = fields.empty() ? "1" : data::selectList(m.record.def(), fields);
  const data::Record saved = m.record;
  std::size_t n = 0;
  try {
    auto c = m.db.stream(m.statement(columns, false), m.params);
    while (c->next()) {
      data::loadFields(*c, m.record, fields);
      if (m.passes(*c, fields)) ++n;
    }
  } catch (...) {
    m.record = saved;
    throw;
  }
  m.record = saved;
  return n;
}

bool RecordView::next() {
  Impl& m = *impl_;
  if (m.grouped) {
    if (!m.held.empty()) {
      Impl::Held& h = m.held.front();
      std::size_t t = 0, n = 0;
      for (int i : m.fields) {
        if (m.record.isNumeric(i))
          m.record.setReal(i, h.num[n++]);
        else
          m.record.setText(i, h.text[t++]);
      }
      m.sums = std::move(h.sums);
      m.held.pop_front();
      return true;
    }
    if (m.done) return false;
    if (!m.cursor) m.cursor = m.db.stream(m.select, m.params);
    if (!m.cursor->next()) {
      m.done = true;
      m.cursor.reset();
      return false;
    }
    data::loadFields(*m.cursor, m.record, m.fields);
    const int first = static_cast<int>(m.fields.size());
    for (std::size_t k = 0; k < m.nSums; ++k)
      m.sums[k] = m.cursor->real(first + static_cast<int>(k));
    return true;
  }
  if (m.done) return false;
  if (!m.cursor) m.cursor = m.db.stream(m.select, m.params);
  while (m.cursor->next()) {
    if (m.fields.empty())
      data::loadRecord(*m.cursor, m.record);
    else
      data::loadFields(*m.cursor, m.record, m.fields);
    if (m.passes(*m.cursor, m.fields)) return true;
  }
  m.done = true;
  m.cursor.reset();
  return false;
}

const std::string& RecordView::sql() const { return impl_->select; }

// The aggregate statement of totals() and how its rows are read back.
struct RecordView::TotalsPlan {
  std::string sql;
  std::vector<int> grouped;  // the key fields, then those the row checks read
  std::vector<int> fields;   // the statement's leading columns
  std::size_t nKeys = 0;
  std::size_t nSums = 0;
};

RecordView::TotalsPlan RecordView::plan(const std::vector<std::string>& keys,
                                        const std::vector<std::string>& sums,
                                        const std::string& narrow) const {
  const Impl& m = *impl_;
  const data::TableDef& t = m.record.def();
  TotalsPlan p;
  for (const auto& k : keys) {
    const int i = fieldOf(trim(k), t);
    if (i < 0) throw ExprError("\"" + k + "\" is not a field of " + t.name, 0, k);
    p.grouped.push_back(i);
  }
  p.nKeys = p.grouped.size();
  p.nSums = sums.size();
  for (const auto& c : m.residual) detail::fieldsRead(*c.node, m.record, p.grouped);
  // Keys first, then what the row checks read besides them, each field once.
  for (int i : p.grouped)
    if (std::find(p.fields.begin(), p.fields.end(), i) == p.fields.end()) p.fields.push_back(i);
  std::string list = p.fields.empty() ? "" : data::selectList(t, p.fields);
  for (const auto& s : sums) list += (list.empty() ? "" : ", ") + s;
  p.sql = m.statement(list, false);
  if (!trim(narrow).empty()) p.sql += (m.where.empty() ? " WHERE (" : " AND (") + narrow + ")";
  if (!p.fields.empty()) p.sql += " GROUP BY " + data::selectList(t, p.fields);
  return p;
}

std::vector<RecordView::Totals> RecordView::collect(
    const TotalsPlan& p, const std::function<std::unique_ptr<data::Cursor>()>& rows) {
  Impl& m = *impl_;
  std::map<std::vector<std::string>, std::vector<MoneySum>> added;
  const data::Record saved = m.record;
  try {
    auto c = rows();
    const int first = static_cast<int>(p.fields.size());
    while (c->next()) {
      if (!m.residual.empty()) {
        data::loadFields(*c, m.record, p.fields);
        if (!m.passes(*c, p.fields)) continue;
      }
      std::vector<std::string> key;
      for (std::size_t k = 0; k < p.nKeys; ++k) {
        const int col = Impl::columnOf(p.grouped[k], p.fields);
        key.emplace_back(c->text(col));
      }
      auto& into = added[key];
      into.resize(p.nSums);
      for (std::size_t s = 0; s < p.nSums; ++s) into[s].add(c->real(first + static_cast<int>(s)));
    }
  } catch (...) {
    m.record = saved;
    throw;
  }
  m.record = saved;
  std::vector<Totals> out;
  for (const auto& [key, values] : added) {
    Totals g{key, {}};
    for (const auto& v : values) g.sums.push_back(v.value());
    out.push_back(std::move(g));
  }
  // One group of every row: there even when no row is selected.
  if (p.nKeys == 0 && out.empty()) out.push_back({{}, std::vector<double>(p.nSums, 0.0)});
  return out;
}

std::vector<RecordView::Totals> RecordView::totals(const std::vector<std::string>& keys,
                                                   const std::vector<std::string>& sums,
                                                   const std::string& narrow) {
  const TotalsPlan p = plan(keys, sums, narrow);
  return collect(p, [&] { return impl_->db.query(p.sql, impl_->params); });
}

RecordView::PendingTotals RecordView::totalsAhead(const std::vector<std::string>& keys,
                                                  const std::vector<std::string>& sums,
                                                  const std::string& narrow) {
  PendingTotals pending;
  pending.view_ = this;
  pending.plan_ = std::make_unique<TotalsPlan>(plan(keys, sums, narrow));
  pending.ahead_ = impl_->db.queryAhead(pending.plan_->sql, impl_->params);
  return pending;
}

RecordView::PendingTotals::PendingTotals() = default;
RecordView::PendingTotals::PendingTotals(PendingTotals&&) noexcept = default;
RecordView::PendingTotals& RecordView::PendingTotals::operator=(PendingTotals&&) noexcept = default;
RecordView::PendingTotals::~PendingTotals() = default;

std::vector<RecordView::Totals> RecordView::PendingTotals::take() {
  if (!ahead_) throw std::logic_error("the view's totals were taken already");
  auto ahead = std::move(ahead_);
  return view_->collect(*plan_, [&] { return ahead->take(); });
}

}  // namespace kapor::expr
