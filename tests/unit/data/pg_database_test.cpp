// The PostgreSQL backend against a live server named by KAPOR_TEST_PG (a connection string,
// as printed by scripts/pg-test-cluster). Each run works in a schema of its own.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "data/database.hpp"
#include "data/postgres/postgres_database.hpp"
#include "data/record.hpp"
#include "data/schema.hpp"

namespace kapor::data {
namespace {

std::string testConninfo() {
  const char* v = std::getenv("KAPOR_TEST_PG");
  return v ? v : "";
}

// KAPOR_TEST_PG with some options replaced, as a key=value string.
std::string withOptions(const std::map<std::string, std::string>& over) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(testConninfo().c_str(), &err);
  if (!opts) {
    PQfreemem(err);
    return testConninfo();
  }
  std::map<std::string, std::string> all;
  for (PQconninfoOption* o = opts; o->keyword; ++o)
    if (o->val && *o->val) all[o->keyword] = o->val;
  PQconninfoFree(opts);
  for (const auto& [k, v] : over) all[k] = v;
  std::string out;
  for (const auto& [k, v] : all) {
    std::string q;
    for (char c : v) q += (c == '\'' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    out += k + "='" + q + "' ";
  }
  return out;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class PgDatabase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testConninfo().empty()) return;
    std::mt19937_64 rnd(std::random_device{}());
    schema_ = "kapor_t" + std::to_string(getpid()) + "_" + std::to_string(rnd() % 1000000);
    PostgresDatabase admin(testConninfo());
    admin.exec("CREATE SCHEMA " + schema_);
    admin.exec("SET search_path TO " + schema_);
    createSchema(admin);
  }

  static void TearDownTestSuite() {
    if (schema_.empty()) return;
    PostgresDatabase admin(testConninfo());
    admin.exec("DROP SCHEMA " + schema_ + " CASCADE");
  }

  void SetUp() override {
    if (testConninfo().empty()) GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
    db_ = open();
    db_->exec("DELETE FROM MCN; DELETE FROM CCO");
  }

  static std::unique_ptr<PostgresDatabase> open() {
    auto db = std::make_unique<PostgresDatabase>(testConninfo());
    db->exec("SET search_path TO " + schema_);
    return db;
  }

  // `n` postings: VALOR is 0.01 * i, so their total is known exactly.
  void addPostings(Database& db, int n, int from = 1, const std::string& ccosto = "CC1") {
    db.exec(
        "INSERT INTO MCN (ANO, MES, COMPROBANTE, CCOSTO, TIPO, VALOR) "
        "SELECT '2024', '3', 'N' || lpad((g % 7)::text, 5, '0'), ?, "
        "CASE WHEN g % 2 = 0 THEN 'DB' ELSE 'CR' END, g * 0.01 "
        "FROM generate_series(?::int, ?::int) AS g",
        {ccosto, std::int64_t{from}, std::int64_t{from + n - 1}});
  }

  long long count(Database& db, const std::string& table) {
    auto c = db.query("SELECT count(*) FROM " + table);
    EXPECT_TRUE(c->next());
    return std::stoll(std::string(c->text(0)));
  }

  static inline std::string schema_;
  std::unique_ptr<PostgresDatabase> db_;
};

TEST_F(PgDatabase, FailedConnectionsNameWhatFailedOnOneLine) {
  struct Case {
    const char* what;
    std::string conninfo;
    std::string named;
  };
  const Case cases[] = {
      {"wrong host", withOptions({{"host", "/nonexistent/kapor-socket"}}),
       "host /nonexistent/kapor-socket"},
      {"wrong database", withOptions({{"dbname", "kapor_no_such_db"}}),
       "database \"kapor_no_such_db\""},
  };
  for (const Case& c : cases) {
    try {
      PostgresDatabase db(c.conninfo);
      ADD_FAILURE() << c.what << ": connected";
    } catch (const DataError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find("cannot connect to PostgreSQL"), std::string::npos) << m;
      EXPECT_NE(m.find(c.named), std::string::npos) << c.what << ": " << m;
      EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    }
  }
}

