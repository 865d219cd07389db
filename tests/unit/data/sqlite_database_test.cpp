/*
 * Exercises the SQLite implementation of the Database interface against real files in the
 * temporary directory, from opening and plain queries to transactions, read snapshots and the
 * reports' pass-through. TempDb is declared ahead of the connections that use its path, so that
 * destruction in reverse order closes them before the files are removed. Expected failures go
 * through errorOf, which turns a DataError into text that can be compared word for word, and
 * single values through one. The snapshot tests open a second connection as the writer, because
 * only a commit from outside shows whether a reader's view stays put.
 */
#include "data/sqlite/sqlite_database.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kapor::data {
namespace {

namespace fs = std::filesystem;

// A fresh database file per test, removed with its WAL companions.
class TempDb {
 public:
  // The process number keeps test processes running at the same time apart, and the static counter
  // keeps apart the files made within one process.
  TempDb() {
    static int n = 0;
    path_ = (fs::temp_directory_path() /
             ("kapor_sqlite_test_" + std::to_string(getpid()) + "_" + std::to_string(n++) + ".db"))
                .string();
    // A process number can come round again, so files left by a run that ended early are removed
    // before the name is used.
    cleanup();
  }
  ~TempDb() { cleanup(); }
  const std::string& path() const { return path_; }

 private:
  // The error_code overload reports a failure instead of throwing, which matters because the
  // destructor calls this. The "-journal" companion is in the list because one test takes its file
  // out of WAL mode.
  void cleanup() {
    std::error_code ec;
    for (const char* s : {"", "-wal", "-shm", "-journal"}) fs::remove(path_ + s, ec);
  }
  std::string path_;
};

// Catches DataError alone, so an exception of another type still fails the test. When nothing is
// thrown, the fixed text matches none of the expected messages and the comparison fails.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const DataError& e) {
    return e.what();
  }
  return "(no error)";
}

// First column of the first row, copied into a string because the cursor that owns the text ends
// with this call. An empty result gives "(no row)", which keeps it apart from a blank or NULL
// value, read as "".
std::string one(Database& db, std::string_view sql, const std::vector<Param>& params = {}) {
  auto c = db.query(sql, params);
  if (!c->next()) return "(no row)";
  return std::string(c->text(0));
}

// Rows and totals of t(x): what the refused statements must leave alone.
std::string state(Database& db) {
  // TOTAL gives 0.0 for an empty table where SUM gives NULL, and a NULL would blank the whole
  // concatenation. With rows 1, 2, 3 in a single WAL table the result is "3/6.0 1 wal".
  return one(db, "SELECT COUNT(*) || '/' || TOTAL(x) FROM t") + " " +
         one(db, "SELECT COUNT(*) FROM sqlite_master") + " " + one(db, "PRAGMA journal_mode");
}

