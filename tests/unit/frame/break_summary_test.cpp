#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/classification.hpp"

namespace kapor {
namespace {

BreakSummaryQueue::Amounts debit(double v) {
  BreakSummaryQueue::Amounts a;
  a.debit = v;
  return a;
}

// Movements come mostly in break-value order, but a value may come back after another one and
// a queue may be cleared or copied between runs: each movement still adds to its own entry.
TEST(BreakSummaryQueue, EachMovementAddsToTheEntryOfItsKey) {
  BreakSummaryQueue q;
  q.add({"A", "1"}, "A1", "first A", debit(1));
  q.add({"A", "1"}, "A1", "second A", debit(2));
  q.add({"B", "1"}, "B1", "B", debit(10));
  q.add({"A", "1"}, "A1", "third A", debit(4));
  q.add({"A", ""}, "A", "A blank", debit(100));
  ASSERT_EQ(q.size(), 3u);
  const BreakSummary* a = q.find({"A", "1"});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->VLR_DB.value(), 7);
  EXPECT_EQ(a->DESCRIP, "first A");  // as first met
  EXPECT_EQ(q.find({"B", "1"})->VLR_DB.value(), 10);
  EXPECT_EQ(q.find({"A", ""})->VLR_DB.value(), 100);

  BreakSummaryQueue copy = q;
  copy.add({"A", ""}, "A", "", debit(1));
  q.add({"A", ""}, "A", "", debit(2));
  EXPECT_EQ(copy.find({"A", ""})->VLR_DB.value(), 101);
  EXPECT_EQ(q.find({"A", ""})->VLR_DB.value(), 102);
  copy = q;
  copy.add({"A", ""}, "A", "", debit(1));
  EXPECT_EQ(copy.find({"A", ""})->VLR_DB.value(), 103);
  EXPECT_EQ(q.find({"A", ""})->VLR_DB.value(), 102);

  q.clear();
  q.add({"A", ""}, "A", "again", debit(5));
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q.find({"A", ""})->VLR_DB.value(), 5);
  EXPECT_EQ(q.find({"A", ""})->DESCRIP, "again");
}

}  // namespace
}  // namespace kapor