TEST_F(PgDatabase, PasswordComesOnlyFromLibpqSourcesAndNeverIntoMessages) {
  // A password in the text is refused before anything is sent, and not echoed.
  try {
    PostgresDatabase db(withOptions({{"password", "Sekret-In-Text"}}));
    ADD_FAILURE() << "accepted a password in the connection string";
  } catch (const DataError& e) {
    EXPECT_EQ(std::string(e.what()).find("Sekret-In-Text"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(".pgpass"), std::string::npos) << e.what();
  }
  EXPECT_THROW(PostgresDatabase("postgresql://someone:Sekret@localhost/db"), DataError);

  // A role that must give a password: the test cluster asks one of members of this group.
  {
    auto c = db_->query("SELECT 1 FROM pg_roles WHERE rolname = 'kapor_pwd_users'");
    if (!c->next()) GTEST_SKIP() << "the server has no role kapor_pwd_users (not the test cluster)";
  }
  const std::string role = "kapor_pw_" + std::to_string(getpid());
  const std::string right = "Right-" + std::to_string(getpid()) + "-pass";
  db_->exec("DROP ROLE IF EXISTS " + role);
  db_->exec("CREATE ROLE " + role + " LOGIN PASSWORD '" + right + "' IN ROLE kapor_pwd_users");
  const std::string asRole = withOptions({{"user", role}});

  // The right one from a password file connects, and the session user is that role.
  const auto passfile = std::filesystem::temp_directory_path() / (role + ".pgpass");
  std::ofstream(passfile) << "*:*:*:" << role << ":" << right << "\n";
  std::filesystem::permissions(passfile, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write);
  {
    ScopedEnv file("PGPASSFILE", passfile.c_str());
    ScopedEnv pass("PGPASSWORD", nullptr);
    PostgresDatabase db(asRole);
    EXPECT_EQ(db.sessionUser(), role);
    EXPECT_EQ(db.describe().find(right), std::string::npos);
  }
  std::filesystem::remove(passfile);

  // A wrong one from the environment fails, naming the user and not the password.
  {
    ScopedEnv pass("PGPASSWORD", "Wrong-Pass-4711");
    try {
      PostgresDatabase db(asRole);
      ADD_FAILURE() << "connected with a wrong password";
    } catch (const DataError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find("user \"" + role + "\""), std::string::npos) << m;
      EXPECT_NE(m.find("password"), std::string::npos) << m;
      EXPECT_EQ(m.find("Wrong-Pass-4711"), std::string::npos) << m;
    }
  }
  db_->exec("DROP ROLE " + role);
}

// A database made by an earlier version gets the indexes it lacks, and an index whose
// columns changed is made again, with the columns it carries.
TEST_F(PgDatabase, CreateSchemaBringsTheIndexesOfAnOlderDatabaseUpToDate) {
  db_->exec("DROP INDEX MCN_CMP_CCO; CREATE INDEX MCN_CMP_CCO ON MCN (ANO, MES, COMPROBANTE)");
  db_->exec("DROP INDEX MCN_TIPO");
  createSchema(*db_);
  auto def = [&](const std::string& name) {
    auto c = db_->query(
        "SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() AND indexname = ?",
        {kapor::lower(name)});
    return c->next() ? std::string(c->text(0)) : std::string("(missing)");
  };
  EXPECT_NE(def("MCN_CMP_CCO")
                .find("(ano, mes, comprobante, ccosto, cod_contable, nit, id) "
                      "INCLUDE (tipo, valor)"),
            std::string::npos)
      << def("MCN_CMP_CCO");
  EXPECT_NE(def("MCN_TIPO").find("(ano, mes, tipo, comprobante, cod_contable, nit, id)"),
            std::string::npos)
      << def("MCN_TIPO");
}

