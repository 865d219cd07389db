#pragma once
// Tokens of the expression language.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kapor::expr::detail {

enum class Tok {
  End,
  Name,     // MCN:Ano, glo:ano_a, CLIP, and the words AND OR NOT
  Number,   // 12, 3.5, .5
  String,   // 'it''s' (text holds the value, quotes undone)
  Picture,  // @n02, @s20, @n15.2
  LParen,
  RParen,
  Comma,
  Amp,  // &
  Plus,
  Minus,
  Star,
  Slash,
  Eq,   // =
  Ne,   // <>
  IEq,  // ~=
  Lt,
  Gt,
  Le,
  Ge,
};

struct Token {
  Tok kind = Tok::End;
  std::string text;  // the name, the string's value, the picture, the number as written
  std::size_t pos = 0;
};

// Splits the whole text; throws ExprError for a character that starts no token or a text
// without its closing quote. The last token is always End.
std::vector<Token> tokenize(std::string_view source);

// How a token is shown in messages.
std::string describeToken(const Token& t);

}  // namespace kapor::expr::detail