TEST(SqliteOpen, MissingFileNeedsCreateAndOpensInWalMode) {
  TempDb tmp;
  EXPECT_EQ(errorOf([&] { openDatabase(tmp.path(), false); }),
            "no existe el archivo de la base de datos: " + tmp.path());
  // The refused open must leave no file behind, or a mistyped path would pass for an empty
  // database the next time.
  EXPECT_FALSE(fs::exists(tmp.path()));
  EXPECT_EQ(errorOf([] { openDatabase("", true); }), "no se indicó el archivo de la base de datos");

  {
    auto db = openDatabase(tmp.path(), true);
    EXPECT_EQ(db->dialect(), Dialect::Sqlite);
    db->exec("CREATE TABLE t(x)");
  }
  // The first connection is closed by now, so the table and the WAL mode are read back from the
  // file itself.
  auto db = openDatabase(tmp.path(), false);
  EXPECT_EQ(one(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(one(*db, "SELECT COUNT(*) FROM t"), "0");
}

// The suite may keep its file in a rollback journal; opening it, reading a snapshot and writing
// leave the mode as the file had it. Only a new file starts in WAL. (WAL is the one mode a file
// keeps; the rollback variants are settings of a connection.)
TEST(SqliteOpen, AnExistingFileKeepsItsJournalMode) {
  for (const char* mode : {"delete", "wal"}) {
    SCOPED_TRACE(mode);
    TempDb tmp;
    {
      auto db = openDatabase(tmp.path(), true);
      EXPECT_EQ(one(*db, "PRAGMA journal_mode"), "wal");
      // Works because this is the only connection: SQLite refuses to leave WAL while another one
      // has the file open.
      db->exec(std::string("PRAGMA journal_mode=") + mode);
      db->exec("CREATE TABLE t(x); INSERT INTO t VALUES (1)");
    }
    // Asking for creation must not matter when the file is already there, so both values have to
    // keep the mode.
    for (const bool create : {false, true}) {
      auto db = openDatabase(tmp.path(), create);
      db->beginRead();
      auto c = db->passThrough("SELECT SUM(x) FROM t");
      ASSERT_TRUE(c->next());
      EXPECT_EQ(c->text(0), "1");
      c.reset();
      db->rollback();
      // The values stay the same, but SQLite still runs a write transaction for it.
      db->exec("UPDATE t SET x = x");
      EXPECT_EQ(one(*db, "PRAGMA journal_mode"), mode);
    }
    EXPECT_EQ(one(*openDatabase(tmp.path(), false), "PRAGMA journal_mode"), mode);
  }
}

TEST(SqliteOpen, FileThatIsNotADatabaseIsRefused) {
  TempDb tmp;
  std::ofstream(tmp.path()) << "TIPO_NOM,CLASE_NOM\nNQ,01\n";
  // SQLite opens lazily and reads the header only when first needed, so getting this error here
  // shows that opening already reads the file.
  EXPECT_EQ(errorOf([&] { openDatabase(tmp.path(), false); }), "file is not a database");
}

TEST(SqliteQuery, ParametersOfEveryKindRoundTrip) {
  TempDb tmp;
  auto db = openDatabase(tmp.path(), true);
  db->exec("CREATE TABLE t(s TEXT, r REAL, i INTEGER, n TEXT)");
  // One value of each kind: text, real, integer and null. The quote and comma in the text would
  // break the statement if it were spliced in rather than bound.
  db->exec("INSERT INTO t VALUES (?, ?, ?, ?)",
           {std::string("Ñandú, 'x'"), 1234.5, std::int64_t{42}, nullptr});
  auto c = db->query("SELECT s, r, i, n FROM t WHERE s = ?", {std::string("Ñandú, 'x'")});
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->columnCount(), 4);
  EXPECT_EQ(c->columnName(2), "i");
  EXPECT_EQ(c->text(0), "Ñandú, 'x'");
  EXPECT_EQ(c->text(1), "1234.5");
  EXPECT_EQ(c->real(1), 1234.5);
  EXPECT_EQ(c->text(2), "42");
  EXPECT_EQ(c->real(2), 42.0);
  EXPECT_TRUE(c->isNull(3));
  EXPECT_FALSE(c->isNull(0));
  // NULL reads as an empty text and as zero, so isNull is the way to tell it from a real blank or
  // 0.
  EXPECT_EQ(c->text(3), "");
  EXPECT_EQ(c->real(3), 0.0);
  EXPECT_FALSE(c->next());
  EXPECT_FALSE(c->next());  // stays at the end instead of running the statement again
}

TEST(SqliteQuery, RealsPrintInTheirShortestRoundTripForm) {
  TempDb tmp;
  auto db = openDatabase(tmp.path(), true);
  // 100 prints without the ".0" of SQLite's own conversion, and 0.1 + 0.2 needs 17 digits because
  // fewer would read back as another double.
  const struct {
    double v;
    const char* text;
  } cases[] = {{0.1, "0.1"},     {100.0, "100"},
               {-0.25, "-0.25"}, {0.1 + 0.2, "0.30000000000000004"},
               {1e21, "1e+21"},  {123456789.07, "123456789.07"}};
  for (const auto& k : cases) {
    auto c = db->query("SELECT ?", {k.v});
    ASSERT_TRUE(c->next());
    EXPECT_EQ(c->text(0), k.text);
    EXPECT_EQ(std::stod(std::string(c->text(0))), k.v);
  }
}

TEST(SqliteQuery, TextsReadAsNumbers) {
  TempDb tmp;
  auto db = openDatabase(tmp.path(), true);
  // Blanks around the number and a leading plus are accepted, but the text must be a number as a
  // whole: "12abc" gives 0, where SQLite's CAST would give 12.
  const struct {
    const char* text;
    double v;
  } cases[] = {{"12.5", 12.5}, {" 7 ", 7}, {"+3", 3},   {"-0.01", -0.01},
               {"abc", 0},     {"", 0},    {"12abc", 0}};
  for (const auto& k : cases) {
    auto c = db->query("SELECT ?", {std::string(k.text)});
    ASSERT_TRUE(c->next());
    EXPECT_EQ(c->real(0), k.v) << k.text;
  }
}

TEST(SqliteQuery, ErrorsCarryTheDatabaseText) {
  TempDb tmp;
  auto db = openDatabase(tmp.path(), true);
  db->exec("CREATE TABLE t(x)");
  EXPECT_EQ(errorOf([&] { db->query("SELECT * FROM nada"); }), "no such table: nada");
  EXPECT_EQ(errorOf([&] { db->query("SELEC 1"); }), "near \"SELEC\": syntax error");
  // SQLite treats an unbound parameter as NULL and carries on, so the count has to be compared
  // before the statement runs.
  EXPECT_EQ(errorOf([&] { db->query("SELECT ? + ?", {1.0}); }),
            "the statement takes 2 parameters, 1 given");
  EXPECT_EQ(errorOf([&] { db->exec("INSERT INTO t VALUES (?)"); }),
            "the statement takes 1 parameters, 0 given");
  EXPECT_EQ(errorOf([&] { db->query("SELECT 1; INSERT INTO t VALUES (1)"); }),
            "una consulta lleva una sola sentencia");
  db->exec("CREATE UNIQUE INDEX tx ON t(x)");
  db->exec("INSERT INTO t VALUES (1)");
  EXPECT_EQ(errorOf([&] { db->exec("INSERT INTO t VALUES (?)", {std::int64_t{1}}); }),
            "UNIQUE constraint failed: t.x");
  // The one row is the insert that succeeded; none of the refused statements added another.
  EXPECT_EQ(one(*db, "SELECT COUNT(*) FROM t"), "1");
}

TEST(SqliteExec, ScriptRunsWholeOnlyWithoutParameters) {
  TempDb tmp;
  auto db = openDatabase(tmp.path(), true);
  db->exec("CREATE TABLE a(x); INSERT INTO a VALUES (1); INSERT INTO a VALUES (2);");
  EXPECT_EQ(one(*db, "SELECT SUM(x) FROM a"), "3");
  // The refusal must come before the first statement runs: had the INSERT gone through, the sum
  // below would be 8, and with the DELETE as well there would be nothing to add up.
  EXPECT_THROW(db->exec("INSERT INTO a VALUES (?); DELETE FROM a", {std::int64_t{5}}), DataError);
  EXPECT_EQ(one(*db, "SELECT SUM(x) FROM a"), "3");
}

// The statement cache hands a text in use to nobody else, and a cursor left half read gives
// its statement back from the start.
TEST(SqliteQuery, SameTextInNestedAndRepeatedCursors) {
  TempDb tmp;
  auto db = openDatabase(tmp.path(), true);
  db->exec("CREATE TABLE t(x)");
  for (std::int64_t i = 1; i <= 3; ++i) db->exec("INSERT INTO t VALUES (?)", {i});
  const std::string sql = "SELECT x FROM t WHERE x >= ? ORDER BY x";
  std::string pairs;
  // Outer and inner cursors use the same text with different parameters. If they shared a
  // statement, binding 1 for the inner one would disturb the outer one's walk over 2 and 3.
  auto outer = db->query(sql, {std::int64_t{2}});
  while (outer->next()) {
    auto inner = db->query(sql, {std::int64_t{1}});
    while (inner->next()) pairs += std::string(outer->text(0)) + std::string(inner->text(0)) + " ";
  }
  EXPECT_EQ(pairs, "21 22 23 31 32 33 ");
  // Each round drops its cursor after one row. The second must start at 1 again, not go on at 2.
  for (int round = 0; round < 2; ++round) {
    auto c = db->query(sql, {std::int64_t{1}});
    ASSERT_TRUE(c->next());
    EXPECT_EQ(c->text(0), "1");
  }
}

TEST(SqliteQuery, RowsStreamWithoutHoldingTheResult) {
  TempDb tmp;
  auto db = openDatabase(tmp.path(), true);
  // 100k rows of 1000 characters: about 100 MB if anything held them.
  auto c = db->query(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
      "SELECT i, hex(zeroblob(500)) FROM n",
      {std::int64_t{100000}});
  // Measured after the query is prepared and before the first row, so only what reading the rows
  // adds is counted.
  const auto before = mallinfo2().uordblks;
  std::size_t maxGrowth = 0;
  std::int64_t rows = 0;
  double sum = 0;
  while (c->next()) {
    ++rows;
    sum += c->real(0);
    EXPECT_EQ(c->text(1).size(), 1000u);
    // At the first sample, rows kept in memory would already take some 10 MB, well over the 4 MiB
    // allowed below.
    if (rows % 10000 == 0) {
      const auto now = mallinfo2().uordblks;
      // The sizes are unsigned: a heap smaller than at the start must count as no growth, not wrap
      // round to a huge number.
      maxGrowth = std::max(maxGrowth, now > before ? now - before : 0);
    }
  }
  EXPECT_EQ(rows, 100000);
  // The sum, 5000050000, and its partial sums are whole numbers far below 2^53, so exact
  // comparison of doubles holds.
  EXPECT_EQ(sum, 100000.0 * 100001.0 / 2);
  EXPECT_LT(maxGrowth, 4u << 20);
}

TEST(SqliteTransaction, RollbackUndoesCommitKeeps) {
  TempDb tmp;
  auto db = openDatabase(tmp.path(), true);
  db->exec("CREATE TABLE t(x)");
  db->begin();
  db->exec("INSERT INTO t VALUES (1)");
  db->rollback();
  db->rollback();  // nothing open: no error
  EXPECT_EQ(one(*db, "SELECT COUNT(*) FROM t"), "0");
  db->begin();
  db->exec("INSERT INTO t VALUES (1)");
  db->commit();
  // A connection sees its own uncommitted rows, so a second one is needed to show that the commit
  // reached the file.
  auto other = openDatabase(tmp.path(), false);
  EXPECT_EQ(one(*other, "SELECT COUNT(*) FROM t"), "1");
  // Unlike rollback, a commit with nothing open is an error.
  EXPECT_THROW(db->commit(), DataError);
}

// A report reads one snapshot while another session keeps posting.
TEST(SqliteTransaction, ReadsInsideATransactionSeeOneSnapshot) {
  TempDb tmp;
  auto db = openDatabase(tmp.path(), true);
  db->exec("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3)");
  auto writer = openDatabase(tmp.path(), false);

  db->begin();
  EXPECT_EQ(one(*db, "SELECT SUM(x) FROM t"), "6");
  auto pending = db->passThrough("SELECT x FROM t ORDER BY x");
  ASSERT_TRUE(pending->next());
  // This succeeds only if begin() has not taken the write lock, since SQLite allows one writer at
  // a time even in WAL mode.
  writer->exec("INSERT INTO t VALUES (10)");
  EXPECT_EQ(one(*db, "SELECT SUM(x) FROM t"), "6");
  auto c = db->passThrough("SELECT SUM(x) FROM t");
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->text(0), "6");
  c.reset();
  db->commit();  // with a pass-through cursor still open
  int rest = 0;
  while (pending->next()) ++rest;
  // Three rows less the one read before the insert: the cursor outlives the commit and still does
  // not show the 10.
  EXPECT_EQ(rest, 2);

  EXPECT_EQ(one(*db, "SELECT SUM(x) FROM t"), "16");
  c = db->passThrough("SELECT SUM(x) FROM t");
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->text(0), "16");
}

