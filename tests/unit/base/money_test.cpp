/*
 * Adds doubles through MoneySum and compares the printed sum with an exact one kept in whole
 * cents, both laid out by the same picture.
 */
#include "base/money.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/picture.hpp"

namespace kapor {
namespace {

// The exact decimal text of a whole number of cents, laid out as the picture would.
std::string centsText(std::int64_t cents) {
  bool neg = cents < 0;
  std::string d = std::to_string(std::llabs(cents));
  // Keeps a digit before the point: 5 cents become 005 and read 0.05.
  if (d.size() < 3) d.insert(0, 3 - d.size(), '0');
  return (neg ? "-" : "") + d.substr(0, d.size() - 2) + "." + d.substr(d.size() - 2);
}

struct Series {
  const char* name;
  double opening;  // added once first
  std::int64_t openingCents;
};

TEST(MoneySum, MillionsOfPostingsMatchTheExactDecimalSum) {
  const double values[] = {0.1, 1234.57, -0.01};
  // Entry by entry the same amounts as values, in cents; a change to one needs the other.
  const std::int64_t cents[] = {10, 123457, -1};
  const Series series[] = {{"small postings", 0, 0},
                           {"after a large balance", 1e12, 100000000000000},
                           {"after a large negative balance", -987654321098.76, -98765432109876}};
  for (const auto& s : series) {
    MoneySum sum;
    sum.add(s.opening);
    std::int64_t exact = s.openingCents;
    for (int i = 0; i < 1000000; ++i) {
      sum.add(values[i % 3]);
      exact += cents[i % 3];
    }
    EXPECT_EQ(formatNumber(sum.value(), "n025.2"), formatText(centsText(exact), "n025.2"))
        << s.name;
  }
}

TEST(MoneySum, CancellingTermsLeaveTheSmallRemainder) {
  MoneySum sum;
  // A plain double sum would end at 0: doubles near 1e16 lie 2 apart, so the cent is lost.
  sum.add(0.01);
  sum.add(1e16);
  sum.add(-1e16);
  EXPECT_EQ(formatNumber(sum.value(), "n6.2"), "  0.01");
  sum.reset();
  EXPECT_EQ(sum.value(), 0);
}

}  // namespace
}  // namespace kapor
