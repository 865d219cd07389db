#include "expr/to_sql.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace kapor::expr::detail {

namespace {

using data::FieldType;

bool isComparison(Op op) {
  switch (op) {
    case Op::Eq:
    case Op::Ne:
    case Op::IEq:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge:
      return true;
    default:
      return false;
  }
}

// a op b  ==  b flipped(op) a
Op flipped(Op op) {
  switch (op) {
    case Op::Lt:
      return Op::Gt;
    case Op::Gt:
      return Op::Lt;
    case Op::Le:
      return Op::Ge;
    case Op::Ge:
      return Op::Le;
    default:
      return op;
  }
}

const char* sqlOp(Op op) {
  switch (op) {
    case Op::Eq:
    case Op::IEq:
      return "=";
    case Op::Ne:
      return "<>";
    case Op::Lt:
      return "<";
    case Op::Gt:
      return ">";
    case Op::Le:
      return "<=";
    default:
      return ">=";
  }
}

SqlTerm makeTerm(std::string sql, std::vector<data::Param> params, bool exact) {
  SqlTerm t;
  t.sql = std::move(sql);
  t.params = std::move(params);
  t.exact = exact;
  return t;
}

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const FieldNode* ownField(const Node& n, const data::Record& rec) {
  if (n.kind() != Node::Kind::Field) return nullptr;
  const auto& f = static_cast<const FieldNode&>(n);
  return f.record() == &rec ? &f : nullptr;
}

// A text column as SQL sees it: the field itself or CLIP of it, optionally upper-cased.
// Returns the column name, empty when `n` is not of this form.
struct TextColumn {
  std::string column;
  bool upper = false;
};

std::optional<TextColumn> textColumn(const Node& n, const data::Record& rec) {
  if (const FieldNode* f = ownField(n, rec)) {
    if (f->type() != Type::Text) return std::nullopt;
    return TextColumn{rec.def().field(f->index()).name, false};
  }
  if (n.kind() != Node::Kind::Call) return std::nullopt;
  const auto& c = static_cast<const CallNode&>(n);
  if (c.fn() == Fn::Clip) return textColumn(*c.args()[0], rec);
  if (c.fn() == Fn::Upper) {
    auto inner = textColumn(*c.args()[0], rec);
    if (inner) inner->upper = true;
    return inner;
  }
  return std::nullopt;
}

// The column clipped, upper-cased when asked: what the evaluator compares.
std::string comparedSql(const TextColumn& c, data::Dialect dialect) {
  std::string clipped = clippedColumn(c.column, dialect);
  return c.upper ? "UPPER(" + clipped + ")" : clipped;
}

// Texts without control characters order alike stored and clipped: a stored text is its
// clipped text followed by blanks, which sort below every other character such a text holds.
bool withoutControls(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
}

// A text column against a clipped text `v`, as the evaluator decides it on the clipped stored
// text. Where the stored column itself can narrow the rows (which lets an index seek them),
// a bound on it comes first: a stored text that clips to v lies in [v, v + "!"), since
// blanks sort below "!".
SqlTerm textVsConstant(const TextColumn& tc, Op op, std::string v, const data::Record& rec,
                       data::Dialect dialect) {
  const std::string& col = tc.column;
  const std::string opText = sqlOp(op);
  if (tc.upper && op == Op::Eq) {
    // v is ASCII and upper-case here. Without letters, upper-casing changes nothing that can
    // equal it: the plain clipped equality decides the same rows, and an index seeks it.
    if (std::none_of(v.begin(), v.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
      return textVsConstant(TextColumn{col, false}, op, std::move(v), rec, dialect);
    // A stored text whose clipped text upper-cases to v is a case variant of v followed by
    // blanks: it lies in [v, lower(v) + "!").
    const std::string clipped = comparedSql(tc, dialect);
    SqlTerm t = makeTerm(col + " >= ? AND " + col + " < ? AND " + clipped + " = ?",
                         {v, lower(v) + "!", v}, true);
    t.equalField = rec.def().fieldIndex(col);
    t.clippedEqual = std::move(v);
    t.upperEqual = true;
    return t;
  }
  const std::string clipped = comparedSql(tc, dialect);
  if (tc.upper) return makeTerm(clipped + " " + opText + " ?", {std::move(v)}, true);
  const bool plain = withoutControls(v);
  switch (op) {
    case Op::Eq: {
      SqlTerm t = makeTerm(col + " >= ? AND " + col + " < ? AND " + clipped + " = ?",
                           {v, v + "!", v}, true);
      t.equalField = rec.def().fieldIndex(col);
      t.clippedEqual = std::move(v);
      return t;
    }
    case Op::Lt:
    case Op::Ge:
      if (plain) return makeTerm(col + " " + opText + " ?", {std::move(v)}, true);
      break;
    // The clipped text is a prefix of the stored one, so it sorts at or below it: a stored
    // text at or below v decides "<=" without clipping. For ">" a stored text from v + "!" on
    // decides it (its clipped text cannot be a prefix of a v without controls or trailing
    // blanks). Only the texts in between are clipped, on every row otherwise.
    case Op::Le:
    case Op::Gt:
      if (plain) {
        SqlTerm t = op == Op::Le
                        ? makeTerm(col + " < ? AND (" + col + " <= ? OR " + clipped + " <= ?)",
                                   {v + "!", v, v}, true)
                        : makeTerm(col + " > ? AND (" + col + " >= ? OR " + clipped + " > ?)",
                                   {v, v + "!", v}, true);
        t.boundField = rec.def().fieldIndex(col);
        t.boundAbove = op == Op::Le;
        t.clippedBound = std::move(v);
        return t;
      }
      if (op == Op::Le) break;
      return makeTerm(col + " > ? AND " + clipped + " > ?", {v, v}, true);
    default:
      break;
  }
  return makeTerm(clipped + " " + opText + " ?", {std::move(v)}, true);
}

// column op constant, exactly as the evaluator decides it.
std::optional<SqlTerm> columnVsConstant(const Node& col, Op op, const ConstNode& k,
                                        const data::Record& rec, data::Dialect dialect) {
  if (const FieldNode* f = ownField(col, rec); f && f->type() == Type::Number) {
    // A number field compares as a number with any constant.
    SqlTerm t =
        makeTerm(rec.def().field(f->index()).name + " " + sqlOp(op) + " ?", {k.number()}, true);
    if (op == Op::Eq || op == Op::IEq) t.equalField = f->index();
    return t;
  }
  auto tc = textColumn(col, rec);
  if (!tc || k.type() != Type::Text) return std::nullopt;
  std::string value(compared(k.text()));
  if (op == Op::IEq || tc->upper) {
    // SQL's UPPER maps ASCII letters only; against an ASCII text it decides as ours does,
    // since our upper case of any other character is not ASCII either.
    if (!isAscii(value)) return std::nullopt;
    if (op == Op::IEq) {
      value = upper(value);
      tc->upper = true;
      op = Op::Eq;
    }
  }
  return textVsConstant(*tc, op, std::move(value), rec, dialect);
}

std::optional<SqlTerm> comparison(const BinaryNode& b, const data::Record& rec,
                                  data::Dialect dialect) {
  const Node* l = &b.left();
  const Node* r = &b.right();
  Op op = b.op();
  if (l->kind() == Node::Kind::Const && r->kind() != Node::Kind::Const) {
    std::swap(l, r);
    op = flipped(op);
  }
  if (r->kind() == Node::Kind::Const)
    return columnVsConstant(*l, op, static_cast<const ConstNode&>(*r), rec, dialect);
  // Two fields of the row: both texts (clipped) or both numbers compare the same way in SQL.
  const FieldNode* fl = ownField(*l, rec);
  const FieldNode* fr = ownField(*r, rec);
  if (fl && fr && fl->type() == fr->type() && op != Op::IEq) {
    std::string left = rec.def().field(fl->index()).name;
    std::string right = rec.def().field(fr->index()).name;
    if (fl->type() == Type::Text) {
      left = clippedColumn(left, dialect);
      right = clippedColumn(right, dialect);
    }
    return makeTerm(left + " " + sqlOp(op) + " " + right, {}, true);
  }
  return std::nullopt;
}

void collect(const Node& n, std::vector<const FieldNode*>& out) {
  switch (n.kind()) {
    case Node::Kind::Field:
      out.push_back(static_cast<const FieldNode*>(&n));
      break;
    case Node::Kind::Call:
      for (const auto& a : static_cast<const CallNode&>(n).args()) collect(*a, out);
      break;
    case Node::Kind::Unary:
      collect(static_cast<const UnaryNode&>(n).operand(), out);
      break;
    case Node::Kind::Binary:
      collect(static_cast<const BinaryNode&>(n).left(), out);
      collect(static_cast<const BinaryNode&>(n).right(), out);
      break;
    case Node::Kind::Const:
      break;
  }
}

// A condition on one text field alone, such as FORMAT(MCN:Mes,@n02) = '03' or MCN:Mes = 3:
// the evaluator itself decides it for the blank text and every one- and two-digit value,
// which SQL then picks by list; any other value is left for the evaluator to check on the row.
std::optional<SqlTerm> byShortNumbers(const Node& n, data::Record& rec, data::Dialect dialect) {
  std::vector<const FieldNode*> fields;
  collect(n, fields);
  if (fields.empty()) return std::nullopt;
  const FieldNode* f = fields.front();
  for (const FieldNode* g : fields)
    if (g->record() != &rec || g->index() != f->index()) return std::nullopt;
  if (f->type() != Type::Text) return std::nullopt;

  const int i = f->index();
  const std::string saved = rec.text(i);
  std::vector<std::string> in, out;
  auto tryValue = [&](std::string s) {
    rec.setText(i, s);
    (n.truth() ? in : out).push_back(std::move(s));
  };
  tryValue(std::string());
  for (char a = '0'; a <= '9'; ++a) tryValue(std::string(1, a));
  for (char a = '0'; a <= '9'; ++a)
    for (char b = '0'; b <= '9'; ++b) tryValue(std::string{a, b});
  rec.setText(i, saved);
  if (out.empty()) return std::nullopt;  // SQL would leave nothing out

  const std::string& col = rec.def().field(i).name;
  auto list = [](const std::vector<std::string>& v, std::vector<data::Param>& params) {
    std::string s = "(";
    for (const auto& x : v) {
      s += s.size() == 1 ? "?" : ", ?";
      params.emplace_back(x);
    }
    return s + ")";
  };
  SqlTerm t;
  t.exact = false;
  t.shortField = i;
  t.shortFailing = out;
  if (in.size() <= out.size()) {
    std::string shortNumber =
        dialect == data::Dialect::Sqlite
            ? "(" + col + " = '' OR " + col + " GLOB '[0-9]' OR " + col + " GLOB '[0-9][0-9]')"
            : "(" + col + " = '' OR " + col + " ~ '^[0-9]{1,2}$')";
    t.sql = in.empty() ? "NOT " + shortNumber
                       : "(" + col + " IN " + list(in, t.params) + " OR NOT " + shortNumber + ")";
  } else {
    t.sql = col + " NOT IN " + list(out, t.params);
  }
  return t;
}

std::optional<SqlTerm> translate(const Node& n, data::Record& rec, data::Dialect dialect) {
  switch (n.kind()) {
    case Node::Kind::Const:
      return makeTerm(n.truth() ? "1=1" : "1=0", {}, true);
    case Node::Kind::Unary: {
      const auto& u = static_cast<const UnaryNode&>(n);
      if (u.op() != Op::Not) break;
      // Columns are never NULL, so NOT of an exact condition is exact.
      auto inner = translate(u.operand(), rec, dialect);
      if (inner && inner->exact) return makeTerm("NOT " + inner->sql, inner->params, true);
      break;
    }
    case Node::Kind::Binary: {
      const auto& b = static_cast<const BinaryNode&>(n);
      if (b.op() == Op::And || b.op() == Op::Or) {
        auto l = translate(b.left(), rec, dialect);
        auto r = translate(b.right(), rec, dialect);
        if (l && r) {
          SqlTerm t = makeTerm("(" + l->sql + (b.op() == Op::And ? " AND " : " OR ") + r->sql + ")",
                               l->params, l->exact && r->exact);
          t.params.insert(t.params.end(), r->params.begin(), r->params.end());
          return t;
        }
        // Half of an AND still narrows the rows; the whole is checked per row.
        if (b.op() == Op::And && (l || r)) {
          SqlTerm t = l ? *l : *r;
          t.exact = false;
          t.shortField = t.equalField = -1;  // the other half still needs its check
          t.shortFailing.clear();
          t.clippedEqual.reset();
          t.upperEqual = false;
          t.clippedBound.reset();
          return t;
        }
        break;
      }
      if (isComparison(b.op()))
        if (auto t = comparison(b, rec, dialect)) return t;
      break;
    }
    default:
      break;
  }
  return byShortNumbers(n, rec, dialect);
}

}  // namespace

std::string clippedColumn(const std::string& column, data::Dialect dialect) {
  return dialect == data::Dialect::Sqlite ? "RTRIM(" + column + ", ' ' || char(9))"
                                          : "RTRIM(" + column + ", ' ' || chr(9))";
}

bool isShortNumber(std::string_view s) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return s.empty() || (s.size() == 1 && digit(s[0])) ||
         (s.size() == 2 && digit(s[0]) && digit(s[1]));
}

std::optional<SqlTerm> toSql(const Node& n, data::Record& rec, data::Dialect dialect) {
  return translate(n, rec, dialect);
}

void fieldsRead(const Node& n, const data::Record& rec, std::vector<int>& out) {
  std::vector<const FieldNode*> fields;
  collect(n, fields);
  for (const FieldNode* f : fields)
    if (f->record() == &rec && std::find(out.begin(), out.end(), f->index()) == out.end())
      out.push_back(f->index());
}

}  // namespace kapor::expr::detail