// A read snapshot serves every read, our own and the pass-through's, until it ends; no other
// transaction opens inside it.
TEST(SqliteTransaction, AReadSnapshotServesEveryReadUntilItEnds) {
  TempDb tmp;
  auto db = openDatabase(tmp.path(), true);
  db->exec("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3)");
  auto writer = openDatabase(tmp.path(), false);
  db->beginRead();
  EXPECT_TRUE(db->inTransaction());
  // No read comes between beginRead and this insert, so the sums of 6 below show that beginRead
  // itself fixes the view, without waiting for a first query.
  writer->exec("INSERT INTO t VALUES (10)");
  EXPECT_EQ(one(*db, "SELECT SUM(x) FROM t"), "6");
  auto c = db->passThrough("SELECT SUM(x) FROM t");
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->text(0), "6");
  c.reset();
  // A read snapshot counts as an open transaction, so either kind of begin is refused until commit
  // or rollback ends it.
  EXPECT_EQ(errorOf([&] { db->begin(); }), "ya hay una transacción abierta");
  EXPECT_EQ(errorOf([&] { db->beginRead(); }), "ya hay una transacción abierta");
  db->commit();
  EXPECT_FALSE(db->inTransaction());
  EXPECT_EQ(one(*db, "SELECT SUM(x) FROM t"), "16");
}

