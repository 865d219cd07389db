#pragma once
// Translation of a bound condition into SQL over the columns of one record's table.
#include <optional>
#include <string>
#include <vector>

#include "data/database.hpp"
#include "data/record.hpp"
#include "expr/nodes.hpp"

namespace kapor::expr::detail {

struct SqlTerm {
  std::string sql;  // '?' placeholders
  std::vector<data::Param> params;
  // When false the SQL selects a superset of the rows: the condition must still be checked on
  // each row read. Pushing such a term only saves reading the rows it leaves out.
  bool exact = true;
  // For a condition on one text field decided in SQL for the blank text and every one- and
  // two-digit value: that field, and the short values that fail (the view may pick the rows
  // by index ranges between them). Rows whose field holds a short value need no more check.
  int shortField = -1;
  std::vector<std::string> shortFailing;
  // For an exact "column = ?": that column (the view matches it against index prefixes).
  int equalField = -1;
  // For a text column equal to this clipped text: the term picks the stored texts that clip
  // to it by a range and a clipped comparison; the view may replace it by the list of the
  // stored texts themselves, which an index seeks as an equality.
  std::optional<std::string> clippedEqual;
  // clippedEqual is compared upper-cased: the stored texts that qualify are those whose
  // clipped text upper-cases to it.
  bool upperEqual = false;
  // For a text column "<=" or ">" a clipped text without controls: that text. Only the stored
  // texts between it and it + "!" (the text followed by blanks) need clipping on each row;
  // where the column stores none there, the bound on the column alone decides (the view may
  // find out by one index seek). `boundField` is the column, `boundAbove` whether it is "<=".
  std::optional<std::string> clippedBound;
  int boundField = -1;
  bool boundAbove = false;
};

// Whether the evaluator's answer for this text was settled by a short-number term.
bool isShortNumber(std::string_view s);

// SQL for condition `n`, or nothing when SQL cannot select its rows the way the evaluator
// would. Only fields of `rec` (the view's own buffer) are translated. The field values of
// `rec` are changed while working and restored before returning.
//
// Relies on what the schema guarantees: columns are NOT NULL, texts are stored within their
// width and compare in binary order. Stored texts may carry trailing blanks (payroll writes
// them padded): the terms compare them clipped, as the evaluator does.
//
// SQL for a stored text clipped of its trailing blanks and tabs.
std::string clippedColumn(const std::string& column, data::Dialect dialect);
std::optional<SqlTerm> toSql(const Node& n, data::Record& rec, data::Dialect dialect);

// Every field of `rec` that `n` reads, each index once.
void fieldsRead(const Node& n, const data::Record& rec, std::vector<int>& out);

}  // namespace kapor::expr::detail
