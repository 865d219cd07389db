/*
 * Cuts an expression into tokens in one pass over its bytes, where each turn of the loop skips one
 * blank or consumes one token. A token's first byte selects its branch, and tokens record the byte
 * offset where they start, which error messages later point to. The first byte that fits nowhere
 * stops the pass with an ExprError. describeToken words a token for those who report what they
 * found.
 */
#include "expr/lexer.hpp"

#include "base/text.hpp"
#include "expr/expr.hpp"

namespace kapor::expr::detail {

namespace {

// Plain ASCII ranges do not depend on the locale and accept negative char values, which
// std::isalpha does not. An accented letter therefore cannot stand in a bare name, only in a
// quoted text or a picture.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// A colon may continue a name but not start one: MCN:Ano is one token, :Ano is an error.
bool isNameChar(char c) { return isAlpha(c) || isDigit(c) || c == ':'; }
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
// A picture runs to the next blank, comma or parenthesis, so "@n-15.2" stays whole.
bool endsPicture(char c) { return isSpace(c) || c == ',' || c == '(' || c == ')'; }

}  // namespace

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  auto push = [&](Tok k, std::size_t start, std::string text) {
    out.push_back(Token{k, std::move(text), start});
  };
  while (i < s.size()) {
    char c = s[i];
    std::size_t start = i;
    if (isSpace(c)) {
      ++i;
    } else if (isAlpha(c)) {
      while (i < s.size() && isNameChar(s[i])) ++i;
      push(Tok::Name, start, std::string(s.substr(start, i - start)));
    } else if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(s[i + 1]))) {
      while (i < s.size() && isDigit(s[i])) ++i;
      // The point needs no digit after it, so "12." is one number, and "1.2.3" gives 1.2 and .3.
      // Signs and exponents are not part of a number: 1e5 gives the number 1 and the name e5.
      if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i;
      }
      push(Tok::Number, start, std::string(s.substr(start, i - start)));
    } else if (c == '\'') {
      std::string value;
      ++i;
      // A quote followed by another adds one quote and goes on; a single one closes. So '' is the
      // empty text and '''' is one quote.
      for (;;) {
        // The position is that of the opening quote, not the end of the source where the lack was
        // noticed.
        if (i >= s.size()) throw ExprError("texto sin su comilla de cierre", start, std::string(s));
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            value += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += s[i++];
      }
      push(Tok::String, start, std::move(value));
    } else if (c == '@') {
      ++i;
      while (i < s.size() && !endsPicture(s[i])) ++i;
      // The @ stays in the text, and nothing checks the shape here: a lone @ is a token too.
      push(Tok::Picture, start, std::string(s.substr(start, i - start)));
    } else {
      // The zero stands for the end of the source, so a final < is still Lt and a final ~ is
      // reported.
      auto next = i + 1 < s.size() ? s[i + 1] : '\0';
      Tok k;
      std::size_t len = 1;
      switch (c) {
        case '(':
          k = Tok::LParen;
          break;
        case ')':
          k = Tok::RParen;
          break;
        case ',':
          k = Tok::Comma;
          break;
        case '&':
          k = Tok::Amp;
          break;
        case '+':
          k = Tok::Plus;
          break;
        case '-':
          k = Tok::Minus;
          break;
        case '*':
          k = Tok::Star;
          break;
        case '/':
          k = Tok::Slash;
          break;
        case '=':
          k = Tok::Eq;
          break;
        case '<':
          if (next == '>') {
            k = Tok::Ne, len = 2;
          } else if (next == '=') {
            k = Tok::Le, len = 2;
          } else {
            k = Tok::Lt;
          }
          break;
        case '>':
          if (next == '=') {
            k = Tok::Ge, len = 2;
          } else {
            k = Tok::Gt;
          }
          break;
        case '~':
          if (next != '=') throw ExprError("'~' debe ir seguido de '='", start, std::string(s));
          k = Tok::IEq, len = 2;
          break;
        default: {
          auto u = static_cast<unsigned char>(c);
          std::string shown = fitChars(s.substr(i), 1);
          // Control bytes and stray bytes from 0x80 up are shown in hex, for example \xf1, so the
          // message stays readable.
          if (u < 0x20 || u == 0x7f || (u >= 0x80 && shown.size() == 1)) {
            const char* hex = "0123456789abcdef";
            shown = std::string("\\x") + hex[u >> 4] + hex[u & 15];
          }
          throw ExprError("carácter inesperado '" + shown + "'", start, std::string(s));
        }
      }
      i += len;
      push(k, start, std::string(s.substr(start, len)));
    }
  }
  // Its position is one past the last byte, which puts the caret after the text when something is
  // lacking at the end.
  push(Tok::End, s.size(), {});
  return out;
}

// A text is shown with its quotes undone, so 'it''s' reads 'it's'. The default branch shows
// operators as written.
std::string describeToken(const Token& t) {
  switch (t.kind) {
    case Tok::End:
      return "el final de la expresión";
    case Tok::String:
      return "el texto '" + t.text + "'";
    case Tok::Number:
      return "el número " + t.text;
    case Tok::Picture:
      return "el formato " + t.text;
    case Tok::Name:
      return "\"" + t.text + "\"";
    default:
      return "'" + t.text + "'";
  }
}

}  // namespace kapor::expr::detail