TEST_F(PgDatabase, DescribesTheConnectionAndItsUser) {
  const std::string d = db_->describe();
  EXPECT_NE(d.find("PostgreSQL database"), std::string::npos) << d;
  auto c = db_->query("SELECT current_user");
  ASSERT_TRUE(c->next());
  EXPECT_EQ(db_->sessionUser(), std::string(c->text(0)));
  EXPECT_NE(d.find("user \"" + db_->sessionUser() + "\""), std::string::npos) << d;
  EXPECT_EQ(db_->dialect(), Dialect::Postgres);
}

TEST_F(PgDatabase, QueriesBindParametersAndGiveNumbersAsTheServerPrintsThem) {
  Record r(table("MCN"));
  r.setText("COMPROBANTE", "N00001");
  r.setText("CCOSTO", "it's ?");
  r.setReal("VALOR", 1234.5);
  r.setText("TIPO", "DB");
  insertRecord(*db_, r);
  r.setText("CCOSTO", "B");
  r.setReal("VALOR", -0.1);
  insertRecord(*db_, r);

  auto c = db_->query(
      "SELECT CCOSTO, VALOR, NULL AS NADA, '?' AS MARCA FROM MCN WHERE COMPROBANTE = ? AND "
      "VALOR > ? ORDER BY VALOR",
      {std::string("N00001"), -1.0});
  ASSERT_EQ(c->columnCount(), 4);
  EXPECT_EQ(c->columnName(1), "valor");
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->text(0), "B");
  EXPECT_EQ(c->text(1), "-0.10");
  EXPECT_DOUBLE_EQ(c->real(1), -0.1);
  EXPECT_TRUE(c->isNull(2));
  EXPECT_EQ(c->real(2), 0.0);
  EXPECT_EQ(c->text(3), "?");
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->text(0), "it's ?");
  EXPECT_EQ(c->text(1), "1234.50");
  EXPECT_DOUBLE_EQ(c->real(1), 1234.5);
  EXPECT_FALSE(c->next());
  EXPECT_FALSE(c->next());

  EXPECT_THROW(db_->query("SELECT ? , ?", {std::string("one")}), DataError);
  EXPECT_THROW(db_->exec("UPDATE MCN SET CCOSTO = ?", {std::string("a\0b", 3)}), DataError);
  try {
    db_->query("SELECT NO_SUCH_FIELD FROM MCN");
    ADD_FAILURE() << "a rejected statement gave a cursor";
  } catch (const DataError& e) {
    EXPECT_NE(std::string(e.what()).find("no_such_field"), std::string::npos) << e.what();
  }
  // The connection is still good after the error.
  EXPECT_EQ(count(*db_, "MCN"), 2);

  // More distinct texts than a connection keeps prepared, each used again later.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 150; ++i) {
      auto q = db_->query("SELECT ? || '-" + std::to_string(i) + "'", {std::int64_t{round}});
      ASSERT_TRUE(q->next());
      EXPECT_EQ(q->text(0), std::to_string(round) + "-" + std::to_string(i));
    }
  }
}

TEST_F(PgDatabase, KeyedFetchFindsTheRowOrClearsTheRecord) {
  Record cco(table("CCO"));
  for (const auto& [code, desc] : {std::pair{"100", "Administracion"}, {"200", "Ventas"}}) {
    cco.clear();
    cco.setText("CCOSTO", code);
    cco.setText("DESCRIPCION", desc);
    insertRecord(*db_, cco);
  }
  Record r(table("CCO"));
  ASSERT_TRUE(fetchByKey(*db_, r, {"200  "}));
  EXPECT_EQ(r.text("DESCRIPCION"), "Ventas");
  EXPECT_FALSE(fetchByKey(*db_, r, {"300"}));
  EXPECT_EQ(r.text("DESCRIPCION"), "");
  // Text columns compare byte-wise: a case variant is another key.
  EXPECT_FALSE(fetchByKey(*db_, r, {"10O"}));
}

// 200,000 rows made by the server, each about 80 bytes.
constexpr const char* kBigResult =
    "SELECT g AS ID, md5(g::text) AS CLAVE, (g * 0.01)::numeric(18,2) AS VALOR, "
    "md5((-g)::text) AS OTRA FROM generate_series(1, 200000) AS g";