// A session that has not written reads on the reports' connection; a cursor of those reads
// left part way does not hold back the snapshot begun after it: the snapshot, our reads in it
// and a read sent ahead see what was committed before it began, and the old cursor its rows.
TEST(SqliteTransaction, ASnapshotBegunBesideAnOpenCursorSeesTheLatestCommit) {
  TempDb tmp;
  {
    // The table is made on a connection of its own, closed at once, so that the session under test
    // has written nothing.
    auto made = openDatabase(tmp.path(), true);
    made->exec("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3)");
  }
  auto db = openDatabase(tmp.path(), false);
  auto writer = openDatabase(tmp.path(), false);
  auto open = db->query("SELECT x FROM t ORDER BY x");
  // Stopping after one row keeps the cursor's read open on the state before the insert. In SQLite
  // a new read on that same connection would share the old view and give 6 instead of 16.
  ASSERT_TRUE(open->next());
  writer->exec("INSERT INTO t VALUES (10)");
  db->beginRead();
  EXPECT_EQ(one(*db, "SELECT SUM(x) FROM t"), "16");
  auto ahead = db->queryAhead("SELECT SUM(x) FROM t");
  auto c = ahead->take();
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->text(0), "16");
  c.reset();
  int rest = 0;
  while (open->next()) ++rest;
  // The old cursor goes on with 2 and 3 and never meets the 10.
  EXPECT_EQ(rest, 2);
  db->commit();
}

