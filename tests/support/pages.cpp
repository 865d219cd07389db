/*
 * Turns printed amounts back into whole cents, so that tests compare exact integers; amountLines
 * finds them by their position beside a label.
 */
#include "support/pages.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace kapor::test {

long long cents(double v) { return std::llround(v * 100); }

long long printedCents(std::string_view printed) {
  // "1,234.50" loses its comma and gives 123450; a text of spaces only gives 0.
  std::string digits;
  for (char c : printed)
    if (c != ',' && c != ' ') digits += c;
  return digits.empty() ? 0 : cents(std::stod(digits));
}

namespace {

bool isAmount(std::string_view t) {
  // Spaces alone pass, which is how a blanked zero keeps its column; an empty text does not.
  return !t.empty() && t.find_first_not_of("0123456789.,- ") == std::string_view::npos;
}

}  // namespace

std::vector<std::vector<long long>> amountLines(const runtime::Document& doc,
                                                std::string_view label) {
  std::vector<std::vector<long long>> out;
  for (const auto& page : doc.pages)
    for (const auto& t : page.texts) {
      if (t.text != label) continue;
      std::vector<std::pair<int, long long>> amounts;
      for (const auto& u : page.texts)
        if (u.y == t.y && u.x > t.x && isAmount(u.text))
          amounts.emplace_back(u.x, printedCents(u.text));
      // Ordered by x, since page texts need not be stored left to right.
      std::sort(amounts.begin(), amounts.end());
      std::vector<long long> line;
      for (const auto& a : amounts) line.push_back(a.second);
      out.push_back(std::move(line));
    }
  return out;
}

}  // namespace kapor::test