// The two ways rows arrive: one result per row (query), batches from a server-side cursor
// (stream). Every streaming test holds for both.
struct Reader {
  const char* name;
  std::unique_ptr<Cursor> (*read)(Database&, const std::string&, const std::vector<Param>&);
};
const Reader kReaders[] = {
    {"query", [](Database& db, const std::string& sql, const std::vector<Param>& p) {
       return db.query(sql, p);
     }},
    {"stream", [](Database& db, const std::string& sql, const std::vector<Param>& p) {
       return db.stream(sql, p);
     }},
};

TEST_F(PgDatabase, StreamsAResultWithBoundedMemory) {
  for (const Reader& r : kReaders) {
    SCOPED_TRACE(r.name);
    const std::size_t before = mallinfo2().uordblks;
    std::size_t peak = before;
    auto c = r.read(*db_, kBigResult, {});
    long long rows = 0;
    long long cents = 0;
    while (c->next()) {
      ++rows;
      cents += std::llround(c->real(2) * 100);
      if (rows % 1000 == 0) peak = std::max(peak, mallinfo2().uordblks);
    }
    EXPECT_EQ(rows, 200000);
    EXPECT_EQ(cents, 200000LL * 200001 / 2);
    // The whole result would take over 20 MB in libpq.
    EXPECT_LT(peak - before, 2u << 20) << "heap grew by " << (peak - before) << " bytes";
  }
}

// Batches hand over every row once, in order, whatever the batch boundaries; a cursor of
// its own commits when it ends, so the next transaction sees what others wrote meanwhile.
TEST_F(PgDatabase, StreamedBatchesGiveEveryRowInOrder) {
  for (const int n : {0, 1, 99, 100, 101, 2100, 2101, 4100, 5000}) {
    SCOPED_TRACE(n);
    auto c = db_->stream("SELECT g, 'r' || g FROM generate_series(1, ?::int) AS g ORDER BY g",
                         {std::int64_t{n}});
    EXPECT_EQ(c->columnCount(), 2);
    int expected = 1;
    while (c->next()) {
      ASSERT_EQ(c->text(0), std::to_string(expected));
      ASSERT_EQ(c->text(1), "r" + std::to_string(expected));
      ++expected;
    }
    EXPECT_EQ(expected - 1, n);
    EXPECT_FALSE(c->next());
  }
  auto c = db_->stream("SELECT g FROM generate_series(1, 3) AS g");
  ASSERT_TRUE(c->next());
  c.reset();
  addPostings(*open(), 2);
  db_->beginSnapshot();
  EXPECT_EQ(count(*db_, "MCN"), 2);
  db_->commit();
  // A statement that is not a read takes the ordinary path.
  EXPECT_NO_THROW(db_->stream("SHOW search_path")->next());
}

TEST_F(PgDatabase, StreamedStatementTheServerRejectsGivesItsText) {
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "inside a transaction" : "outside a transaction");
    if (inTransaction) db_->begin();
    try {
      db_->stream("SELECT NOSUCHCOLUMN FROM MCN");
      ADD_FAILURE() << "the statement was taken";
    } catch (const DataError& e) {
      EXPECT_NE(std::string(e.what()).find("nosuchcolumn"), std::string::npos) << e.what();
    }
    if (inTransaction) db_->rollback();
    EXPECT_EQ(count(*db_, "MCN"), 0);
  }
}

