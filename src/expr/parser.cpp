/*
 * Turns expression text into an unbound tree by recursive descent. The text is split into tokens
 * once, and the parse functions then walk that list through a shared cursor, each level asking the
 * next tighter one for its operands, so precedence comes from the call order alone. Operators and
 * calls pass through grow(), which limits tree height, while Guard limits recursion. Every error
 * leaves as an ExprError, and the partly built tree is released by its owning pointers.
 */
#include "expr/parser.hpp"

#include <algorithm>

#include "base/picture.hpp"
#include "base/text.hpp"
#include "expr/expr.hpp"
#include "expr/lexer.hpp"

namespace kapor::expr::detail {

namespace {

using AstPtr = std::unique_ptr<Ast>;

// Good for one parse: neither the cursor nor the depth is reset. It only views the source, which
// must outlive it.
class Parser {
 public:
  explicit Parser(std::string_view source) : source_(source), toks_(tokenize(source)) {}

  AstPtr parseAll() {
    if (peek().kind == Tok::End) fail("expresión vacía", peek());
    AstPtr e = parseOr();
    // Parsing stops at the first token no level accepts, so without this check "a b" would yield
    // just a.
    if (peek().kind != Tok::End) fail("sobra " + describeToken(peek()), peek());
    return e;
  }

 private:
  const Token& peek() const { return toks_[i_]; }
  // Never moves past the last token, so peek() stays in range after any number of calls. The token
  // list must not be empty, or size() - 1 would wrap. The returned reference stays valid because
  // the list is not changed after construction.
  const Token& take() { return toks_[i_ < toks_.size() - 1 ? i_++ : i_]; }
  bool isWord(const Token& t, std::string_view w) const {
    return t.kind == Tok::Name && iequals(t.text, w);
  }

  [[noreturn]] void fail(const std::string& msg, const Token& at) const {
    throw ExprError(msg, at.pos, std::string(source_));
  }

  AstPtr node(Ast::Kind k, const Token& at) {
    auto n = std::make_unique<Ast>();
    n->kind = k;
    n->pos = at.pos;
    return n;
  }

  // Called once the children are in place, since the height comes from them. Loops build operator
  // chains without recursion, so only this check limits them: a sum of 200 plain terms has height
  // 200 and passes, one more term is refused.
  AstPtr grow(AstPtr n, const Token& at) {
    int h = 0;
    for (const auto& a : n->args) h = std::max(h, a->height);
    n->height = h + 1;
    if (n->height > kMaxHeight) fail("expresión demasiado anidada", at);
    return n;
  }

  AstPtr binary(Op op, const Token& at, AstPtr l, AstPtr r) {
    AstPtr n = node(Ast::Kind::Binary, at);
    n->op = op;
    n->args.push_back(std::move(l));
    n->args.push_back(std::move(r));
    return grow(std::move(n), at);
  }

  AstPtr unary(Op op, const Token& at, AstPtr operand) {
    AstPtr n = node(Ast::Kind::Unary, at);
    n->op = op;
    n->args.push_back(std::move(operand));
    return grow(std::move(n), at);
  }

  AstPtr parseOr() {
    AstPtr l = parseAnd();
    while (isWord(peek(), "OR")) {
      const Token& t = take();
      l = binary(Op::Or, t, std::move(l), parseAnd());
    }
    return l;
  }

  AstPtr parseAnd() {
    AstPtr l = parseNot();
    while (isWord(peek(), "AND")) {
      const Token& t = take();
      l = binary(Op::And, t, std::move(l), parseNot());
    }
    return l;
  }

  // The operand is another NOT or a whole comparison, so NOT a = b means NOT (a = b).
  AstPtr parseNot() {
    if (isWord(peek(), "NOT")) {
      const Token& t = take();
      Guard g(*this, t);
      return unary(Op::Not, t, parseNot());
    }
    return parseComparison();
  }

  static bool comparisonOp(Tok k, Op& op) {
    switch (k) {
      case Tok::Eq:
        op = Op::Eq;
        return true;
      case Tok::Ne:
        op = Op::Ne;
        return true;
      case Tok::IEq:
        op = Op::IEq;
        return true;
      case Tok::Lt:
        op = Op::Lt;
        return true;
      case Tok::Gt:
        op = Op::Gt;
        return true;
      case Tok::Le:
        op = Op::Le;
        return true;
      case Tok::Ge:
        op = Op::Ge;
        return true;
      default:
        return false;
    }
  }

  // Comparisons chain to the left: a < b < c is read as (a < b) < c. op is set only when
  // comparisonOp returns true.
  AstPtr parseComparison() {
    AstPtr l = parseConcat();
    Op op;
    while (comparisonOp(peek().kind, op)) {
      const Token& t = take();
      l = binary(op, t, std::move(l), parseConcat());
    }
    return l;
  }

