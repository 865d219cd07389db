#pragma once
// Reading amounts back from a report's pages.
#include <string>
#include <string_view>
#include <vector>

#include "output/page.hpp"

namespace kapor::test {

// An amount in cents, rounded half away from zero.
long long cents(double v);
// A printed amount ("1,234.50", "-7.00", "1,235", blank) in cents.
long long printedCents(std::string_view printed);

// For every line carrying the text `label`, the amounts printed right of it, left to right,
// in cents; a zero blanked by its picture counts as 0.
std::vector<std::vector<long long>> amountLines(const runtime::Document& doc,
                                                std::string_view label);

}  // namespace kapor::test