TEST_F(PgDatabase, CursorLeftEarlyLeavesTheConnectionUsable) {
  addPostings(*db_, 3);
  int zz = 0;
  for (const Reader& r : kReaders) {
    for (const bool inTransaction : {false, true}) {
      SCOPED_TRACE(std::string(r.name) +
                   (inTransaction ? " inside a transaction" : " outside a transaction"));
      if (inTransaction) db_->begin();
      for (const int rows : {10, 150}) {  // inside the first batch of a stream, and past it
        auto c = r.read(*db_, kBigResult, {});
        for (int i = 0; i < rows; ++i) ASSERT_TRUE(c->next());
      }
      if (inTransaction) {
        // The transaction survived: its own write is still seen and commits.
        db_->exec("UPDATE MCN SET CCOSTO = 'ZZ' WHERE ID = (SELECT min(ID) FROM MCN WHERE "
                  "CCOSTO <> 'ZZ')");
        EXPECT_EQ(count(*db_, "MCN WHERE CCOSTO = 'ZZ'"), ++zz);
        db_->commit();
      }
      EXPECT_EQ(count(*db_, "MCN"), 3);
    }
  }
  EXPECT_EQ(count(*open(), "MCN WHERE CCOSTO = 'ZZ'"), 2);
}

// A result cut short must never look like its end.
TEST_F(PgDatabase, AStreamThatFailsPartWayRaisesAnError) {
  for (const Reader& r : kReaders) {
    for (const bool inTransaction : {false, true}) {
      SCOPED_TRACE(std::string(r.name) +
                   (inTransaction ? " inside a transaction" : " outside a transaction"));
      if (inTransaction) db_->beginSnapshot();
      {
        // Past the first batch of a stream.
        auto c = r.read(*db_, "SELECT 1 / (g - 3000) FROM generate_series(1, 4000) AS g", {});
        int rows = 0;
        EXPECT_THROW(
            {
              while (c->next()) ++rows;
            },
            DataError);
        EXPECT_LT(rows, 3000);
        EXPECT_FALSE(c->next());
      }
      if (inTransaction) db_->rollback();
      EXPECT_EQ(count(*db_, "MCN"), 0);
    }
  }

  // The server drops the connection mid-stream; the next statement gets a new connection.
  for (const Reader& r : kReaders) {
    SCOPED_TRACE(r.name);
    std::string pid;
    {
      auto p = db_->query("SELECT pg_backend_pid()");
      ASSERT_TRUE(p->next());
      pid = std::string(p->text(0));
    }
    auto c = r.read(*db_, kBigResult, {});
    ASSERT_TRUE(c->next());
    open()->exec("SELECT pg_terminate_backend(?::int)", {pid});
    try {
      while (c->next()) {
      }
      ADD_FAILURE() << "a dropped connection ended the rows quietly";
    } catch (const DataError& e) {
      EXPECT_NE(std::string(e.what()).find("terminat"), std::string::npos) << e.what();
    }
    c.reset();
    EXPECT_EQ(count(*db_, "MCN"), 0);
  }
}

TEST_F(PgDatabase, NestedQueriesRunWhileACursorStreams) {
  Record cco(table("CCO"));
  for (const char* code : {"CC1", "CC2"}) {
    cco.clear();
    cco.setText("CCOSTO", code);
    cco.setText("DESCRIPCION", std::string("Centro ") + code);
    insertRecord(*db_, cco);
  }
  addPostings(*db_, 300, 1, "CC1");
  addPostings(*db_, 200, 301, "CC2");
  for (const bool inSnapshot : {false, true}) {
    SCOPED_TRACE(inSnapshot ? "inside a snapshot" : "outside a transaction");
    if (inSnapshot) db_->beginSnapshot();
    std::map<std::string, int> seen;
    auto lines = db_->stream("SELECT " + selectList(table("MCN")) + " FROM MCN ORDER BY ID");
    Record mcn(table("MCN"));
    while (lines->next()) {
      loadRecord(*lines, mcn);
      // The lookup needs the session's search_path on whichever connection it runs.
      Record r(table("CCO"));
      ASSERT_TRUE(fetchByKey(*db_, r, {mcn.text("CCOSTO")}));
      ++seen[r.text("DESCRIPCION")];
    }
    EXPECT_EQ(seen, (std::map<std::string, int>{{"Centro CC1", 300}, {"Centro CC2", 200}}));
    if (inSnapshot) db_->commit();
  }
}

