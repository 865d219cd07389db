#pragma once
// The parsed, unbound tree of an expression.
//
// Precedence, lowest first (each level is one function of the parser; binary levels are
// left-associative):
//   1  OR
//   2  AND
//   3  NOT            (prefix)
//   4  = <> ~= < > <= >=
//   5  &              (concatenation)
//   6  + -
//   7  * /
//   8  - +            (prefix)
//   9  literals, pictures, names, function calls, ( ... )
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kapor::expr::detail {

enum class Op { Or, And, Not, Eq, Ne, IEq, Lt, Gt, Le, Ge, Concat, Add, Sub, Mul, Div, Neg, Pos };

struct Ast {
  enum class Kind { Number, String, Picture, Name, Call, Unary, Binary };
  Kind kind;
  std::size_t pos = 0;  // where the node's token starts (operators: the operator)
  std::string text;     // Name / Call: the name; String: the value; Picture: "@n02"
  double number = 0;
  Op op = Op::Or;
  std::vector<std::unique_ptr<Ast>> args;  // operands or call arguments
  int height = 1;                          // of the subtree, bounded by the parser
};

// Deeper trees are refused: evaluation and destruction recurse over them.
inline constexpr int kMaxHeight = 200;

// Throws ExprError for a syntax error, including an empty or blank text.
std::unique_ptr<Ast> parse(std::string_view source);

}  // namespace kapor::expr::detail
