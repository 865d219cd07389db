#pragma once
// The bound tree: names resolved to record fields or to the values bound at compile time,
// functions checked, every node typed, constant subtrees folded. Evaluation reads the records
// as they are and does no lookup; each node keeps a scratch buffer for the text it makes.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/record.hpp"
#include "expr/expr.hpp"
#include "expr/parser.hpp"

namespace kapor::expr::detail {

enum class Type { Text, Number };
enum class Fn { Clip, Upper, Lower, Format, Sub, Len, Instring, Numeric, Int, Round, Abs };

class Node {
 public:
  enum class Kind { Const, Field, Call, Unary, Binary };
  Node(Kind k, Type t, std::size_t pos) : kind_(k), type_(t), pos_(pos) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  Kind kind() const { return kind_; }
  Type type() const { return type_; }
  std::size_t pos() const { return pos_; }

  virtual double number() const = 0;
  // Valid until this node is evaluated again.
  virtual std::string_view text() const = 0;
  virtual bool truth() const;
  Value value() const;

 private:
  Kind kind_;
  Type type_;
  std::size_t pos_;
};

using NodePtr = std::unique_ptr<Node>;

class ConstNode final : public Node {
 public:
  ConstNode(Value v, std::size_t pos);
  double number() const override { return number_; }
  std::string_view text() const override { return text_; }
  const Value& constant() const { return value_; }

 private:
  Value value_;
  std::string text_;
  double number_;
};

class FieldNode final : public Node {
 public:
  FieldNode(const data::Record* rec, int index, std::size_t pos);
  double number() const override;
  std::string_view text() const override;
  const data::Record* record() const { return rec_; }
  int index() const { return index_; }

 private:
  const data::Record* rec_;
  int index_;
  mutable std::string buf_;
};

class CallNode final : public Node {
 public:
  CallNode(Fn fn, Type t, std::vector<NodePtr> args, std::size_t pos);
  double number() const override;
  std::string_view text() const override;
  Fn fn() const { return fn_; }
  const std::vector<NodePtr>& args() const { return args_; }

 private:
  Fn fn_;
  std::vector<NodePtr> args_;
  mutable std::string buf_;
};

class UnaryNode final : public Node {
 public:
  UnaryNode(Op op, NodePtr operand, std::size_t pos);
  double number() const override;
  std::string_view text() const override;
  bool truth() const override;
  Op op() const { return op_; }
  const Node& operand() const { return *operand_; }

 private:
  Op op_;
  NodePtr operand_;
  mutable std::string buf_;
};

class BinaryNode final : public Node {
 public:
  BinaryNode(Op op, NodePtr l, NodePtr r, std::size_t pos);
  double number() const override;
  std::string_view text() const override;
  bool truth() const override;
  Op op() const { return op_; }
  const Node& left() const { return *l_; }
  const Node& right() const { return *r_; }
  // For splitting a filter into its AND terms.
  NodePtr releaseLeft() { return std::move(l_); }
  NodePtr releaseRight() { return std::move(r_); }

 private:
  bool compare() const;
  Op op_;
  NodePtr l_, r_;
  mutable std::string buf_;
};

// Resolves and checks a parsed tree; throws ExprError (unknown name or function, wrong
// argument count, bad picture).
NodePtr bind(const Ast& ast, const Scope& scope, std::string_view source);

// Parses and binds in one step.
NodePtr compileNode(std::string_view source, const Scope& scope);

// A text as our comparisons see it: trailing blanks do not count.
std::string_view compared(std::string_view s);
// Whether a text reads as a number under the rules of textToNumber.
bool isNumericText(std::string_view s);

// The value of a text or number for a three-way comparison of two operands of these types.
int compareTexts(std::string_view a, std::string_view b);

}  // namespace kapor::expr::detail
