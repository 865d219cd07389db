#pragma once
// Reading PostgreSQL statement texts just far enough to tell code from literals, quoted names
// and comments: where our '?' placeholders are, and whether a text holds one statement.
#include <string>
#include <string_view>
#include <vector>

namespace kapor::data::pgsql {

// The text with each '?' outside literals, quoted names and comments replaced by $1, $2, ...;
// `count` receives how many there were.
std::string numberPlaceholders(std::string_view sql, int& count);

// True when nothing but blanks, ';' and comments follows the first statement.
bool isSingleStatement(std::string_view sql);

// The first word of the statement, upper-cased, after blanks, comments and opening
// parentheses ("SELECT", "WITH", ...); empty when the text does not start with a word.
std::string firstKeyword(std::string_view sql);

// The names called as functions: every name, quoted or not, that an opening parenthesis
// follows, except the keywords that take one ("IN (", "AS (", "OVER (" ...). An unquoted name
// comes lower-cased, a quoted one as written; a schema other than pg_catalog stays in front
// ("public.f"). Reads the text only: it errs towards naming too much, never too little.
std::vector<std::string> calledFunctions(std::string_view sql);

}  // namespace kapor::data::pgsql
