/*
 * Computes a bound expression from the records' present contents. A node has a fixed type but
 * answers both number() and text(), converting when asked for the other form; truth() and value()
 * start from the type. Texts travel as views into a record, a child or the node's own buffer, so a
 * view must be used or copied before the node is evaluated again or the record changes. Lengths
 * and positions count UTF-8 characters, not bytes.
 */
#include "expr/nodes.hpp"

#include <algorithm>
#include <cmath>

#include "base/picture.hpp"
#include "base/text.hpp"

namespace kapor::expr::detail {

namespace {

// Byte length of the UTF-8 character at s[i], by the same rule as the text helpers: a byte
// that starts no well-formed sequence is a character of its own.
std::size_t charLen(std::string_view s, std::size_t i) {
  // Past the end this gives 0, which is no continuation byte, so a sequence cut short by the end
  // of the text counts as single bytes and nothing beyond is read.
  auto at = [&](std::size_t k) -> unsigned char {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
  };
  auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  unsigned char c = at(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(at(1)) ? 2 : 1;
  if (c >= 0xE0 && c <= 0xEF) {
    // The second byte has tighter limits after some lead bytes: after E0 they shut out overlong
    // forms, after ED the surrogates. Below, F0 shuts out overlong forms and F4 code points over
    // U+10FFFF.
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return at(1) >= lo && at(1) <= hi && cont(at(2)) ? 3 : 1;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= lo && at(1) <= hi && cont(at(2)) && cont(at(3)) ? 4 : 1;
  }
  return 1;
}

// Byte offset of the character numbered n (0-based); the size when the text is shorter.
std::size_t byteAt(std::string_view s, long long n) {
  // Walks from the start, so the cost grows with n. In "añb", n = 2 gives offset 3, as ñ takes two
  // bytes; zero or a negative n gives 0.
  std::size_t i = 0;
  for (long long k = 0; k < n && i < s.size(); ++k) i += charLen(s, i);
  return i;
}

// Counts and positions come from arbitrary numbers; keep them far from overflow.
long long toCount(double v) {
  // NaN would pass both range tests below, and casting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v > 1e12) return 1'000'000'000'000LL;
  if (v < -1e12) return -1'000'000'000'000LL;
  return static_cast<long long>(v);
}

double boolean(bool b) { return b ? 1.0 : 0.0; }

// The start is 1-based, and places before 1 use up length: for start -1 and length 4, to is 3 and
// from is raised to 1, which leaves two characters. A start past the end gives an empty text.
std::string_view sub(std::string_view s, double start, double length) {
  long long from = toCount(start), len = toCount(length);
  if (len <= 0) return {};
  long long to = from + len;  // one past the last character, 1-based
  if (from < 1) from = 1;
  if (to <= from) return {};
  std::size_t b = byteAt(s, from - 1);
  std::size_t e = b + byteAt(s.substr(b), to - from);
  return s.substr(b, e - b);
}

// Gives the 1-based character position of the first match, or 0. Only start, start + step and so
// on are tried: 'a' in 'banana' is found at 2 with step 1, but with step 2 from 1 the places tried
// are 1, 3 and 5, and the result is 0.
double instring(std::string_view needle, std::string_view hay, double stepArg, double startArg) {
  if (needle.empty()) return 0;
  // A step below 1 would keep the search loop from advancing.
  long long step = std::max(1LL, toCount(stepArg));
  long long start = std::max(1LL, toCount(startArg));
  std::size_t i = 0;
  long long pos = 1;
  for (; pos < start && i < hay.size(); ++pos) i += charLen(hay, i);
  while (i < hay.size()) {
    if (hay.substr(i).starts_with(needle)) return static_cast<double>(pos);
    // pos and i move together, so pos stays the character number of byte i.
    for (long long k = 0; k < step && i < hay.size(); ++k, ++pos) i += charLen(hay, i);
  }
  return 0;
}

}  // namespace

std::string_view compared(std::string_view s) { return clipView(s); }

// The order is that of unsigned bytes: 'Z' comes before 'a', and accented letters come after all
// ASCII ones.
int compareTexts(std::string_view a, std::string_view b) {
  int c = compared(a).compare(compared(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Takes an optional sign, digits with an optional point, and an optional exponent, with blanks
// around them. ".5", "5." and "-3e2" pass; "", "." and "1e" do not.
bool isNumericText(std::string_view s) {
  std::string t = trim(s);
  // b looks into t, so t has to stay in scope until the end.
  std::string_view b = t;
  if (!b.empty() && (b[0] == '+' || b[0] == '-')) b.remove_prefix(1);
  if (b.empty()) return false;
  bool digits = false;
  std::size_t i = 0;
  while (i < b.size() && b[i] >= '0' && b[i] <= '9') ++i, digits = true;
  if (i < b.size() && b[i] == '.') {
    ++i;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9') ++i, digits = true;
  }
  if (!digits) return false;
  if (i < b.size() && (b[i] == 'e' || b[i] == 'E')) {
    ++i;
    if (i < b.size() && (b[i] == '+' || b[i] == '-')) ++i;
    bool expDigits = false;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9') ++i, expDigits = true;
    if (!expDigits) return false;
  }
  return i == b.size();
}

// NaN counts as false. The text '0' is true because it is not blank, while the number 0 is false.
bool Node::truth() const {
  if (type_ == Type::Number) {
    double v = number();
    return v != 0 && !std::isnan(v);
  }
  return !compared(text()).empty();
}

Value Node::value() const {
  if (type_ == Type::Number) return Value::ofNumber(number());
  return Value::ofText(std::string(text()));
}

// Both forms are worked out once here. text_ and number_ read value_, so value_ must be declared
// before them in the class.
ConstNode::ConstNode(Value v, std::size_t pos)
    : Node(Kind::Const, v.isText ? Type::Text : Type::Number, pos),
      value_(std::move(v)),
      text_(value_.asText()),
      number_(value_.asNumber()) {}

// The type is settled here, when the name is bound, and is not looked up again for later rows.
FieldNode::FieldNode(const data::Record* rec, int index, std::size_t pos)
    : Node(Kind::Field, rec->isNumeric(index) ? Type::Number : Type::Text, pos),
      rec_(rec),
      index_(index) {}

double FieldNode::number() const {
  return type() == Type::Number ? rec_->real(index_) : textToNumber(rec_->text(index_));
}

std::string_view FieldNode::text() const {
  if (type() == Type::Text) return rec_->text(index_);
  buf_ = formatPlain(rec_->real(index_));
  return buf_;
}

CallNode::CallNode(Fn fn, Type t, std::vector<NodePtr> args, std::size_t pos)
    : Node(Kind::Call, t, pos), fn_(fn), args_(std::move(args)) {}

// Functions without a case here go through text(), and those without a case there come back to
// number(). A function must have a case in at least one of them, or the two call each other
// without end.
double CallNode::number() const {
  auto arg = [&](std::size_t i) -> const Node& { return *args_[i]; };
  switch (fn_) {
    case Fn::Len:
      return static_cast<double>(charCount(arg(0).text()));
    case Fn::Instring:
      return instring(arg(0).text(), arg(1).text(), args_.size() > 2 ? arg(2).number() : 1,
                      args_.size() > 3 ? arg(3).number() : 1);
    case Fn::Numeric:
      return boolean(arg(0).type() == Type::Number || isNumericText(arg(0).text()));
    case Fn::Int:
      return std::trunc(arg(0).number());
    case Fn::Round: {
      double d = std::trunc(arg(1).number());
      // Limiting the value before the cast keeps huge counts within int; NaN has to be caught
      // first because clamp lets it through.
      int decimals = std::isnan(d) ? 0 : static_cast<int>(std::clamp(d, -340.0, 340.0));
      return roundHalfAway(arg(0).number(), decimals);
    }
    case Fn::Abs:
      return std::fabs(arg(0).number());
    default:
      return textToNumber(text());
  }
}

std::string_view CallNode::text() const {
  auto arg = [&](std::size_t i) -> const Node& { return *args_[i]; };
  switch (fn_) {
    case Fn::Clip:
      // CLIP and SUB return a piece of the argument's own text and leave buf_ alone.
      return clipView(arg(0).text());
    case Fn::Upper:
      buf_ = upper(arg(0).text());
      return buf_;
    case Fn::Lower:
      buf_ = lower(arg(0).text());
      return buf_;
    case Fn::Format: {
      // The picture was checked when the call was bound.
      std::string_view pic = arg(1).text();
      // The argument's type decides, not its look: FORMAT('5', @n02) formats a text even though it
      // holds a digit.
      buf_ = arg(0).type() == Type::Number ? formatNumber(arg(0).number(), pic)
                                           : formatText(arg(0).text(), pic);
      return buf_;
    }
    case Fn::Sub:
      return sub(arg(0).text(), arg(1).number(), arg(2).number());
    default:
      buf_ = formatPlain(number());
      return buf_;
  }
}

UnaryNode::UnaryNode(Op op, NodePtr operand, std::size_t pos)
    : Node(Kind::Unary, Type::Number, pos), op_(op), operand_(std::move(operand)) {}

double UnaryNode::number() const {
  switch (op_) {
    case Op::Not:
      return boolean(!operand_->truth());
    case Op::Neg:
      return -operand_->number();
    default:
      return operand_->number();
  }
}

bool UnaryNode::truth() const {
  if (op_ == Op::Not) return !operand_->truth();
  return Node::truth();
}

std::string_view UnaryNode::text() const {
  buf_ = formatPlain(number());
  return buf_;
}

// Concatenation alone is Text. Comparisons, AND and OR are Number nodes that give 1 or 0.
BinaryNode::BinaryNode(Op op, NodePtr l, NodePtr r, std::size_t pos)
    : Node(Kind::Binary, op == Op::Concat ? Type::Text : Type::Number, pos),
      op_(op),
      l_(std::move(l)),
      r_(std::move(r)) {}

// '10' < '9' is true, as both are texts and '1' sorts first; '10' < 9 is false, because one number
// makes both sides numbers.
bool BinaryNode::compare() const {
  if (l_->type() == Type::Text && r_->type() == Type::Text) {
    if (op_ == Op::IEq) return upper(compared(l_->text())) == upper(compared(r_->text()));
    int c = compareTexts(l_->text(), r_->text());
    switch (op_) {
      case Op::Eq:
        return c == 0;
      case Op::Ne:
        return c != 0;
      case Op::Lt:
        return c < 0;
      case Op::Gt:
        return c > 0;
      case Op::Le:
        return c <= 0;
      // Stands for >=, the one comparison left; truth() calls this method for comparison operators
      // only.
      default:
        return c >= 0;
    }
  }
  double a = l_->number(), b = r_->number();
  switch (op_) {
    case Op::Eq:
    case Op::IEq:
      return a == b;
    case Op::Ne:
      return a != b;
    case Op::Lt:
      return a < b;
    case Op::Gt:
      return a > b;
    case Op::Le:
      return a <= b;
    default:
      return a >= b;
  }
}

bool BinaryNode::truth() const {
  switch (op_) {
    case Op::Or:
      // The right side is not evaluated when the left one settles the result; AND does likewise.
      return l_->truth() || r_->truth();
    case Op::And:
      return l_->truth() && r_->truth();
    case Op::Eq:
    case Op::Ne:
    case Op::IEq:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge:
      return compare();
    default:
      return Node::truth();
  }
}

// Arithmetic is done here and logic in truth(), and each hands the rest to the other. A new
// operator needs a case in one of them, or they would call each other without end.
double BinaryNode::number() const {
  switch (op_) {
    case Op::Add:
      return l_->number() + r_->number();
    case Op::Sub:
      return l_->number() - r_->number();
    case Op::Mul:
      return l_->number() * r_->number();
    case Op::Div: {
      // Division by zero gives zero rather than an infinity that no picture can print.
      double d = r_->number();
      // The divisor is read first, so with a zero divisor the left side is not evaluated.
      return d == 0 ? 0 : l_->number() / d;
    }
    case Op::Concat:
      // The joined text is read as a number: '1' & '2' gives 12.
      return textToNumber(text());
    default:
      return boolean(truth());
  }
}

std::string_view BinaryNode::text() const {
  if (op_ == Op::Concat) {
    // The left text is copied before the right side is evaluated, so the two views need not be
    // valid at the same time.
    buf_.assign(l_->text());
    buf_.append(r_->text());
    return buf_;
  }
  buf_ = formatPlain(number());
  return buf_;
}

}  // namespace kapor::expr::detail
