#pragma once
// Reading PostgreSQL statement texts just far enough to tell code from literals, quoted names
// and comments: where our '?' placeholders are, and whether a text holds one statement.
#include <string>
#include <string_view>

namespace kapor::data::pgsql {

// The text with each '?' outside literals, quoted names and comments replaced by $1, $2, ...;
// `count` receives how many there were.
std::string numberPlaceholders(std::string_view sql, int& count);

// True when nothing but blanks, ';' and comments follows the first statement.
bool isSingleStatement(std::string_view sql);

// The first word of the statement, upper-cased, after blanks, comments and opening
// parentheses ("SELECT", "WITH", ...); empty when the text does not start with a word.
std::string firstKeyword(std::string_view sql);

}  // namespace kapor::data::pgsql