// Inside a snapshot a statement may run on the streaming connection between two batches;
// whichever of the two is read next, each gives all its rows in order, and either one left
// early leaves the other whole.
TEST_F(PgDatabase, StatementsBetweenTheBatchesOfAStreamKeepBothWhole) {
  const std::string series = "SELECT g FROM generate_series(1, ?::int) AS g ORDER BY g";
  // `innerLeftAt`: the inner statement is dropped after that many rows; `outerLeftAt`: the
  // stream is dropped after that many, while the inner one is still being read.
  struct Case {
    int innerLeftAt, outerLeftAt;
  };
  for (const Case k : {Case{0, 0}, Case{10, 0}, Case{0, 300}}) {
    SCOPED_TRACE(testing::Message() << k.innerLeftAt << " " << k.outerLeftAt);
    db_->beginSnapshot();
    {
      auto outer = db_->stream(series, {std::int64_t{5000}});
      // Keeps the snapshot's other connection busy, so that the statements below have the
      // stream's connection or a new one.
      auto held = db_->stream(series, {std::int64_t{10}});
      ASSERT_TRUE(held->next());
      std::unique_ptr<Cursor> inner;
      int outerAt = 0;
      int innerAt = 0;
      while (outer->next()) {
        ASSERT_EQ(outer->text(0), std::to_string(++outerAt));
        // Opened mid-batch, read in turns with the stream past the batches it holds.
        if (outerAt == 150) inner = db_->stream(series, {std::int64_t{5000}});
        if (outerAt == 3000) {
          auto once = db_->query("SELECT count(*) FROM generate_series(1, 7)");
          ASSERT_TRUE(once->next());
          EXPECT_EQ(once->text(0), "7");
        }
        if (inner && inner->next()) {
          ASSERT_EQ(inner->text(0), std::to_string(++innerAt));
        }
        if (innerAt == k.innerLeftAt) inner.reset();
        if (outerAt == k.outerLeftAt) break;
      }
      outer.reset();
      EXPECT_EQ(outerAt, k.outerLeftAt ? k.outerLeftAt : 5000);
      while (inner && inner->next()) ASSERT_EQ(inner->text(0), std::to_string(++innerAt));
      EXPECT_EQ(innerAt, k.innerLeftAt ? k.innerLeftAt : 5000);
    }
    db_->commit();
  }
  EXPECT_EQ(count(*db_, "MCN"), 0);
}

TEST_F(PgDatabase, PassThroughReadsButNeverWrites) {
  addPostings(*db_, 10);
  const std::vector<std::string> refused = {
      "INSERT INTO MCN (CCOSTO) VALUES ('X')",
      "UPDATE MCN SET VALOR = 0",
      "DELETE FROM MCN",
      "DROP TABLE MCN",
      "WITH d AS (DELETE FROM MCN RETURNING ID) SELECT count(*) FROM d",
      "SELECT * INTO MCN_COPIA FROM MCN",
      "SELECT ID FROM MCN FOR UPDATE",
      "SELECT 1; DELETE FROM MCN",
      "SELECT 1;DROP TABLE MCN;",
      "COMMIT",
      "SET TRANSACTION READ WRITE",
      "SELECT nextval(pg_get_serial_sequence('mcn', 'id'))",
  };
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "inside a transaction" : "outside a transaction");
    if (inTransaction) db_->begin();
    for (const auto& sql : refused) {
      try {
        auto c = db_->passThrough(sql);
        while (c->next()) {
        }
        ADD_FAILURE() << "ran: " << sql;
      } catch (const DataError& e) {
        // Past our own check, the server's read-only transaction refuses it.
        if (sql.starts_with("WITH")) {
          EXPECT_NE(std::string(e.what()).find("read-only transaction"), std::string::npos)
              << e.what();
        }
      }
    }
    if (inTransaction) {
      // The open transaction goes on and may still write.
      db_->exec("UPDATE MCN SET CCOSTO = 'T' WHERE ID = (SELECT min(ID) FROM MCN)");
      db_->commit();
    }
  }
  auto other = open();
  EXPECT_EQ(count(*other, "MCN"), 10);
  EXPECT_EQ(count(*other, "MCN WHERE VALOR = 0"), 0);
  EXPECT_EQ(count(*other, "MCN WHERE CCOSTO = 'T'"), 1);
  EXPECT_EQ(count(*other, "pg_tables WHERE tablename = 'mcn_copia'"), 0);

  // A statement the server rejects carries the server's text.
  try {
    db_->passThrough("SELECT FROM WHERE");
    ADD_FAILURE() << "a syntax error gave a cursor";
  } catch (const DataError& e) {
    EXPECT_NE(std::string(e.what()).find("syntax error"), std::string::npos) << e.what();
  }

  // A SELECT streams like any query.
  auto c = db_->passThrough(
      "SELECT MCN.CCOSTO, sum(MCN.VALOR) FROM MCN WHERE MCN.TIPO = 'DB' GROUP BY MCN.CCOSTO;");
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->text(0), "CC1");
  EXPECT_EQ(c->text(1), "0.30");
  EXPECT_FALSE(c->next());
}

