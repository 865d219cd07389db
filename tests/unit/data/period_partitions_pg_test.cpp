// MCN partitioned by accounting period: each month the import writes gets its partition (with
// the rows others left in the default partition), a failed import takes its partitions back,
// a month's statement reads its partition alone, and the option is refused where it cannot
// hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/import.hpp"
#include "data/period_partitions.hpp"

namespace kapor::data {
namespace {

namespace fs = std::filesystem;

class PeriodPartitionsPg : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* conninfo = std::getenv("KAPOR_TEST_PG");
    if (!conninfo || !*conninfo) GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
    schema_ = "kapor_periods_" + std::to_string(getpid());
    csv_ = (fs::temp_directory_path() / (schema_ + ".csv")).string();
    db_ = openDatabase(conninfo);
    db_->exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    db_->exec("CREATE SCHEMA " + schema_);
    db_->exec("SET search_path TO " + schema_);
  }
  void TearDown() override {
    if (db_) db_->exec("DROP SCHEMA " + schema_ + " CASCADE");
    std::error_code ec;
    fs::remove(csv_, ec);
  }

  const std::string& csv(std::string_view content) {
    std::ofstream(csv_, std::ios::binary) << content;
    return csv_;
  }
  std::string rows() {
    std::string out;
    auto c = db_->query(
        "SELECT tableoid::regclass::text, ANO, MES, CCOSTO FROM MCN ORDER BY CCOSTO, ID");
    while (c->next())
      out += std::string(c->text(0)) + " " + std::string(c->text(1)) + "/" +
             std::string(c->text(2)) + " " + std::string(c->text(3)) + "\n";
    return out;
  }
  std::string plan(const std::string& sql) {
    std::string out;
    auto c = db_->query("EXPLAIN " + sql);
    while (c->next()) out += std::string(c->text(0)) + "\n";
    return out;
  }

  std::string schema_;
  std::string csv_;
  std::unique_ptr<Database> db_;
};

TEST_F(PeriodPartitionsPg, EachMonthImportedGetsItsPartition) {
  createSchema(*db_, {.partitionByPeriod = true});
  ASSERT_TRUE(movementsPartitioned(*db_));
  // A posting the suite wrote before its month had a partition.
  db_->exec("INSERT INTO MCN (ANO, MES, CCOSTO) VALUES ('2026', '07', 'A0')");
  EXPECT_EQ(rows(), "mcn_default 2026/07 A0\n");

  importCsv(*db_, table("MCN"),
            csv("ANO,MES,CCOSTO,VALOR\n2026,06,A1,1\n2026,07,A2,2\n2026,6,A3,3\n2025,12,A4,4\n"
                "2026,06,A5,5\n"));
  EXPECT_EQ(rows(),
            "mcn_2026_07 2026/07 A0\n"
            "mcn_2026_06 2026/06 A1\n"
            "mcn_2026_07 2026/07 A2\n"
            "mcn_default 2026/6 A3\n"
            "mcn_2025_12 2025/12 A4\n"
            "mcn_2026_06 2026/06 A5\n");
  // The identity still numbers the postings across the partitions.
  auto ids = db_->query("SELECT COUNT(DISTINCT ID), MIN(ID) FROM MCN");
  ASSERT_TRUE(ids->next());
  EXPECT_EQ(ids->text(0), "6");
  EXPECT_EQ(ids->text(1), "1");

  // A failed import leaves neither rows nor the partition of its new month.
  EXPECT_THROW(
      importCsv(*db_, table("MCN"), csv("ANO,MES,CCOSTO,VALOR\n2026,08,B1,1\n2026,08,B2,x\n")),
      ImportError);
  auto part = db_->query("SELECT to_regclass('mcn_2026_08') IS NULL");
  ASSERT_TRUE(part->next());
  EXPECT_EQ(part->text(0), "t");

  // A month's statement reads its partition and no other.
  const std::string p = plan("SELECT * FROM MCN WHERE MCN.ANO = '2026' AND MCN.MES = '06'");
  EXPECT_NE(p.find("mcn_2026_06"), std::string::npos) << p;
  EXPECT_EQ(p.find("mcn_2026_07"), std::string::npos) << p;
  EXPECT_EQ(p.find("mcn_default"), std::string::npos) << p;

  // Creating the schema again keeps it partitioned, with or without the option.
  createSchema(*db_);
  createSchema(*db_, {.partitionByPeriod = true});
  EXPECT_TRUE(movementsPartitioned(*db_));
}

TEST_F(PeriodPartitionsPg, AnUnpartitionedTableIsNotTakenForOne) {
  createSchema(*db_);
  EXPECT_FALSE(movementsPartitioned(*db_));
  try {
    createSchema(*db_, {.partitionByPeriod = true});
    ADD_FAILURE() << "an MCN without partitions was taken";
  } catch (const DataError& e) {
    EXPECT_EQ(std::string(e.what()),
              "MCN already exists without partitions; its movements would have to move to a "
              "partitioned table first");
  }
  // Its imports go on as before.
  EXPECT_EQ(importCsv(*db_, table("MCN"), csv("ANO,MES,CCOSTO\n2026,06,A1\n")).rows, 1u);
  EXPECT_EQ(rows(), "mcn 2026/06 A1\n");
}

// Whether MCN holds any row, asked partition by partition: a row in any partition, the
// default one or an old month behind an empty newer one, is found; none in any is none.
TEST_F(PeriodPartitionsPg, RowsAreFoundInWhicheverPartitionHoldsThem) {
  for (const bool partitioned : {true, false}) {
    SCOPED_TRACE(partitioned);
    db_->exec("DROP TABLE IF EXISTS MCN CASCADE");
    createSchema(*db_, {.partitionByPeriod = partitioned});
    EXPECT_FALSE(movementsHaveRows(*db_));
    const struct {
      const char* ano;
      const char* mes;
    } cases[] = {{"2026", "7"}, {"2025", "12"}, {"2026", "06"}};
    for (const auto& row : cases) {
      SCOPED_TRACE(std::string(row.ano) + "/" + row.mes);
      // Every month has its partition, the row's among them, the others empty.
      importCsv(*db_, table("MCN"), csv("ANO,MES,CCOSTO\n2025,12,X\n2026,06,X\n2026,08,X\n"));
      db_->exec("DELETE FROM MCN");
      db_->exec("INSERT INTO MCN (ANO, MES, CCOSTO) VALUES (?, ?, 'A1')", {row.ano, row.mes});
      EXPECT_TRUE(movementsHaveRows(*db_));
      db_->exec("DELETE FROM MCN");
      EXPECT_FALSE(movementsHaveRows(*db_));
    }
  }
}

TEST(PeriodPartitions, SqliteRefusesTheOption) {
  const fs::path path = fs::temp_directory_path() / ("kapor_periods_" + std::to_string(getpid()));
  {
    auto db = openDatabase(path.string(), true);
    try {
      createSchema(*db, {.partitionByPeriod = true});
      ADD_FAILURE() << "SQLite took the option";
    } catch (const DataError& e) {
      EXPECT_EQ(std::string(e.what()), "MCN is partitioned by period on PostgreSQL only");
    }
    EXPECT_FALSE(movementsPartitioned(*db));
  }
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

}  // namespace
}  // namespace kapor::data
