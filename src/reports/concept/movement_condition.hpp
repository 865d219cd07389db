#pragma once
// The condition the classification service leaves in GLO:FILTRADO is appended to a statement
// over MCN. The global can be set from outside the module (command line, C interface), so the
// text is checked to be a plain condition over MCN's columns before it is sent: literals,
// columns, comparisons, AND/OR/NOT, IN, BETWEEN, LIKE, IS NULL and a few text functions. A
// second statement, a comment, a sub-query or another table's column is refused.
#include <string>

namespace kapor::reports {

// Throws ProcedureError naming what was refused.
void checkMovementCondition(const std::string& condition);

}  // namespace kapor::reports
