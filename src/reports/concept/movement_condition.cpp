/*
 * Scans a condition once from left to right and lets it through only if each piece is of a listed
 * kind: blank, quoted text, number, known word, parenthesis or operator. Anything else ends in
 * refuse, which throws, so returning normally is the only sign of acceptance. The text itself is
 * never changed, and an empty one passes.
 */
#include "reports/concept/movement_condition.hpp"

#include <cctype>
#include <set>

#include "base/text.hpp"
#include "data/schema.hpp"
#include "frame/module.hpp"

namespace kapor::reports {

namespace {

// The position reported counts bytes from 1, so an offset of 0 reads as "posicion 1".
[[noreturn]] void refuse(const std::string& condition, std::size_t at, const std::string& why) {
  throw ProcedureError("La condicion de clasificacion no se envia a la base de datos: " + why +
                       " (posicion " + std::to_string(at + 1) + ") en: " + condition);
}

// Bytes from 0x80 up count as letters, so an accented word is read and quoted whole in the
// message. The casts matter: isalnum is undefined for a negative char.
bool isWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

void checkMovementCondition(const std::string& s) {
  static const std::set<std::string> keywords = {"AND", "OR",   "NOT",  "IN",   "BETWEEN",
                                                 "LIKE", "IS", "NULL", "ESCAPE"};
  static const std::set<std::string> functions = {"UPPER", "LOWER", "TRIM", "LTRIM", "RTRIM",
                                                  "SUBSTR", "LENGTH", "ABS", "COALESCE"};
  const data::TableDef& mcn = data::table("MCN");
  int depth = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '\'') {
      // A standard literal: a doubled quote stands for one quote.
      const std::size_t start = i++;
      // In 'it''s' the quote at offset 3 is followed by another, so the scan jumps to 5 and ends
      // at the quote at 6.
      for (;;) {
        if (i >= s.size()) refuse(s, start, "texto sin cerrar");
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    } else if (isWordChar(c)) {
      const std::size_t start = i;
      while (i < s.size() && (isWordChar(s[i]) || s[i] == '.')) ++i;
      const std::string word = upper(s.substr(start, i - start));
      // Looks ahead without moving i, so the main loop still counts the parenthesis. A function
      // name needs one after it, and a column name must not have one.
      std::size_t j = i;
      while (j < s.size() && s[j] == ' ') ++j;
      const bool call = j < s.size() && s[j] == '(';
      std::string column = word;
      // "mcn.nit" is looked up as NIT, while "cco.nit" keeps its dot and is refused.
      if (column.rfind("MCN.", 0) == 0) column = column.substr(4);
      const bool known = keywords.count(word) > 0 ||
                         (call ? functions.count(word) > 0
                               : column.find('.') == std::string::npos &&
                                     mcn.fieldIndex(column) >= 0);
      if (!known)
        refuse(s, start, "\"" + s.substr(start, i - start) + "\" no es un campo de MCN");
    } else if (c == '(') {
      ++depth;
      ++i;
    } else if (c == ')') {
      // Checked at each closing parenthesis, because ")(" would balance to zero at the end.
      if (--depth < 0) refuse(s, i, "parentesis sin abrir");
      ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      refuse(s, i, "comentario");
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      refuse(s, i, "comentario");
    } else if (std::string("=<>!+-*/|,%").find(c) != std::string::npos) {
      ++i;
    } else {
      refuse(s, i, std::string("caracter \"") + c + "\" no permitido");
    }
  }
  if (depth != 0) refuse(s, s.size() - 1, "parentesis sin cerrar");
}

}  // namespace kapor::reports
