#include "expr/expr.hpp"

#include <cmath>

#include "base/picture.hpp"
#include "base/text.hpp"
#include "expr/nodes.hpp"
#include "expr/to_sql.hpp"

namespace kapor::expr {

ExprError::ExprError(std::string message, std::size_t position, std::string source)
    : Error(std::move(message)), position_(position), source_(std::move(source)) {}

std::string ExprError::describe() const {
  // The source on a line of its own and the caret on the next, under the character: nothing
  // before them on their lines throws the caret off, whatever the message's length.
  std::string shown = source_;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  const std::size_t upTo = std::min(position_, source_.size());
  const std::size_t column = charCount(std::string_view(shown).substr(0, upTo));
  return std::string(what()) + " (posición " + std::to_string(column + 1) + "):\n" + shown + "\n" +
         std::string(column, ' ') + "^";
}

double Value::asNumber() const { return isText ? textToNumber(text) : number; }

std::string Value::asText() const { return isText ? text : formatPlain(number); }

bool Value::truthy() const {
  if (isText) return !clipView(text).empty();
  return number != 0 && !std::isnan(number);
}

void Scope::addRecord(std::string prefix, const data::Record* record) {
  recs_.push_back(Rec{std::move(prefix), record});
}

void Scope::bind(std::string name, Value value) {
  // Binding a name again replaces its value.
  for (auto& v : vars_)
    if (iequals(v.name, name)) {
      v.value = std::move(value);
      return;
    }
  vars_.push_back(Var{std::move(name), std::move(value)});
}

namespace {

// The operands of a chain of concatenations, left to right.
void concatParts(const detail::Node& n, std::vector<const detail::Node*>& out) {
  if (n.kind() == detail::Node::Kind::Binary) {
    const auto& b = static_cast<const detail::BinaryNode&>(n);
    if (b.op() == detail::Op::Concat) {
      concatParts(b.left(), out);
      concatParts(b.right(), out);
      return;
    }
  }
  out.push_back(&n);
}

class CompiledExpr final : public Compiled {
 public:
  CompiledExpr(detail::NodePtr root, std::string source)
      : root_(std::move(root)), source_(std::move(source)) {
    concatParts(*root_, parts_);
  }
  Value eval() const override { return root_->value(); }
  bool test() const override { return root_->truth(); }
  const std::string& source() const override { return source_; }
  std::vector<std::string> fieldsRead(const data::Record& record) const override {
    std::vector<int> fields;
    detail::fieldsRead(*root_, record, fields);
    std::vector<std::string> names;
    for (int i : fields) names.push_back(record.def().field(i).name);
    return names;
  }
  std::vector<std::string> breakParts() const override {
    std::vector<std::string> parts;
    parts.reserve(parts_.size());
    for (const detail::Node* p : parts_) parts.emplace_back(p->text());
    return parts;
  }

 private:
  detail::NodePtr root_;
  std::string source_;
  std::vector<const detail::Node*> parts_;  // within root_
};

}  // namespace

std::string Compiled::breakKey() const {
  // Each part after its length: no two tuples give one text.
  std::string key;
  for (const std::string& p : breakParts()) {
    key += std::to_string(p.size());
    key += ':';
    key += p;
  }
  return key;
}

std::shared_ptr<const Compiled> compile(std::string_view text, const Scope& scope) {
  return std::make_shared<CompiledExpr>(detail::compileNode(text, scope), std::string(text));
}

}  // namespace kapor::expr
