// The pass-through channel carries statement texts that users shape (filters, classifications):
// only ordinary functions, a time limit, and nothing of the statement left in the session. On
// SQLite, and on PostgreSQL when KAPOR_TEST_PG names a server (there as a superuser, whose
// rights the channel must not lend).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/database.hpp"
#include "data/postgres/pg_sql.hpp"

namespace kapor::data {
namespace {

namespace fs = std::filesystem;

class PassThrough : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (sqlite()) {
      std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      std::replace(name.begin(), name.end(), '/', '_');
      path_ = (fs::temp_directory_path() /
               ("kapor_pass_" + std::to_string(getpid()) + "_" + name + ".db"))
                  .string();
      removeFiles();
    } else {
      const char* pg = std::getenv("KAPOR_TEST_PG");
      if (!pg || !*pg) GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
      conninfo_ = pg;
      std::mt19937_64 rnd(std::random_device{}());
      schema_ = "kapor_p" + std::to_string(getpid()) + "_" + std::to_string(rnd() % 1000000);
      openDatabase(conninfo_)->exec("CREATE SCHEMA " + schema_);
    }
    db_ = open();
    createSchema(*db_);
    db_->begin();
    for (int i = 0; i < 100; ++i)
      db_->exec("INSERT INTO MCN (ANO, MES, CCOSTO, TIPO, VALOR) VALUES ('2026', '03', ?, ?, ?)",
                {std::string(i % 2 ? "C100" : "C200"), std::string(i % 3 ? "DB" : "CR"),
                 static_cast<double>(i)});
    db_->commit();
  }

  void TearDown() override {
    db_.reset();
    if (!schema_.empty()) openDatabase(conninfo_)->exec("DROP SCHEMA " + schema_ + " CASCADE");
    if (!path_.empty()) removeFiles();
  }

  bool sqlite() const { return std::string(GetParam()) == "sqlite"; }

  std::unique_ptr<Database> open() {
    if (sqlite()) return openDatabase(path_, true);
    auto db = openDatabase(conninfo_);
    db->exec("SET search_path TO " + schema_);
    return db;
  }

  void removeFiles() {
    std::error_code ec;
    for (const char* s : {"", "-wal", "-shm", "-journal"}) fs::remove(path_ + s, ec);
  }

  // Every row of a pass-through statement; throws DataError.
  std::vector<std::string> rows(const std::string& sql) {
    auto c = db_->passThrough(sql);
    std::vector<std::string> out;
    while (c->next()) out.emplace_back(c->text(0));
    return out;
  }

  std::string error(const std::string& sql) {
    try {
      rows(sql);
    } catch (const DataError& e) {
      return e.what();
    }
    return "(ran)";
  }

  std::string path_, conninfo_, schema_;
  std::unique_ptr<Database> db_;
};

