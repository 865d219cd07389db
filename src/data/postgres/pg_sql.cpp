#include "data/postgres/pg_sql.hpp"

#include <cstddef>
#include <utility>

namespace kapor::data::pgsql {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isLetter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || u >= 0x80;
}

bool isWordChar(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '$'; }

// Index just past a literal or quoted name that opens at `i`; a doubled quote stays inside,
// and so does a quote after a backslash in an E'...' literal.
std::size_t skipQuoted(std::string_view s, std::size_t i, char quote, bool backslash) {
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    if (backslash && s[j] == '\\') {
      ++j;
    } else if (s[j] == quote) {
      if (j + 1 < s.size() && s[j + 1] == quote)
        ++j;
      else
        return j + 1;
    }
  }
  return s.size();
}

// Block comments nest in PostgreSQL.
std::size_t skipBlockComment(std::string_view s, std::size_t i) {
  int depth = 0;
  for (std::size_t j = i; j + 1 < s.size(); ++j) {
    if (s[j] == '/' && s[j + 1] == '*') {
      ++depth;
      ++j;
    } else if (s[j] == '*' && s[j + 1] == '/') {
      ++j;
      if (--depth == 0) return j + 1;
    }
  }
  return s.size();
}

std::size_t skipLineComment(std::string_view s, std::size_t i) {
  const auto e = s.find('\n', i);
  return e == npos ? s.size() : e + 1;
}

// The tag of a dollar quote ("$$", "$fn$") opening at `i`, or empty when '$' starts no quote
// (a parameter such as $1, or a '$' inside a name).
std::string_view dollarTag(std::string_view s, std::size_t i) {
  if (i > 0 && isWordChar(s[i - 1])) return {};
  std::size_t j = i + 1;
  if (j < s.size() && s[j] != '$') {
    if (!isLetter(s[j])) return {};
    while (j < s.size() && (isLetter(s[j]) || (s[j] >= '0' && s[j] <= '9'))) ++j;
  }
  if (j >= s.size() || s[j] != '$') return {};
  return s.substr(i, j - i + 1);
}

// Calls `code(i)` for each character outside literals, quoted names and comments, until it
// returns false.
template <typename F>
void forEachCode(std::string_view s, F code) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\'') {
      const bool escapes = i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') &&
                           (i < 2 || !isWordChar(s[i - 2]));
      i = skipQuoted(s, i, '\'', escapes);
    } else if (c == '"') {
      i = skipQuoted(s, i, '"', false);
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      i = skipLineComment(s, i);
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      i = skipBlockComment(s, i);
    } else if (c == '$' && !dollarTag(s, i).empty()) {
      const std::string_view tag = dollarTag(s, i);
      const auto close = s.find(tag, i + tag.size());
      i = close == npos ? s.size() : close + tag.size();
    } else {
      if (!code(i)) return;
      ++i;
    }
  }
}

// Index of the first character after blanks and comments.
std::size_t skipBlanksAndComments(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    if (isBlank(s[i]))
      ++i;
    else if (s.compare(i, 2, "--") == 0)
      i = skipLineComment(s, i);
    else if (s.compare(i, 2, "/*") == 0)
      i = skipBlockComment(s, i);
    else
      break;
  }
  return i;
}

}  // namespace

std::string numberPlaceholders(std::string_view sql, int& count) {
  std::string out;
  out.reserve(sql.size() + 16);
  count = 0;
  std::size_t copied = 0;
  forEachCode(sql, [&](std::size_t i) {
    if (sql[i] == '?') {
      out.append(sql.substr(copied, i - copied));
      out += '$';
      out += std::to_string(++count);
      copied = i + 1;
    }
    return true;
  });
  out.append(sql.substr(copied));
  return out;
}

bool isSingleStatement(std::string_view sql) {
  std::size_t end = npos;
  forEachCode(sql, [&](std::size_t i) {
    if (sql[i] != ';') return true;
    end = i;
    return false;
  });
  if (end == npos) return true;
  for (std::size_t i = end; (i = skipBlanksAndComments(sql, i)) < sql.size(); ++i)
    if (sql[i] != ';') return false;
  return true;
}