// A report reads its lines and then its totals while another session posts: inside a snapshot
// both agree, wherever the totals are read from.
TEST_F(PgDatabase, SnapshotTotalsMatchTheLinesWhileAnotherSessionInserts) {
  addPostings(*db_, 1000);
  auto writer = open();

  db_->beginSnapshot();
  long long lineCents = 0;
  long long nestedCents = -1;
  {
    auto lines = db_->stream("SELECT VALOR FROM MCN ORDER BY ID");
    for (int i = 0; lines->next(); ++i) {
      lineCents += std::llround(lines->real(0) * 100);
      if (i == 500) {
        addPostings(*writer, 1000, 1001);  // committed by the other session mid-report
        // Read while the lines are still streaming, so on another connection.
        auto t = db_->query("SELECT sum(VALOR) FROM MCN");
        ASSERT_TRUE(t->next());
        nestedCents = std::llround(t->real(0) * 100);
      }
    }
  }
  auto total = db_->query("SELECT sum(VALOR), count(*) FROM MCN");
  ASSERT_TRUE(total->next());
  const long long totalCents = std::llround(total->real(0) * 100);
  total.reset();
  auto passed = db_->passThrough("SELECT sum(MCN.VALOR) FROM MCN");
  ASSERT_TRUE(passed->next());
  const long long passedCents = std::llround(passed->real(0) * 100);
  passed.reset();
  db_->commit();

  EXPECT_EQ(lineCents, 1000LL * 1001 / 2);
  EXPECT_EQ(totalCents, lineCents);
  EXPECT_EQ(nestedCents, lineCents);
  EXPECT_EQ(passedCents, lineCents);
  // Outside the snapshot the other session's postings are there.
  EXPECT_EQ(count(*db_, "MCN"), 2000);
}

TEST_F(PgDatabase, TransactionsReportWhatTheServerDid) {
  db_->begin();
  EXPECT_THROW(db_->begin(), DataError);
  addPostings(*db_, 3);
  EXPECT_THROW(db_->exec("INSERT INTO NO_SUCH_TABLE VALUES (1)"), DataError);
  // The server rolls the transaction back: a commit must not look like success.
  EXPECT_THROW(db_->commit(), DataError);
  EXPECT_EQ(count(*db_, "MCN"), 0);

  db_->begin();
  addPostings(*db_, 3);
  db_->rollback();
  db_->rollback();  // none open: nothing happens
  EXPECT_EQ(count(*db_, "MCN"), 0);
  EXPECT_THROW(db_->commit(), DataError);

  // A transaction the caller opens with its own BEGIN is followed too.
  db_->exec("BEGIN");
  addPostings(*db_, 3);
  EXPECT_EQ(count(*open(), "MCN"), 0);
  db_->exec("COMMIT");
  EXPECT_EQ(count(*open(), "MCN"), 3);
}

}  // namespace
}  // namespace kapor::data