TEST_P(PassThrough, OnlyOrdinaryFunctionsMayBeCalled) {
  struct Case {
    std::string sql;
    std::string refused;  // the function the message names; empty = runs
  };
  std::vector<Case> cases = {
      {"SELECT UPPER(MCN.CCOSTO), SUM(MCN.VALOR), COUNT(*) FROM MCN WHERE MCN.CCOSTO IN "
       "('C100') AND NOT (MCN.VALOR < 0) GROUP BY MCN.CCOSTO",
       ""},
      {"SELECT COALESCE(SUBSTR(MCN.CCOSTO, 1, 2), '') || TRIM(' x ') FROM MCN WHERE "
       "EXISTS (SELECT 1 FROM MCN m2 WHERE m2.ID = MCN.ID) AND MCN.TIPO LIKE 'D%'",
       ""},
      {"SELECT CAST(ROUND(ABS(MCN.VALOR), 2) AS NUMERIC(18,2)) FROM MCN", ""},
      {"SELECT 'pg_sleep(1) and randomblob(9)' FROM MCN -- sleep(1)", ""},
  };
  if (sqlite()) {
    cases.insert(cases.end(), {
                                  {"SELECT fts3_tokenizer('simple')", "fts3_tokenizer"},
                                  {"SELECT sqlite_version()", "sqlite_version"},
                                  {"SELECT randomblob(100000000)", "randomblob"},
                                  {"SELECT zeroblob(100000000)", "zeroblob"},
                                  {"SELECT load_extension('/tmp/x.so')", "load_extension"},
                                  {"SELECT CCOSTO FROM MCN WHERE sqlite_compileoption_used("
                                   "'DEBUG') = 0",
                                   "sqlite_compileoption_used"},
                              });
  } else {
    cases.insert(
        cases.end(),
        {
            {"SELECT pg_read_file('/etc/hostname')", "pg_read_file"},
            {"SELECT pg_reload_conf()", "pg_reload_conf"},
            {"SELECT pg_terminate_backend(-1)", "pg_terminate_backend"},
            {"SELECT pg_advisory_lock(42)", "pg_advisory_lock"},
            {"SELECT pg_catalog.pg_sleep /* a while */ (2)", "pg_sleep"},
            {"SELECT \"pg_sleep\"(2)", "pg_sleep"},
            {"SELECT U&\"\\0070g_sleep\"(2)", "\"U&\\0070g_sleep\""},
            {"SELECT \"UPPER\"('a')", "\"UPPER\""},
            {"SELECT public.upper('a')", "public.upper"},
            {"SELECT x FROM (SELECT current_setting('data_directory') AS x) s", "current_setting"},
            {"SELECT query_to_xml('SELECT pg_read_file(''/etc/hostname'')', true, "
             "true, '')",
             "query_to_xml"},
            {"SELECT set_config('search_path', 'pg_temp', false)", "set_config"},
        });
  }
  for (const bool inSnapshot : {false, true}) {
    SCOPED_TRACE(inSnapshot ? "inside a read snapshot" : "on its own");
    if (inSnapshot) db_->beginRead();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.sql);
      const std::string got = error(c.sql);
      if (c.refused.empty())
        EXPECT_EQ(got, "(ran)");
      else
        EXPECT_EQ(got, "the function " + c.refused +
                           " may not be used in a statement sent to the database");
    }
    if (inSnapshot) db_->rollback();
  }
  // Nothing the refused statements asked for took place: the session is still there and
  // holds no lock.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM MCN"), std::vector<std::string>{"100"});
  if (!sqlite()) {
    auto other = open();
    auto c = other->query("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'");
    ASSERT_TRUE(c->next());
    EXPECT_EQ(c->text(0), "0");
  }
}

TEST_P(PassThrough, AStatementPastItsTimeLimitStopsAndTheNextOneRuns) {
  db_->setPassThroughTimeout(std::chrono::milliseconds(200));
  // A hundred million rows: seconds of work, far past the limit.
  const std::string slow = "SELECT COUNT(*) FROM MCN a, MCN b, MCN c, MCN d";
  for (const bool inSnapshot : {false, true}) {
    SCOPED_TRACE(inSnapshot ? "inside a read snapshot" : "on its own");
    if (inSnapshot) db_->beginRead();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error(slow),
              "the statement ran longer than its time limit of 200 milliseconds and was stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The limit is the statement's: the next one runs, and so do our own reads.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM MCN a, MCN b"), std::vector<std::string>{"10000"});
    auto own = db_->query("SELECT COUNT(*) FROM MCN");
    ASSERT_TRUE(own->next());
    EXPECT_EQ(own->text(0), "100");
    own.reset();
    if (inSnapshot) db_->rollback();
  }
  db_->setPassThroughTimeout(std::chrono::seconds(60));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM MCN a, MCN b, MCN c"), std::vector<std::string>{"1000000"});
}

// The limit counts the time inside the statement's steps. Rows that each come in a short step
// add up to it as one long step does; the time the reader spends between rows is its own.
TEST_P(PassThrough, TheTimeLimitAddsUpShortStepsButNotTheReaderBetweenThem) {
  if (!sqlite()) GTEST_SKIP() << "the steps are SQLite's; PostgreSQL's limit is the server's";
  db_->setPassThroughTimeout(std::chrono::milliseconds(200));
  {
    // A hundred million rows, each a short step: seconds of steps in all.
    auto c = db_->passThrough("SELECT a.VALOR FROM MCN a, MCN b, MCN c, MCN d");
    std::size_t read = 0;
    std::string err = "(ran)";
    try {
      while (c->next()) ++read;
    } catch (const DataError& e) {
      err = e.what();
    }
    EXPECT_EQ(err,
              "the statement ran longer than its time limit of 200 milliseconds and was stopped");
    EXPECT_LT(read, 100000000u);
  }
  auto c = db_->passThrough("SELECT VALOR FROM MCN ORDER BY ID");
  std::size_t read = 0;
  while (c->next()) {
    // Past the limit in all, but none of it inside a step.
    if (read++ % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(110));
  }
  EXPECT_EQ(read, 100u);
}

