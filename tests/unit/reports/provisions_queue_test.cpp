// The employee-by-entity queue of the provisions reports and the employee totals printed from
// it; the combination walk of the third-party summaries.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "reports/common/nature.hpp"
#include "reports/provisions/entity_queue.hpp"
#include "reports/thirdparty/summary_walk.hpp"

namespace kapor::reports {
namespace {

struct Movement {
  std::string employee, entity, nature;
  double value, base;
  std::string description;
};

// Builds the queue as a report would: each movement's nature text splits its value into debit or
// credit, then the amounts go under the pair of employee and entity. When given, described counts
// how often the queue asks for an entry's texts.
EntityQueue queueOf(const std::vector<Movement>& moves, int* described = nullptr) {
  EntityQueue q;
  for (const auto& mv : moves) {
    Nature n;
    n.split(mv.nature, mv.value);
    q.add(
        {mv.employee, mv.entity}, n,
        [&] {
          // The texts are passed as a callable, so this counter moves only when the queue really
          // wants them.
          if (described) ++*described;
          return EntityInfo{"shown " + mv.employee, "", mv.description, ""};
        },
        rowBase(mv.nature, mv.base));
  }
  return q;
}

// One text per entry and per employee total: "E 9/701 base db cr" and "T 9 base db cr n".
std::vector<std::string> printed(const EntityQueue& q, EmployeeBase base) {
  std::vector<std::string> out;
  // Rounds to whole units, so cases checked through this text need whole amounts; cents would not
  // show.
  auto money = [](double v) { return std::to_string(std::lround(v)); };
  // The walk reports an employee's entries in key order, flagging the final one, and then that
  // employee's total. The strings land in one list, so the comparison checks this interleaving as
  // well as the amounts.
  walkEmployees(
      q, base,
      [&](const EntityQueue::Key& k, const EntityQueue::Entry& e, const EmployeeTotal&, bool last) {
        out.push_back("E " + k[0] + "/" + k[1] + " " + money(e.base.value()) + " " +
                      money(e.debit.value()) + " " + money(e.credit.value()) +
                      (last ? " last" : ""));
      },
      [&](const EmployeeTotal& t) {
        out.push_back("T " + t.employee + " " + money(t.base) + " " + money(t.debit.value()) + " " +
                      money(t.credit.value()) + " " + std::to_string(t.entities) + " " +
                      t.info.shownCode);
      });
  return out;
}

// In the first case 803 arrives first but prints last, because entries are sorted by code. The two
// 701 movements merge into one entry with debit 80 and credit 80. The employee's debit is 80 + 80
// + 40 = 200, while the base is never a sum: 900 from 701 or 1000 from 803. With text keys "20"
// sorts before "3", so employee 10 takes base 20 detailed and 30 in the summary.
TEST(EntityQueue, EntriesAndEmployeeTotals) {
  struct Case {
    const char* name;
    std::vector<Movement> moves;
    std::vector<std::string> detailed, summary;
  } cases[] = {
      {"three entities: the detailed base is the first entity's, the summary's the last",
       {{"9", "803", "DB", 40, 1000, "Vacaciones"},
        {"9", "701", "DB", 80, 900, "Cesantias"},
        {"9", "802", "DB", 80, 800, "Prima"},
        {"9", "701", "CR", 80, 900, "Cesantias"}},
       {"E 9/701 900 80 80", "E 9/802 800 80 0", "E 9/803 1000 40 0 last",
        "T 9 900 200 80 3 shown 9"},
       {"E 9/701 900 80 80", "E 9/802 800 80 0", "E 9/803 1000 40 0 last",
        "T 9 1000 200 80 3 shown 9"}},
      {"a credit adds nothing to the base",
       {{"7", "301", "CR", 50, 2000, "ARL"}, {"7", "301", "cr", 5, 2000, "ARL"}},
       {"E 7/301 0 0 55 last", "T 7 0 0 55 1 shown 7"},
       {"E 7/301 0 0 55 last", "T 7 0 0 55 1 shown 7"}},
      {"only an exact DB is a debit",
       {{"7", "301", "Db", 50, 2000, "ARL"}},
       {"E 7/301 0 0 50 last", "T 7 0 0 50 1 shown 7"},
       {"E 7/301 0 0 50 last", "T 7 0 0 50 1 shown 7"}},
      {"employees as text: 10 before 9; entity codes as text too",
       {{"9", "1", "DB", 1, 10, ""}, {"10", "20", "DB", 2, 20, ""}, {"10", "3", "DB", 3, 30, ""}},
       {"E 10/20 20 2 0", "E 10/3 30 3 0 last", "T 10 20 5 0 2 shown 10", "E 9/1 10 1 0 last",
        "T 9 10 1 0 1 shown 9"},
       {"E 10/20 20 2 0", "E 10/3 30 3 0 last", "T 10 30 5 0 2 shown 10", "E 9/1 10 1 0 last",
        "T 9 10 1 0 1 shown 9"}},
      {"the key is a pair: 1+23 and 12+3 stay apart",
       {{"1", "23", "DB", 1, 0, ""}, {"12", "3", "DB", 2, 0, ""}},
       {"E 1/23 0 1 0 last", "T 1 0 1 0 1 shown 1", "E 12/3 0 2 0 last", "T 12 0 2 0 1 shown 12"},
       {"E 1/23 0 1 0 last", "T 1 0 1 0 1 shown 1", "E 12/3 0 2 0 last", "T 12 0 2 0 1 shown 12"}},
      {"no movement: nothing printed", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One queue serves both walks, which differ only in the entity that supplies the employee's
    // base.
    const EntityQueue q = queueOf(c.moves);
    EXPECT_EQ(printed(q, EmployeeBase::FirstEntity), c.detailed);
    EXPECT_EQ(printed(q, EmployeeBase::LastEntity), c.summary);
  }
}

TEST(EntityQueue, FirstMovementDescribesTheEntryAndLaterOnesOnlyAdd) {
  int described = 0;
  // The same employee and entity in two vouchers: one entry, amounts summed exactly.
  const EntityQueue q = queueOf({{"1001", "201", "DB", 0.1, 100.05, "Pensiones"},
                                 {"1001", "201", "DB", 0.2, 200.10, "otra"},
                                 {"1001", "201", "CR", 0.3, 999, "otra"}},
                                &described);
  // Three movements share one key, so the texts are asked for once, by the movement that creates
  // the entry.
  EXPECT_EQ(described, 1);
  ASSERT_EQ(q.size(), 1u);
  const auto& e = q.begin()->second;
  EXPECT_EQ(e.first.description, "Pensiones");
  // 100.05 + 200.10; the credit's 999 is left out.
  EXPECT_DOUBLE_EQ(e.base.value(), 300.15);
  EXPECT_DOUBLE_EQ(e.debit.value(), 0.3);
  EXPECT_DOUBLE_EQ(e.credit.value(), 0.3);
}

// A copy of a queue adds to its own entries, a moved queue to those it took, and a cleared
// one starts again.
TEST(EntityQueue, CopiesMovesAndClearsKeepTheirOwnEntries) {
  // Text order puts "10" ahead of "9", which the begin and prev lookups below rely on.
  EntityQueue q = queueOf({{"9", "1", "DB", 10, 0, "a"}, {"10", "1", "DB", 20, 0, "b"}});
  EntityQueue copy = q;
  Nature n;
  n.split("DB", 5);
  // This key already exists in the copy, so its debit grows from 10 to 15; the next add creates a
  // new entry. Neither may reach q.
  copy.add({"9", "1"}, n, EntityInfo{});
  copy.add({"11", "2"}, n, EntityInfo{});
  EXPECT_EQ(printed(q, EmployeeBase::FirstEntity),
            (std::vector<std::string>{"E 10/1 0 20 0 last", "T 10 0 20 0 1 shown 10",
                                      "E 9/1 0 10 0 last", "T 9 0 10 0 1 shown 9"}));
  EntityQueue moved = std::move(copy);
  // The moved queue must still find the existing "9" entry: the size stays 3 instead of growing to
  // 4.
  moved.add({"9", "1"}, n, EntityInfo{});
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_DOUBLE_EQ(std::prev(moved.end())->second.debit.value(), 20);  // "9": 10 + 5 + 5
  // Assignment replaces q's two old entries with copies of moved's three. The next add then raises
  // "11" to 10 in q alone, while moved keeps 5.
  q = moved;
  q.add({"11", "2"}, n, EntityInfo{});
  EXPECT_DOUBLE_EQ(moved.begin()->second.debit.value(), 20);  // "10"
  EXPECT_DOUBLE_EQ(std::next(q.begin())->second.debit.value(), 10);  // "11": 5 + 5
  EXPECT_DOUBLE_EQ(std::next(moved.begin())->second.debit.value(), 5);
  // Before this, "9" held 20 in q. A debit of 5 afterwards shows that the add made a fresh entry
  // and found nothing left of the old one.
  q.clear();
  q.add({"9", "1"}, n, EntityInfo{});
  ASSERT_EQ(q.size(), 1u);
  EXPECT_DOUBLE_EQ(q.begin()->second.debit.value(), 5);
}

// A row for the combination walk, with debit and credit already in separate amounts, so no nature
// text is involved.
struct Movement3 {
  std::string voucher, group, account, nit;
  double db, cr;
  std::string desc = "d";
};
Movement3 row(std::string voucher, std::string group, std::string account, std::string nit,
              double db, double cr, std::string desc = "d") {
  return {std::move(voucher), std::move(group), std::move(account), std::move(nit), db, cr,
          std::move(desc)};
}

// Feeds rows in the given order and collects finished lines. A line is complete only once a row of
// another combination arrives, so add hands back the previous combination, not the one just added.
std::vector<CombinationWalk::Line> walk(const std::vector<Movement3>& rows) {
  CombinationWalk w;
  std::vector<CombinationWalk::Line> lines;
  // Reused for every row: its content counts only after add or finish returns true, and push_back
  // stores a copy.
  CombinationWalk::Line line;
  for (const auto& r : rows)
    if (w.add({r.voucher, r.group, r.account, r.nit}, r.desc, r.db, r.cr, line))
      lines.push_back(line);
  // The last combination has no following row to close it and would be lost without this call.
  // With no rows at all finish returns false, and the result stays empty.
  if (w.finish(line)) lines.push_back(line);
  return lines;
}

// The net keeps its sign and goes to one side: 100 against 30 gives debit 70, while 30 against 100
// gives credit -70. Key parts are compared one by one, so "11" + "23" differs from "112" + "3",
// but trailing blanks do not separate rows: 4 - 1 = 3 on one line. Only neighbours are merged, so
// A, B, A yields three lines and callers must supply rows in key order.
TEST(CombinationWalk, NetsAdjacentMovementsOfOneCombination) {
  struct Case {
    const char* name;
    std::vector<Movement3> rows;
    std::vector<std::pair<double, double>> lines;  // (net debit, net credit)
  } cases[] = {
      {"100 debit, 30 credit",
       {row("1", "C", "2505", "9", 100, 0), row("1", "C", "2505", "9", 0, 30)},
       {{70, 0}}},
      {"30 debit, 100 credit",
       {row("1", "C", "2505", "9", 30, 0), row("1", "C", "2505", "9", 0, 100)},
       {{0, -70}}},
      {"cancelling",
       {row("1", "C", "2505", "9", 0.1, 0), row("1", "C", "2505", "9", 0.2, 0.3)},
       {{0, 0}}},
      {"11+23 and 112+3",
       {row("1", "C", "11", "23", 10, 0), row("1", "C", "112", "3", 5, 0)},
       {{10, 0}, {5, 0}}},
      {"group and account",
       {row("1", "12", "34", "9", 1, 0), row("1", "123", "4", "9", 2, 0)},
       {{1, 0}, {2, 0}}},
      {"another group, same account",
       {row("1", "A", "2505", "9", 1, 0), row("1", "B", "2505", "9", 1, 0)},
       {{1, 0}, {1, 0}}},
      {"no group at all, trailing blanks",
       {row("1", "", "2505", "9", 4, 0), row("1 ", "", "2505 ", "9 ", 0, 1)},
       {{3, 0}}},
      {"not adjacent",
       {row("1", "", "A", "9", 1, 0), row("1", "", "B", "9", 1, 0), row("1", "", "A", "9", 1, 0)},
       {{1, 0}, {1, 0}, {1, 0}}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = walk(c.rows);
    // Stops the test on a mismatch, since the loop indexes both lists by the same position.
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Exact equality is intended: 0.1 + 0.2 - 0.3 must net to 0, where plain double arithmetic
      // leaves a tiny remainder.
      EXPECT_EQ(lines[i].netDebit(), c.lines[i].first) << i;
      // Negative zero compares equal to 0, so this check cannot tell them apart and the sign is
      // tested separately.
      EXPECT_EQ(lines[i].netCredit(), c.lines[i].second) << i;
      // "-0.00" never prints.
      EXPECT_FALSE(lines[i].netCredit() == 0 && std::signbit(lines[i].netCredit())) << i;
    }
  }
}

// The description is not part of the key: two rows that differ only there still make one line.
TEST(CombinationWalk, LineKeepsTheFirstMovementsTexts) {
  const auto lines = walk({row("000100", "C1", "2505", "9", 1, 0, "first"),
                           row("000100", "C1", "2505", "9", 1, 0, "second")});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].description, "first");
  EXPECT_EQ(lines[0].voucher, "000100");
  EXPECT_EQ(lines[0].group, "C1");
}

}  // namespace
}  // namespace kapor::reports
