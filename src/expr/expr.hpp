#pragma once
// The report expression language: filters, orders and break expressions typed by users.
// Three steps: parse, bind names to record fields and variables, evaluate per row.
//
// Values are texts or numbers. Literals: 'text' (a doubled quote inside), 12.5, pictures such
// as @n02 as function arguments. Operators (precedence in parser.hpp): & + - * / = <> ~= (equal
// ignoring case) < > <= >= AND OR NOT. Two texts compare as texts with trailing blanks
// ignored; otherwise both sides compare as numbers. Functions: CLIP, UPPER, LOWER,
// FORMAT(x, picture), SUB(text, start, length), LEN, INSTRING(sub, text [, step, start]),
// NUMERIC, INT, ROUND(x, decimals), ABS. Division by zero gives 0.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "data/record.hpp"

namespace kapor::expr {

// Failure to parse or bind an expression (or an order list). `position` is the 0-based byte
// offset in `source` of the offending token.
class ExprError : public Error {
 public:
  ExprError(std::string message, std::size_t position, std::string source);
  std::size_t position() const { return position_; }
  const std::string& source() const { return source_; }
  // "message (posición N):\n<source>\n<blanks>^", N counted from 1, the caret under it.
  std::string describe() const;

 private:
  std::size_t position_;
  std::string source_;
};

struct Value {
  bool isText = true;
  std::string text;
  double number = 0;
  static Value ofText(std::string s) { return {true, std::move(s), 0}; }
  static Value ofNumber(double n) { return {false, {}, n}; }
  double asNumber() const;     // text parsed as a number, non-numeric = 0
  std::string asText() const;  // number without trailing zeros
  bool truthy() const;
};

// Names an expression may use: the fields of one record (as PREFIX:FIELD, for example
// "MCN:Ano"), and bound variables (for example "glo:ano_a"), both matched without case.
class Scope {
 public:
  void addRecord(std::string prefix, const data::Record* record);
  void bind(std::string name, Value value);
  // internal use by the binder
  struct Var {
    std::string name;
    Value value;
  };
  struct Rec {
    std::string prefix;
    const data::Record* record;
  };
  const std::vector<Var>& vars() const { return vars_; }
  const std::vector<Rec>& records() const { return recs_; }

 private:
  std::vector<Var> vars_;
  std::vector<Rec> recs_;
};

class Compiled;
// Parses and binds; throws ExprError (syntax, unknown name, wrong argument count).
std::shared_ptr<const Compiled> compile(std::string_view text, const Scope& scope);

class Compiled {
 public:
  virtual ~Compiled() = default;
  // Reads the bound records as they are now. A compiled expression keeps scratch buffers for
  // its intermediate texts, so one object is evaluated by one thread at a time.
  virtual Value eval() const = 0;
  // The value as a condition: a number is true when not zero, a text when not blank.
  virtual bool test() const { return eval().truthy(); }
  // The text it was compiled from.
  virtual const std::string& source() const = 0;
  // The names of the fields of `record` it reads.
  virtual std::vector<std::string> fieldsRead(const data::Record& record) const = 0;

  // The value as a group break compares it. A concatenation (&) is the tuple of its parts,
  // each as the text it adds, so "2505" & "01800100200" and "250501" & "800100200" stay two
  // groups; any other expression is the one part of its text. What prints is eval() as ever.
  virtual std::vector<std::string> breakParts() const = 0;
  // breakParts() as one text, equal for two rows exactly when their tuples are equal.
  std::string breakKey() const;
};

}  // namespace kapor::expr