// A read sent ahead inside a read snapshot runs beside the caller's reads and gives what the
// channel gives at that moment: the snapshot's rows (a write committed after the snapshot
// began stays out), and the channel's own refusals and errors, word for word.
TEST_P(PassThrough, AReadSentAheadReadsTheSnapshotAndIsCheckedAsTheChannelIs) {
  auto take = [](std::unique_ptr<Ahead> a) {
    auto c = a->take();
    std::string got;
    while (c->next()) got += std::string(c->text(0)) + "|" + std::to_string(c->real(1)) + " ";
    return got;
  };
  auto writer = open();
  db_->beginRead();
  writer->exec(
      "INSERT INTO MCN (ANO, MES, CCOSTO, TIPO, VALOR) VALUES ('2026', '03', 'C100', "
      "'DB', 1000)");
  auto sum = db_->passThroughAhead(
      "SELECT COUNT(*), SUM(VALOR) FROM MCN WHERE CCOSTO = 'C100' -- the odd rows");
  auto grouped = db_->queryAhead(
      "SELECT CCOSTO, SUM(VALOR) FROM MCN WHERE VALOR >= ? GROUP BY CCOSTO ORDER BY CCOSTO",
      {50.0});
  auto dropped = db_->passThroughAhead("SELECT COUNT(*) FROM MCN");
  dropped.reset();
  // Our own reads go on meanwhile, in the same snapshot.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM MCN"), std::vector<std::string>{"100"});
  EXPECT_EQ(take(std::move(sum)), "50|2500.000000 ");
  EXPECT_EQ(take(std::move(grouped)), "C100|1875.000000 C200|1850.000000 ");

  std::vector<std::string> failing = {"SELECT nada FROM MCN", "DELETE FROM MCN",
                                      "SELECT 1; DELETE FROM MCN"};
  failing.push_back(sqlite() ? "SELECT sqlite_version()" : "SELECT pg_read_file('/etc/hostname')");
  for (const auto& sql : failing) {
    SCOPED_TRACE(sql);
    const std::string channel = error(sql);
    std::string ahead = "(ran)";
    try {
      take(db_->passThroughAhead(sql));
    } catch (const DataError& e) {
      ahead = e.what();
    }
    EXPECT_NE(channel, "(ran)");
    EXPECT_EQ(ahead, channel);
  }
  // A statement the caller gives up on stops (it would run for hours); the next one runs, in
  // this snapshot and in the next.
  for (int i = 0; i < 2; ++i) {
    auto endless = db_->passThroughAhead("SELECT COUNT(*) FROM MCN a, MCN b, MCN c, MCN d, MCN e");
    // Under way, on SQLite at least: the statement is stopped, not merely never sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(50 * i));
    endless.reset();
    EXPECT_EQ(take(db_->passThroughAhead("SELECT COUNT(*), 0 FROM MCN a, MCN b")),
              "10000|0.000000 ");
  }
  db_->rollback();
  EXPECT_EQ(rows("SELECT COUNT(*) FROM MCN"), std::vector<std::string>{"101"});
  db_->beginRead();
  EXPECT_EQ(take(db_->passThroughAhead("SELECT COUNT(*), 0 FROM MCN")), "101|0.000000 ");
  db_->rollback();
}

// A writer at work when the snapshot begins is not waited for, and a read sent ahead still
// reads that snapshot, not what the writer commits afterwards.
TEST_P(PassThrough, AReadAheadBesideAWriterAtWorkReadsTheSnapshot) {
  auto writer = open();
  writer->begin();
  writer->exec(
      "INSERT INTO MCN (ANO, MES, CCOSTO, TIPO, VALOR) VALUES ('2026', '03', 'C100', "
      "'DB', 1000)");
  db_->beginRead();
  auto count = db_->passThroughAhead("SELECT COUNT(*) FROM MCN");
  writer->commit();
  auto c = count->take();
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->text(0), "100");
  c.reset();
  EXPECT_EQ(rows("SELECT COUNT(*) FROM MCN"), std::vector<std::string>{"100"});
  db_->commit();
  EXPECT_EQ(rows("SELECT COUNT(*) FROM MCN"), std::vector<std::string>{"101"});
}