namespace {

// Words that a parenthesis may follow without making them a function call.
bool isKeywordBeforeParenthesis(std::string_view upperWord) {
  static constexpr std::string_view kWords[] = {
      "ALL",     "AND",          "ANY",       "ARRAY",    "AS",     "AT",       "BETWEEN",
      "BY",      "CASE",         "CUBE",      "DISTINCT", "ELSE",   "END",      "ESCAPE",
      "EXCEPT",  "EXISTS",       "FETCH",     "FILTER",   "FROM",   "GROUPING", "HAVING",
      "ILIKE",   "IN",           "INTERSECT", "IS",       "JOIN",   "LATERAL",  "LIKE",
      "LIMIT",   "MATERIALIZED", "NOT",       "NULLS",    "OFFSET", "ON",       "ONLY",
      "OR",      "OVER",         "PARTITION", "ROLLUP",   "ROW",    "SELECT",   "SETS",
      "SIMILAR", "SOME",         "SYMMETRIC", "THEN",     "TO",     "UNION",    "USING",
      "VALUES",  "WHEN",         "WHERE",     "WINDOW",   "WITH",   "WITHIN",   "ZONE",
  };
  for (std::string_view w : kWords)
    if (w == upperWord) return true;
  return false;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A name token: its text as PostgreSQL reads it, and where it ends.
struct Name {
  std::string text;
  bool quoted = false;
  std::size_t end = 0;
};

// The name that starts at `i`, if one does: a word, or a quoted name ("a""b" is a"b; U&"..."
// keeps its escapes, so it never equals an allowed name).
bool readName(std::string_view s, std::size_t i, Name& n) {
  if (s[i] == '"') {
    n.quoted = true;
    n.end = skipQuoted(s, i, '"', false);
    const std::size_t close = n.end > i + 1 && s[n.end - 1] == '"' ? n.end - 1 : n.end;
    n.text.clear();
    for (std::size_t j = i + 1; j < close; ++j) {
      n.text += s[j];
      if (s[j] == '"') ++j;  // a doubled quote
    }
    if (i >= 2 && (s[i - 1] == '&') && (s[i - 2] == 'U' || s[i - 2] == 'u')) n.text = "U&" + n.text;
    return true;
  }
  if (!isLetter(s[i]) || (i > 0 && isWordChar(s[i - 1]))) return false;
  std::size_t j = i;
  while (j < s.size() && isWordChar(s[j])) ++j;
  n.quoted = false;
  n.text = asciiLower(s.substr(i, j - i));
  n.end = j;
  return true;
}

}  // namespace

std::vector<std::string> calledFunctions(std::string_view sql) {
  std::vector<std::string> out;
  std::string qualifier;  // the name just before a '.', if any
  bool qualified = false;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || (c == '$' && !dollarTag(sql, i).empty())) {
      // A literal: as forEachCode reads it.
      if (c == '\'') {
        const bool escapes =
            i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && (i < 2 || !isWordChar(sql[i - 2]));
        i = skipQuoted(sql, i, '\'', escapes);
      } else {
        const std::string_view tag = dollarTag(sql, i);
        const auto close = sql.find(tag, i + tag.size());
        i = close == npos ? sql.size() : close + tag.size();
      }
      qualified = false;
      continue;
    }
    if ((c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') ||
        (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') || isBlank(c)) {
      i = skipBlanksAndComments(sql, i);
      continue;
    }
    Name n;
    if (c >= '0' && c <= '9' && (i == 0 || !isWordChar(sql[i - 1]))) {
      while (i < sql.size() && (isWordChar(sql[i]) || sql[i] == '.')) ++i;  // a number
      qualified = false;
      continue;
    }
    if (!readName(sql, i, n)) {
      qualified = false;
      ++i;
      continue;
    }
    const std::size_t after = skipBlanksAndComments(sql, n.end);
    const bool wasQualified = std::exchange(qualified, false);
    const std::string prefix = wasQualified ? qualifier : std::string();
    if (after < sql.size() && sql[after] == '.') {
      qualifier = n.text;
      qualified = true;
      i = after + 1;
      i = skipBlanksAndComments(sql, i);
      continue;
    }
    if (after < sql.size() && sql[after] == '(' &&
        (n.quoted || wasQualified || !isKeywordBeforeParenthesis(asciiUpper(n.text)))) {
      // A quoted name is compared as written: "UPPER" is not upper.
      std::string name = n.text;
      if (n.quoted &&
          (name.empty() || name != asciiLower(name) ||
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos))
        name = '"' + name + '"';
      out.push_back(!wasQualified || prefix == "pg_catalog" ? name : prefix + "." + name);
    }
    i = n.end;
  }
  return out;
}

std::string firstKeyword(std::string_view sql) {
  std::size_t i = skipBlanksAndComments(sql, 0);
  while (i < sql.size() && sql[i] == '(') i = skipBlanksAndComments(sql, i + 1);
  std::string word;
  for (; i < sql.size() && ((sql[i] >= 'A' && sql[i] <= 'Z') || (sql[i] >= 'a' && sql[i] <= 'z'));
       ++i)
    word += static_cast<char>(sql[i] >= 'a' ? sql[i] - 'a' + 'A' : sql[i]);
  return word;
}

}  // namespace kapor::data::pgsql
