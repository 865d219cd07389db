// kapor_sum adds amounts exactly to the cent in one pass: the total of whole cents and what
// lies below them, as the sums of ROUND(x * 100) and x * 100 - ROUND(x * 100) gave it, where a
// plain SUM of the doubles drifts; and SUM's NULLs, texts and integers.
#include "data/sqlite/exact_sum.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kapor::data {
namespace {

class ExactSum : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    ASSERT_TRUE(registerExactSum(db_));
    run("CREATE TABLE v (x)");
  }
  void TearDown() override { sqlite3_close(db_); }

  void run(const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << (err ? err : "") << "\n"
        << sql;
  }

  // `count` rows of the SQL value `value`.
  void add(const std::string& value, int count) {
    run("INSERT INTO v SELECT " + value +
        " FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(count) + ") SELECT i FROM n)");
  }

  struct Sums {
    bool null = false;  // kapor_sum gave NULL
    double exact = 0;   // kapor_sum
    double cents = 0;   // the two sums of whole cents and of their fractions, as before
    double plain = 0;   // SUM
  };
  Sums sums() {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_,
                                 "SELECT kapor_sum(x), SUM(ROUND(x * 100)), "
                                 "SUM(x * 100 - ROUND(x * 100)), SUM(x) FROM v",
                                 -1, &st, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    Sums s;
    s.null = sqlite3_column_type(st, 0) == SQLITE_NULL;
    s.exact = sqlite3_column_double(st, 0);
    s.cents = (sqlite3_column_double(st, 1) + sqlite3_column_double(st, 2)) / 100;
    s.plain = sqlite3_column_double(st, 3);
    sqlite3_finalize(st);
    return s;
  }

  sqlite3* db_ = nullptr;
};

std::int64_t inCents(double v) { return std::llround(v * 100); }

TEST_F(ExactSum, AddsToTheCentWhereDoublesDrift) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> rows;  // an SQL value, how many rows of it
    std::int64_t total;                             // in cents
    bool plainDrifts;                               // SUM misses that total by a cent or more
  };
  const std::vector<Case> cases = {
      {"a million of 1,234,567.89", {{"1234567.89", 1000000}}, 123456789000000, true},
      {"cents", {{"0.01", 300000}, {"0.1", 70000}}, 3000 * 100 + 7000 * 100, false},
      {"mixed signs",
       {{"1234567.89", 400000}, {"-1234567.88", 400000}, {"0.07", 3}},
       400000 + 21,
       true},
      {"near a trillion", {{"999999999999.99", 30}, {"-0.01", 7}}, 2999999999999963, false},
      {"half cents", {{"0.005", 1000}, {"-2.675", 4}, {"0.125", 2}}, 500 - 1070 + 25, false},
      {"integers and numeric texts",
       {{"5", 3}, {"'12.345'", 2}, {"' -1.5'", 1}, {"-7", 1}},
       1500 + 2469 - 150 - 700,
       false},
      {"texts that are no number count as nothing", {{"'abc'", 2}, {"0.3", 1}}, 30, false},
      {"NULLs are skipped", {{"NULL", 5}, {"0.1", 3}, {"NULL", 1}}, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run("DELETE FROM v");
    for (const auto& [value, count] : c.rows) add(value, count);
    const Sums s = sums();
    EXPECT_FALSE(s.null);
    EXPECT_EQ(inCents(s.exact), c.total);
    // The very value the two sums of cents and fractions gave.
    EXPECT_EQ(s.exact, s.cents);
    if (c.plainDrifts) {
      EXPECT_NE(inCents(s.plain), c.total) << "plain " << s.plain;
    }
  }
}

TEST_F(ExactSum, IsNullOverNoRowsAndOnlyNullsAsSumIs) {
  EXPECT_TRUE(sums().null);
  add("NULL", 3);
  EXPECT_TRUE(sums().null);
  add("0", 1);
  const Sums s = sums();
  EXPECT_FALSE(s.null);
  EXPECT_EQ(s.exact, 0.0);
}

// Whole cents past what 64 bits hold still add up, as doubles do.
TEST_F(ExactSum, AmountsPastSixtyFourBitsOfCentsStillAdd) {
  add("92233720368547759", 3);  // an integer whose cents overflow
  add("9.2e16", 2);             // a double whose cents fill the 64 bits
  add("0.25", 4);
  const Sums s = sums();
  EXPECT_DOUBLE_EQ(s.exact, 3 * 92233720368547759.0 + 2 * 9.2e16 + 1);
}

}  // namespace
}  // namespace kapor::data
