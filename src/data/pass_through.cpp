/*
 * Holds the list of SQL functions a pass-through statement may call and words the two refusals a
 * caller can meet there. PostgresDatabase::passThrough asks about the names calledFunctions finds
 * and throws the function message at the first one not listed, before the statement is sent. The
 * timeout message comes later, from the cursor, when the server stops a statement at its time
 * limit. Nothing here keeps state between calls.
 */
#include "data/pass_through.hpp"

#include <algorithm>
#include <iterator>

#include "base/text.hpp"

namespace kapor::data {

namespace {

// Sorted, lower case. Names of both backends; a name one of them lacks is simply unknown there.
constexpr std::string_view kAllowed[] = {
    "abs",         "age",          "ascii",        "avg",
    "bit",         "bool_and",     "bool_or",      "bpchar",
    "btrim",       "cast",         "ceil",         "ceiling",
    "char",        "char_length",  "character",    "character_length",
    "chr",         "coalesce",     "concat",       "concat_ws",
    "count",       "cume_dist",    "date",         "date_part",
    "date_trunc",  "datetime",     "decimal",      "dense_rank",
    "div",         "every",        "exp",          "extract",
    "first_value", "float",        "floor",        "glob",
    "greatest",    "group_concat", "hex",          "ifnull",
    "iif",         "initcap",      "instr",        "interval",
    "julianday",   "lag",          "last_value",   "lead",
    "least",       "left",         "length",       "like",
    "likelihood",  "likely",       "ln",           "log",
    "log10",       "lower",        "lpad",         "ltrim",
    "make_date",   "max",          "min",          "mod",
    "now",         "nth_value",    "ntile",        "nullif",
    "numeric",     "octet_length", "percent_rank", "position",
    "pow",         "power",        "rank",         "replace",
    "reverse",     "right",        "round",        "row_number",
    "rpad",        "rtrim",        "sign",         "split_part",
    "sqrt",        "strftime",     "string_agg",   "strpos",
    "substr",      "substring",    "sum",          "time",
    "timestamp",   "to_char",      "to_date",      "to_number",
    "total",       "translate",    "trim",         "trunc",
    "typeof",      "unicode",      "unixepoch",    "unlikely",
    "upper",       "varchar",
};
// The lookup is a binary search, which could miss listed names if the order broke, so a misplaced
// entry stops the build.
static_assert(std::is_sorted(std::begin(kAllowed), std::end(kAllowed)));

}  // namespace

// The whole string must match: public.upper is refused although upper is listed, and a name that
// arrives inside double quotes, as calledFunctions gives "UPPER", keeps them and matches nothing.
bool passThroughFunctionAllowed(std::string_view name) {
  const std::string n = lower(name);
  return std::binary_search(std::begin(kAllowed), std::end(kAllowed), std::string_view(n));
}

std::string passThroughFunctionMessage(std::string_view name) {
  return "the function " + std::string(name) +
         " may not be used in a statement sent to the database";
}

std::string passThroughTimeoutMessage(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  // Whole seconds are shown as seconds and other limits stay exact: 30000 gives "30 seconds", 1500
  // gives "1500 milliseconds".
  const std::string amount = ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds"
                                            : std::to_string(ms) + " milliseconds";
  return "the statement ran longer than its time limit of " + amount + " and was stopped";
}

}  // namespace kapor::data
