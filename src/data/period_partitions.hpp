#pragma once
// MCN divided by accounting period on PostgreSQL (`kapor db init --partition-by-period`): one
// partition per accounting year and month, so that a report of one month reads that month's
// partition only, however many years the table holds; a default partition takes every row of
// a period that has none (a value that is not a year of four digits and a month of two, or a
// month nobody made a partition for yet). The import and the demo seed make the partitions of
// the months they write before they write them.
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/database.hpp"

namespace kapor::data {

// The statements that create MCN partitioned, with its default partition and its indexes.
std::vector<std::string> partitionedMovementsDdl();

// Whether this database's MCN (in the schema search path) is a partitioned table.
bool movementsPartitioned(Database& db);

// Whether MCN holds any row at all. Asked of a partitioned MCN as one statement, the server
// plans a read of every partition to answer (a tenth of a second at 20M rows); its partitions
// are asked one at a time instead, the newest first, which nearly always answers at the first.
bool movementsHaveRows(Database& db);

// The partitions of the periods a writer is about to insert.
class PeriodPartitions {
 public:
  // Finds out whether MCN is partitioned; when it is not, ensure() does nothing.
  explicit PeriodPartitions(Database& db);

  // Makes the partition of the period (ANO, MES) unless it exists or the period is not four
  // and two digits, moving the period's rows already in the default partition into it. Runs in
  // the caller's transaction, so a failed import takes its partitions back with it.
  void ensure(std::string_view ano, std::string_view mes);
  bool active() const { return active_; }

 private:
  Database& db_;
  bool active_;
  std::set<std::pair<std::string, std::string>> known_;
};

}  // namespace kapor::data