// Our statements around a user's may sum exactly (exactSum), on the channel and sent ahead,
// in a snapshot and out of one; the user's own statements may not call the function, and the
// user's text inside ours is checked as ever.
TEST_P(PassThrough, OurStatementsAroundTheUsersMaySumExactlyAndNothingMore) {
  const Dialect dialect = sqlite() ? Dialect::Sqlite : Dialect::Postgres;
  auto around = [&](const std::string& user) {
    return "SELECT " + exactSum(dialect, "VALOR") + ", COUNT(*) FROM (" + user + "\n) AS r";
  };
  auto read = [](Cursor& c) {
    std::string got;
    while (c.next())
      got +=
          (c.isNull(0) ? "NULL" : std::to_string(c.real(0))) + "|" + std::string(c.text(1)) + " ";
    return got;
  };
  const std::string odd = around("SELECT * FROM MCN WHERE CCOSTO = 'C100' -- the odd rows");
  const std::string none = around("SELECT * FROM MCN WHERE CCOSTO = 'none'");
  const std::string refused = around(sqlite() ? "SELECT sqlite_version() AS VALOR FROM MCN"
                                              : "SELECT pg_read_file('/etc/hostname') AS VALOR");
  for (const bool inSnapshot : {false, true}) {
    SCOPED_TRACE(inSnapshot ? "inside a read snapshot" : "on its own");
    if (inSnapshot) db_->beginRead();
    EXPECT_EQ(read(*db_->passThroughWrapping(odd)), "2500.000000|50 ");
    EXPECT_EQ(read(*db_->passThroughWrappingAhead(odd)->take()), "2500.000000|50 ");
    EXPECT_EQ(read(*db_->passThroughWrapping(none)), "NULL|0 ");
    std::string channel = "(ran)", ahead = "(ran)";
    try {
      read(*db_->passThroughWrapping(refused));
    } catch (const DataError& e) {
      channel = e.what();
    }
    try {
      read(*db_->passThroughWrappingAhead(refused)->take());
    } catch (const DataError& e) {
      ahead = e.what();
    }
    EXPECT_EQ(channel, std::string("the function ") +
                           (sqlite() ? "sqlite_version" : "pg_read_file") +
                           " may not be used in a statement sent to the database");
    EXPECT_EQ(ahead, channel);
    if (sqlite()) {
      EXPECT_EQ(error(odd),
                "the function kapor_sum may not be used in a statement sent to "
                "the database");
      std::string userAhead = "(ran)";
      try {
        read(*db_->passThroughAhead(odd)->take());
      } catch (const DataError& e) {
        userAhead = e.what();
      }
      EXPECT_EQ(userAhead, error(odd));
    }
    if (inSnapshot) db_->rollback();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, PassThrough, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

// How the PostgreSQL text is read for function calls, without a server.
TEST(PgCalledFunctions, NamesEveryCallAndNoKeyword) {
  struct Case {
    const char* sql;
    std::vector<std::string> called;
  };
  const Case cases[] = {
      {"SELECT sum(MCN.VALOR) FROM MCN WHERE MCN.CCOSTO IN ('a') AND NOT (x) OR EXISTS (SELECT 1)",
       {"sum"}},
      {"SELECT 'f(1)', $$g(2)$$, E'\\'h(3)' /* i(4) */ -- j(5)\n FROM t", {}},
      {"SELECT Pg_Catalog.PG_SLEEP(1), pg_catalog.\"upper\"(x), s.f (1), \"a\"\"b\"(2)",
       {"pg_sleep", "upper", "s.f", "\"a\"b\""}},
      {"SELECT x::numeric(18,2), CAST(y AS varchar(3)) FROM t AS u(a) JOIN v USING (a)",
       {"numeric", "cast", "varchar", "u"}},
      {"SELECT count(*) OVER (PARTITION BY a ORDER BY b) FROM (VALUES (1)) AS v", {"count"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(pgsql::calledFunctions(c.sql), c.called);
  }
}

}  // namespace
}  // namespace kapor::data
