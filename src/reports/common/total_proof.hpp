#pragma once
// The proof every run makes of its grand totals. After the last page the database sums the
// rows the report selected once more, in one aggregate statement of its own (the view's WHERE,
// or the report's statements wrapped as subqueries), and the printed "Total General" must equal
// that sum to the cent. The runners call these pieces; a report only says what its general
// total adds up (GrandTotal in report.hpp).
#include <string>
#include <vector>

#include "data/schema.hpp"

namespace kapor::reports {

// What the page footer's "Total General" adds up.
enum class TotalKind {
  // The split debit and credit of each movement (the default): each equals the database's sum.
  Split,
  // Nets shown in one column by their sign (a positive net a debit, any other a credit, sign
  // kept): neither total is a sum of rows, but the two together are the movements' net.
  Net,
  // The report prints no general total.
  None,
};

// The aggregate columns over a movement source with the columns TIPO and VALOR: one exact sum
// per total (data::exactSum), so that the sum stays exact over millions of rows and amounts of
// more than two decimals are added as the report adds them. A statement that holds them goes
// through Database::passThroughWrapping. The nature reads as Nature::split reads a movement
// record's.
std::vector<std::string> proofSums(TotalKind kind, data::Dialect dialect = data::Dialect::Sqlite);

// The totals, in currency, that those columns' sums give: {debit, credit} or {net}.
std::vector<double> provedTotals(TotalKind kind, const std::vector<double>& sums);

// One aggregate statement of `sums` over the rows of the statements a report sent, one per
// driving row (their rows counted as often as the report read them).
std::string proofStatement(const std::vector<std::string>& sums,
                           const std::vector<std::string>& statements);

// The statement without its final ORDER BY when that clause only lists columns: an order
// cannot change which rows a statement gives, and a database may still sort for it inside a
// subquery. Anything else after ORDER BY (LIMIT, an expression) keeps the text as it is.
std::string withoutFinalOrder(const std::string& sql);

// The decimals a sum's number picture shows ("n17.2" two, "n13b" and "n14" none; empty: the
// default "n17.2").
int pictureDecimals(const std::string& picture);

// What differs between the printed totals and the proved ones, to the unit the totals print
// in (`decimals`: 2 the cent, 0 the whole peso): empty when they agree; otherwise a heading and
// one line per total that differs, with the printed value, the database's and the difference.
std::vector<std::string> totalDifferences(TotalKind kind, double printedDebit, double printedCredit,
                                          const std::vector<double>& proved, int decimals = 2);

}  // namespace kapor::reports
