#include "expr/view.hpp"

#include <algorithm>
#include <vector>

#include "base/text.hpp"
#include "expr/nodes.hpp"
#include "expr/to_sql.hpp"

namespace kapor::expr {

namespace {

// The frame holds filter and order texts in buffers of this many characters; a longer text is
// refused rather than cut and run.
constexpr std::size_t kMaxText = 10039;

void checkLength(std::string_view text, const char* what) {
  if (charCount(text) > kMaxText)
    throw ExprError(std::string(what) + " longer than " + std::to_string(kMaxText) + " characters",
                    0, std::string(text));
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
    if (name.empty()) throw ExprError("empty field in the order list", pos, std::string(order));
    std::string_view field = name;
    if (auto colon = field.find(':'); colon != std::string_view::npos) {
      if (!iequals(field.substr(0, colon), t.name))
        throw ExprError("order field \"" + name + "\" is not a field of " + t.name, pos,
                        std::string(order));
      field = field.substr(colon + 1);
    }
    int i = t.fieldIndex(field);
    if (i < 0)
      throw ExprError("unknown order field \"" + name + "\" of " + t.name, pos, std::string(order));
    if (std::find(fields.begin(), fields.end(), i) == fields.end()) fields.push_back(i);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

}  // namespace

// Picks the rows of a short-number term by index ranges when an index leads with the
// columns the filter fixes by equality and then the term's field: SQLite then seeks the gaps
// between the failing short values instead of reading every row the other columns allow.
bool rangesPay(const data::TableDef& t, const detail::SqlTerm& term,
               const std::vector<int>& equalFields) {
  auto fixed = [&](int i) {
    return std::find(equalFields.begin(), equalFields.end(), i) != equalFields.end();
  };
  for (const auto& ix : t.indexes) {
    std::size_t j = 0;
    while (j < ix.fields.size() && fixed(t.fieldIndex(ix.fields[j]))) ++j;
    if (j < ix.fields.size() && t.fieldIndex(ix.fields[j]) == term.shortField) return true;
  }
  return false;
}

struct Check {
  detail::NodePtr node;
  int decidedBy = -1;  // a field whose short values SQL already decided for this term
};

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
  std::unique_ptr<data::Cursor> cursor;
  bool done = false;

  Impl(data::Database& d, data::Record& r) : db(d), record(r) {}

  bool passes() const {
    for (const auto& c : residual) {
      if (c.decidedBy >= 0 && detail::isShortNumber(record.text(c.decidedBy))) continue;
      if (!c.node->truth()) return false;
    }
    return true;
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
  checkLength(filter, "filter");
  checkLength(order, "order");

  // The view's own buffer comes first, so that its table's prefix names this record.
  Scope s;
  s.addRecord(t.name, &record);
  for (const auto& r : scope.records()) s.addRecord(r.prefix, r.record);
  for (const auto& v : scope.vars()) s.bind(v.name, v.value);

  std::vector<detail::SqlTerm> pushed;
  std::vector<int> equalFields;
  if (!trim(filter).empty()) {
    std::vector<detail::NodePtr> terms;
    splitAnd(detail::compileNode(filter, s), terms);
    for (auto& term : terms) {
      auto sql = detail::toSql(*term, record, db.dialect());
      if (sql && sql->equalField >= 0) equalFields.push_back(sql->equalField);
      if (!sql || !sql->exact)
        impl_->residual.push_back(Check{std::move(term), sql ? sql->shortField : -1});
      if (sql) pushed.push_back(std::move(*sql));
    }
  }
  impl_->from = t.name;
  for (auto& term : pushed) {
    if (db.dialect() != data::Dialect::Sqlite || !impl_->with.empty() || term.shortField < 0 ||
        !rangesPay(t, term, equalFields))
      continue;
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
    impl_->from = "kapor_ranges CROSS JOIN " + t.name;
    const std::string& col = t.field(term.shortField).name;
    term.sql = col + " > kapor_ranges.kapor_lo AND " + col + " < kapor_ranges.kapor_hi";
    term.params.clear();
  }
  for (const auto& term : pushed) {
    impl_->where += (impl_->where.empty() ? "" : " AND ") + term.sql;
    impl_->params.insert(impl_->params.end(), term.params.begin(), term.params.end());
  }

  std::vector<int> fields = parseOrder(order, t);
  // The key last: rows that tie on the order fields keep one fixed order.
  for (const auto& k : t.key)
    if (int i = t.fieldIndex(k);
        i >= 0 && std::find(fields.begin(), fields.end(), i) == fields.end())
      fields.push_back(i);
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

std::size_t RecordView::count() {
  Impl& m = *impl_;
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
  std::string columns;
  for (int i : fields) columns += (columns.empty() ? "" : ", ") + m.record.def().field(i).name;
  if (columns.empty()) columns = "1";
  const data::Record saved = m.record;
  std::size_t n = 0;
  try {
    auto c = m.db.query(m.statement(columns, false), m.params);
    while (c->next()) {
      for (std::size_t j = 0; j < fields.size(); ++j) {
        int i = fields[j], col = static_cast<int>(j);
        if (m.record.isNumeric(i))
          m.record.setReal(i, c->real(col));
        else
          m.record.setText(i, c->text(col));
      }
      if (m.passes()) ++n;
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
  if (m.done) return false;
  if (!m.cursor) m.cursor = m.db.query(m.select, m.params);
  while (m.cursor->next()) {
    data::loadRecord(*m.cursor, m.record);
    if (m.passes()) return true;
  }
  m.done = true;
  m.cursor.reset();
  return false;
}

const std::string& RecordView::sql() const { return impl_->select; }

}  // namespace kapor::expr