// The reports' connection maps the file and has the read cache; the authorizer that refuses
// every pragma to the statements the reports send must not refuse ours.
TEST(SqliteTransaction, TheReadSnapshotMapsTheFile) {
  TempDb tmp;
  auto db = openDatabase(tmp.path(), true);
  db->exec("CREATE TABLE t(x); INSERT INTO t VALUES (1)");
  // This session has just written, so its plain reads use its own connection, which maps nothing.
  // The change to the values below shows that the snapshot reads on the other one.
  EXPECT_EQ(one(*db, "PRAGMA mmap_size"), "0");
  db->beginRead();
  EXPECT_EQ(one(*db, "PRAGMA mmap_size"), "2147418112");
  // A negative cache_size counts KiB instead of pages, so this is 8 MiB.
  EXPECT_EQ(one(*db, "PRAGMA cache_size"), "-8192");
  db->commit();
  EXPECT_EQ(errorOf([&] { db->passThrough("PRAGMA mmap_size"); }), "not authorized");
}

TEST(SqlitePassThrough, RunsOneSelectAndStreamsIt) {
  TempDb tmp;
  auto db = openDatabase(tmp.path(), true);
  db->exec("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3)");
  // A semicolon followed only by blanks and a comment does not count as a second statement.
  auto c = db->passThrough(
      "WITH RECURSIVE d(v) AS (SELECT x FROM t) SELECT v, upper('á') FROM d ORDER BY v DESC ;\n"
      "  -- fin\n");
  std::string got;
  while (c->next()) got += std::string(c->text(0)) + " ";
  EXPECT_EQ(got, "3 2 1 ");
  EXPECT_EQ(errorOf([&] { db->passThrough("SELECT nada FROM t"); }), "no such column: nada");
}

