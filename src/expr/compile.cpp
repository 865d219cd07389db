/*
 * Turns a syntax tree into nodes that can be evaluated, working from the leaves up. Names become
 * field readers or constants, calls are checked against the function table, and operations on
 * constants shrink to one constant. The first problem found ends the work with an ExprError
 * carrying its position and the source. Field nodes point at the scope's records without copying
 * them, so those records must outlive the result.
 */
#include <array>

#include "base/picture.hpp"
#include "base/text.hpp"
#include "expr/nodes.hpp"

namespace kapor::expr::detail {

namespace {

// Both argument limits are inclusive. The type is fixed whatever the arguments are, and it decides
// whether a comparison with the call is made as text or as numbers.
struct FnDef {
  std::string_view name;
  Fn fn;
  std::size_t minArgs, maxArgs;
  Type type;
};

// The array size must grow with the table, and a new function also needs its case in CallNode.
constexpr std::array<FnDef, 11> kFunctions{{
    {"CLIP", Fn::Clip, 1, 1, Type::Text},
    {"UPPER", Fn::Upper, 1, 1, Type::Text},
    {"LOWER", Fn::Lower, 1, 1, Type::Text},
    {"FORMAT", Fn::Format, 2, 2, Type::Text},
    {"SUB", Fn::Sub, 3, 3, Type::Text},
    {"LEN", Fn::Len, 1, 1, Type::Number},
    {"INSTRING", Fn::Instring, 2, 4, Type::Number},
    {"NUMERIC", Fn::Numeric, 1, 1, Type::Number},
    {"INT", Fn::Int, 1, 1, Type::Number},
    {"ROUND", Fn::Round, 2, 2, Type::Number},
    {"ABS", Fn::Abs, 1, 1, Type::Number},
}};

// CLIP gives "1 argumento", ROUND "2 argumentos" and INSTRING "2 a 4 argumentos".
std::string arity(const FnDef& f) {
  auto n = [](std::size_t k) { return std::to_string(k); };
  if (f.minArgs == f.maxArgs) return n(f.minArgs) + (f.minArgs == 1 ? " argumento" : " argumentos");
  return n(f.minArgs) + " a " + n(f.maxArgs) + " argumentos";
}

class Binder {
 public:
  Binder(const Scope& scope, std::string_view source) : scope_(scope), source_(source) {}

  // Quoted texts and pictures both become text constants, so from here on '@n02' and @n02 are the
  // same.
  NodePtr bind(const Ast& a) {
    switch (a.kind) {
      case Ast::Kind::Number:
        return std::make_unique<ConstNode>(Value::ofNumber(a.number), a.pos);
      case Ast::Kind::String:
      case Ast::Kind::Picture:
        return std::make_unique<ConstNode>(Value::ofText(a.text), a.pos);
      case Ast::Kind::Name:
        return name(a);
      case Ast::Kind::Call:
        return fold(call(a));
      case Ast::Kind::Unary:
        return fold(std::make_unique<UnaryNode>(a.op, bind(*a.args[0]), a.pos));
      case Ast::Kind::Binary:
        return fold(std::make_unique<BinaryNode>(a.op, bind(*a.args[0]), bind(*a.args[1]), a.pos));
    }
    fail("interno: nodo desconocido", a.pos);
  }

 private:
  [[noreturn]] void fail(const std::string& msg, std::size_t pos) const {
    throw ExprError(msg, pos, std::string(source_));
  }

  // Record fields win over variables. For MCN:Ano, the first record with prefix MCN that has a
  // field Ano is used. A prefix that matches without its field is only remembered, since a
  // variable may carry the whole name; if none does, the message can name the record.
  NodePtr name(const Ast& a) {
    std::string_view n = a.text;
    const Scope::Rec* prefixOnly = nullptr;
    if (auto colon = n.find(':'); colon != std::string_view::npos) {
      std::string_view prefix = n.substr(0, colon), field = n.substr(colon + 1);
      for (const auto& r : scope_.records()) {
        if (!iequals(r.prefix, prefix) || !r.record) continue;
        int i = r.record->def().fieldIndex(field);
        if (i >= 0) return std::make_unique<FieldNode>(r.record, i, a.pos);
        prefixOnly = &r;
      }
    }
    // The value is copied in as a constant, so binding the variable again later does not change an
    // expression already compiled.
    for (const auto& v : scope_.vars())
      if (iequals(v.name, n)) return std::make_unique<ConstNode>(v.value, a.pos);
    if (prefixOnly)
      fail("campo desconocido \"" + std::string(n.substr(n.find(':') + 1)) + "\" de " +
               prefixOnly->record->def().name,
           a.pos);
    fail("nombre desconocido \"" + a.text + "\"", a.pos);
  }

  NodePtr call(const Ast& a) {
    const FnDef* def = nullptr;
    for (const auto& f : kFunctions)
      if (iequals(f.name, a.text)) def = &f;
    if (!def) fail("función desconocida \"" + a.text + "\"", a.pos);
    if (a.args.size() < def->minArgs || a.args.size() > def->maxArgs)
      fail(std::string(def->name) + " lleva " + arity(*def) + ", no " +
               std::to_string(a.args.size()),
           a.pos);
    // Arguments are bound after the count check, so a wrong count is reported before an error
    // inside an argument.
    std::vector<NodePtr> args;
    for (const auto& arg : a.args) args.push_back(bind(*arg));
    if (def->fn == Fn::Format) checkPicture(*args[1]);
    return std::make_unique<CallNode>(def->fn, def->type, std::move(args), a.pos);
  }

  // Tries the picture on 0 so that a bad one fails at compile time, with the caret under it. The
  // argument is already folded, so '@n' & '02' passes as a constant, while a picture read from a
  // field is refused.
  void checkPicture(const Node& p) {
    if (p.kind() != Node::Kind::Const || p.type() != Type::Text)
      fail("FORMAT lleva como segundo argumento un formato como @n02", p.pos());
    try {
      (void)formatNumber(0, p.text());
    } catch (const PictureError& e) {
      fail(e.what(), p.pos());
    }
  }

  // A subtree of constants is worked out once, here.
  static NodePtr fold(NodePtr n) {
    // Looking at direct children is enough, as they were folded before: in 2 * 3 + 1 the product
    // is already 6 when the sum becomes 7.
    bool constant = true;
    auto check = [&](const Node& c) { constant = constant && c.kind() == Node::Kind::Const; };
    switch (n->kind()) {
      case Node::Kind::Call:
        for (const auto& a : static_cast<const CallNode&>(*n).args()) check(*a);
        break;
      case Node::Kind::Unary:
        check(static_cast<const UnaryNode&>(*n).operand());
        break;
      case Node::Kind::Binary:
        check(static_cast<const BinaryNode&>(*n).left());
        check(static_cast<const BinaryNode&>(*n).right());
        break;
      default:
        return n;
    }
    if (!constant) return n;
    return std::make_unique<ConstNode>(n->value(), n->pos());
  }

  const Scope& scope_;
  std::string_view source_;
};

}  // namespace

NodePtr bind(const Ast& ast, const Scope& scope, std::string_view source) {
  return Binder(scope, source).bind(ast);
}

// The syntax tree is dropped when this returns; the nodes hold their own copies of its texts.
NodePtr compileNode(std::string_view source, const Scope& scope) {
  return bind(*parse(source), scope, source);
}

}  // namespace kapor::expr::detail