  AstPtr parseConcat() {
    AstPtr l = parseAdditive();
    while (peek().kind == Tok::Amp) {
      const Token& t = take();
      l = binary(Op::Concat, t, std::move(l), parseAdditive());
    }
    return l;
  }

  AstPtr parseAdditive() {
    AstPtr l = parseMultiplicative();
    while (peek().kind == Tok::Plus || peek().kind == Tok::Minus) {
      const Token& t = take();
      Op op = t.kind == Tok::Plus ? Op::Add : Op::Sub;
      l = binary(op, t, std::move(l), parseMultiplicative());
    }
    return l;
  }

  AstPtr parseMultiplicative() {
    AstPtr l = parseUnary();
    while (peek().kind == Tok::Star || peek().kind == Tok::Slash) {
      const Token& t = take();
      Op op = t.kind == Tok::Star ? Op::Mul : Op::Div;
      l = binary(op, t, std::move(l), parseUnary());
    }
    return l;
  }

  // A sign binds tighter than * and /, so -a * b is (-a) * b, and a * -b needs no parentheses.
  AstPtr parseUnary() {
    if (peek().kind == Tok::Minus || peek().kind == Tok::Plus) {
      const Token& t = take();
      Guard g(*this, t);
      return unary(t.kind == Tok::Minus ? Op::Neg : Op::Pos, t, parseUnary());
    }
    return parsePrimary(false);
  }

  // Consumes its token before looking at it; at the end of the text the cursor stays put and the
  // default case reports the missing value.
  AstPtr parsePrimary(bool argument) {
    const Token& t = take();
    switch (t.kind) {
      case Tok::Number: {
        AstPtr n = node(Ast::Kind::Number, t);
        n->number = textToNumber(t.text);
        return n;
      }
      case Tok::String: {
        AstPtr n = node(Ast::Kind::String, t);
        n->text = t.text;
        return n;
      }
      case Tok::Picture: {
        if (!argument)
          fail("un formato como " + t.text + " solo puede ser argumento de una función", t);
        AstPtr n = node(Ast::Kind::Picture, t);
        n->text = t.text;
        return n;
      }
      case Tok::LParen: {
        // Parentheses leave no node, so tree height cannot bound them: ((a)) has height 1 but
        // takes two levels of recursion.
        Guard g(*this, t);
        AstPtr e = parseOr();
        if (peek().kind != Tok::RParen)
          fail("falta ')' para cerrar el '(' de la posición " + std::to_string(t.pos + 1) +
                   "; se encontró " + describeToken(peek()),
               peek());
        take();
        return e;
      }
      case Tok::Name: {
        // The three operator words are reserved in any letter case and can name neither a field
        // nor a function.
        if (isWord(t, "AND") || isWord(t, "OR") || isWord(t, "NOT"))
          fail("falta un valor antes de " + describeToken(t), t);
        if (peek().kind != Tok::LParen) {
          AstPtr n = node(Ast::Kind::Name, t);
          n->text = t.text;
          return n;
        }
        const Token& open = take();
        Guard g(*this, open);
        AstPtr n = node(Ast::Kind::Call, t);
        n->text = t.text;
        // An empty list as in f() is accepted, but f(a,) is not: after a comma parseArgument must
        // find a value.
        if (peek().kind != Tok::RParen) {
          for (;;) {
            n->args.push_back(parseArgument());
            if (peek().kind == Tok::Comma) {
              take();
              continue;
            }
            if (peek().kind != Tok::RParen)
              fail("se esperaba ',' o ')' en los argumentos de " + t.text + "; se encontró " +
                       describeToken(peek()),
                   peek());
            break;
          }
        }
        take();
        return grow(std::move(n), t);
      }
      default:
        fail("se esperaba un valor y se encontró " + describeToken(t), t);
    }
  }

  // A picture has to be the whole argument. It skips the operator levels, so only ',' or ')' may
  // follow it.
  AstPtr parseArgument() {
    if (peek().kind == Tok::Picture) return parsePrimary(true);
    return parseOr();
  }

  // Bounds the recursion of the parser itself, which nests before any tree is built.
  struct Guard {
    // Counts open parentheses, calls, NOTs and signs together; the 201st nested one is refused.
    Guard(Parser& p, const Token& at) : p_(p) {
      if (++p_.depth_ > kMaxHeight) p_.fail("expresión demasiado anidada", at);
    }
    ~Guard() { --p_.depth_; }
    Parser& p_;
  };

  std::string_view source_;
  std::vector<Token> toks_;
  std::size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

// The tree holds its own copies of names and texts, so it may outlive source.
std::unique_ptr<Ast> parse(std::string_view source) { return Parser(source).parseAll(); }

}  // namespace kapor::expr::detail