TEST(SqlitePassThrough, RefusesEverythingButOneSelectAndChangesNothing) {
  TempDb tmp;
  const std::string attached = tmp.path() + ".attached";
  auto db = openDatabase(tmp.path(), true);
  db->exec("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3)");
  const std::string before = state(*db);

  const std::string refused[] = {
      "INSERT INTO t VALUES (9)",
      "REPLACE INTO t VALUES (9)",
      "UPDATE t SET x = 0",
      "DELETE FROM t",
      "WITH d AS (SELECT 1) DELETE FROM t",
      "DROP TABLE t",
      "CREATE TABLE u(y)",
      "CREATE TEMP TABLE u(y)",
      "ATTACH DATABASE '" + attached + "' AS a",
      "PRAGMA writable_schema = ON",
      "PRAGMA journal_mode = DELETE",
      "PRAGMA table_info(t)",
      "BEGIN",
      "VACUUM",
      "SELECT 1; DELETE FROM t",
      "SELECT 1;; SELECT 2",
      "SELECT load_extension('" + attached + "')",
      "",
      "  ;  ",
  };
  for (const auto& sql : refused) {
    // A refusal may come when the text is sent or only while rows are read, so the cursor is
    // drained inside the check.
    EXPECT_THROW(
        {
          auto c = db->passThrough(sql);
          while (c->next()) {
          }
        },
        DataError)
        << sql;
  }
  EXPECT_EQ(state(*db), before);
  EXPECT_FALSE(fs::exists(attached));

  // Refusals the database makes itself keep its own words for the report to show.
  EXPECT_EQ(errorOf([&] { db->passThrough("DELETE FROM t"); }), "not authorized");
  // Here the words are the program's own, since the second statement is refused for being there,
  // whatever it does.
  EXPECT_EQ(errorOf([&] { db->passThrough("SELECT 1; DELETE FROM t"); }),
            "solo se puede enviar una sentencia, y el texto tiene más");
}

TEST(SqliteSession, UserIsTheOperatingSystemLogin) {
  TempDb tmp;
  auto db = openDatabase(tmp.path(), true);
  // The effective user of the process is the reference, not an environment variable, which anyone
  // could set differently.
  const passwd* pw = getpwuid(geteuid());
  // getpwuid gives null for a user number without an account entry, so the test must stop before
  // reading the name.
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(db->sessionUser(), pw->pw_name);
  EXPECT_NE(db->describe().find(tmp.path()), std::string::npos);
}

}  // namespace
}  // namespace kapor::data
