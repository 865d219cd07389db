/*
 * Runs schema creation, records, keyed fetches and table reads against a real SQLite file. The
 * fixture gives each test a new database with three small tables whose definitions it also holds.
 * Values go into a Record by field name, insertRecord writes them, and they come back through
 * fetchByKey or through a cursor and loadRecord. The field widths and keys in those definitions
 * decide how values are cut and matched, so many expected strings depend on them. The schema tests
 * work on the application's own tables instead, made beside the fixture's by createSchema.
 */
#include "data/database.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "data/schema.hpp"
#include "data/traced_database.hpp"

namespace kapor::data {
namespace {

namespace fs = std::filesystem;

// The table definitions are initialised with the fixture object, so they are complete before SetUp
// turns them into CREATE statements.
class DatabaseHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart, and n keeps apart the tests
    // of one process.
    static int n = 0;
    path_ = (fs::temp_directory_path() / ("kapor_database_test_" + std::to_string(getpid()) + "_" +
                                          std::to_string(n++) + ".db"))
                .string();
    // A file left behind under the same name would bring its old rows into this test.
    cleanup();
    db_ = openDatabase(path_, true);
    for (const TableDef* t : {&centres_, &periods_, &postings_})
      for (const auto& s : ddl(*t, Dialect::Sqlite)) db_->exec(s);
  }
  void TearDown() override {
    // The database goes first so that its files are not removed under an open connection. db_ may
    // be null here, when a test has moved it away; reset then does nothing.
    db_.reset();
    cleanup();
  }
  void cleanup() {
    // With the error_code overload a file that is not there raises no exception; the -wal and -shm
    // files exist only when SQLite has made them.
    std::error_code ec;
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(path_ + s, ec);
  }

  void addCentre(const char* code, const char* desc, double value, double n) {
    Record r(centres_);
    r.setText("CODIGO", code);
    r.setText("DESCRIPCION", desc);
    r.setReal("VALOR", value);
    r.setReal("N", n);
    insertRecord(*db_, r);
  }

  // Gives the count as text, copied out of the cursor's view before the cursor goes away.
  std::string count(const TableDef& t) {
    auto c = db_->query("SELECT COUNT(*) FROM " + t.name);
    c->next();
    return std::string(c->text(0));
  }

  // Tests lean on these widths: a code of four characters and a description of twelve.
  const TableDef centres_{"KCCO",
                          {{"CODIGO", FieldType::Text, 4},
                           {"DESCRIPCION", FieldType::Text, 12},
                           {"VALOR", FieldType::Real, 0},
                           {"N", FieldType::Long, 0}},
                          {"CODIGO"},
                          {}};
  // The only fixture table with a key of two fields.
  const TableDef periods_{"KCPC",
                          {{"COMPANIA", FieldType::Text, 4},
                           {"ANO", FieldType::Text, 4},
                           {"ESTADO", FieldType::Text, 1}},
                          {"COMPANIA", "ANO"},
                          {}};
  // Numbered by the database, like the movements.
  const TableDef postings_{"KMOV",
                           {{"ID", FieldType::Long, 0},
                            {"CCOSTO", FieldType::Text, 4},
                            {"DESCRIPCION", FieldType::Text, 20},
                            {"VALOR", FieldType::Real, 0}},
                           {"ID"},
                           {}};
  std::string path_;
  std::unique_ptr<Database> db_;
};

// The second call meets every table already made and must neither fail nor make another.
TEST_F(DatabaseHelpers, CreateSchemaMakesEveryTableAndCanRunAgain) {
  createSchema(*db_);
  createSchema(*db_);
  for (const auto& t : allTables()) {
    auto c = db_->query("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                        {t.name});
    ASSERT_TRUE(c->next());
    EXPECT_EQ(c->text(0), "1") << t.name;
  }
}

// A database made by an earlier version gets the indexes it lacks, and an index whose
// columns changed is made again; the rows stay.
TEST_F(DatabaseHelpers, CreateSchemaBringsTheIndexesOfAnOlderDatabaseUpToDate) {
  createSchema(*db_);
  // This row is there to be counted at the end: bringing the indexes up to date must not cost any
  // data.
  db_->exec("INSERT INTO MCN (ANO, MES, COMPROBANTE) VALUES ('2026', '06', '000101')");
  // Two ways of being out of date: MCN_CMP_CCO keeps its name but gets other columns, so looking
  // for the name alone would not notice it, while MCN_TIPO is simply gone.
  db_->exec("DROP INDEX MCN_CMP_CCO");
  db_->exec("CREATE INDEX MCN_CMP_CCO ON MCN (ANO, MES, COMPROBANTE, CCOSTO)");
  db_->exec("DROP INDEX MCN_TIPO");
  createSchema(*db_);
  // sqlite_master keeps the text of each CREATE INDEX, so comparing text also compares columns and
  // their order.
  auto sql = [&](const char* name) {
    auto c = db_->query("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?", {name});
    return c->next() ? std::string(c->text(0)) : std::string("(missing)");
  };
  const TableDef& mcn = table("MCN");
  // Goes through all the indexes of the table, so one that was already right and got spoiled would
  // show as well.
  for (const auto& ix : mcn.indexes)
    EXPECT_EQ(sql(ix.name.c_str()),
              "CREATE INDEX " + ix.name + " ON MCN " + indexColumns(ix, Dialect::Sqlite));
  EXPECT_EQ(count(mcn), "1");
}

// In a database that has statistics, an index made again or anew gets its own: without them the
// planner would prefer it to the indexes it knows. A database without statistics gets none.
TEST_F(DatabaseHelpers, CreateSchemaAnalyzesTheIndexesItMakesWhereStatisticsExist) {
  // Looks for sqlite_stat1 in sqlite_master first, because a SELECT from a table that does not
  // exist fails to prepare. The answers keep apart a database without statistics, an index without
  // them, and the statistics themselves.
  auto stats = [&](const char* index) {
    if (!db_->query("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'")->next())
      return std::string("(no statistics)");
    auto c = db_->query("SELECT stat FROM sqlite_stat1 WHERE idx = ?", {std::string(index)});
    return c->next() ? std::string(c->text(0)) : std::string("(none)");
  };
  createSchema(*db_);
  // The table needs a row: ANALYZE records nothing for the indexes of an empty table.
  db_->exec("INSERT INTO MCN (ANO, MES, COMPROBANTE) VALUES ('2026', '06', '000101')");
  db_->exec("DROP INDEX MCN_TIPO");
  createSchema(*db_);
  EXPECT_EQ(stats("MCN_TIPO"), "(no statistics)");

  // ANALYZE creates sqlite_stat1, so from here on the database counts as one that has statistics.
  db_->exec("ANALYZE");
  EXPECT_NE(stats("MCN_TIPO"), "(none)");
  db_->exec("DROP INDEX MCN_CMP_CCO");
  db_->exec("CREATE INDEX MCN_CMP_CCO ON MCN (ANO, MES, COMPROBANTE, CCOSTO)");
  db_->exec("DROP INDEX MCN_TIPO");
  // Dropping an index drops its statistics too. Seeing "(none)" here proves that what is found
  // after createSchema was written by it and is not left from the ANALYZE above.
  ASSERT_EQ(stats("MCN_CMP_CCO"), "(none)");
  ASSERT_EQ(stats("MCN_TIPO"), "(none)");
  createSchema(*db_);
  EXPECT_NE(stats("MCN_CMP_CCO"), "(none)");
  EXPECT_NE(stats("MCN_TIPO"), "(none)");
}

// One field given value after value, as the rows of a read give them: each value replaces the
// one before whatever they share, clipped and cut to the field's width in characters.
TEST_F(DatabaseHelpers, ATextFieldTakesEachValueInTurn) {
  const struct {
    const char* given;
    const char* held;
  } turns[] = {
      {"Ventas", "Ventas"},
      {"Ventas", "Ventas"},
      {"Venta", "Venta"},              // a shorter value that starts the same
      {"Vente", "Vente"},              // the same length
      {"Vente  \t", "Vente"},          // trailing blanks are no part of it
      {"Producción y más", "Producción y"},  // cut to 12 characters, not 12 bytes
      {"Producción y otras", "Producción y"},  // cut to what the field holds already
      {"", ""},
      {"Ventas", "Ventas"},
  };
  // One record serves all the turns; a new one for each would hide characters left from the value
  // before. "Producción y más" shows the cut: its first 12 characters take 13 bytes because of the
  // ó, so a cut at 12 bytes would lose the y.
  Record r(centres_);
  for (const auto& t : turns) {
    r.setText("DESCRIPCION", t.given);
    EXPECT_EQ(r.text("DESCRIPCION"), t.held) << t.given;
  }
}

TEST_F(DatabaseHelpers, FetchByKeyFindsOrClears) {
  addCentre("0001", "Ventas", 12.5, 3);
  addCentre("0002", "Producción", -1, 0);
  const struct {
    std::string key;
    bool found;
    const char* description;
  } cases[] = {
      {"0001", true, "Ventas"},
      {"0001   ", true, "Ventas"},    // trailing blanks are not part of a code
      {"00021", true, "Producción"},  // cut to the field's width, as an assignment cuts it
      {" 0001", false, ""},           // leading blanks are
      {"0003", false, ""},
      {"", false, ""},
  };
  for (const auto& k : cases) {
    Record r(centres_);
    // Values left in the record make the difference visible between a miss that clears it and one
    // that leaves it alone.
    r.setText("DESCRIPCION", "left over");
    r.setReal("VALOR", 99);
    EXPECT_EQ(fetchByKey(*db_, r, {k.key}), k.found) << k.key;
    EXPECT_EQ(r.text("DESCRIPCION"), k.description) << k.key;
    // A miss empties the key field as well, so the record does not keep the code that was looked
    // for.
    if (!k.found) {
      EXPECT_EQ(r.text("CODIGO"), "");
      EXPECT_EQ(r.real("VALOR"), 0.0);
    }
  }
  Record r(centres_);
  ASSERT_TRUE(fetchByKey(*db_, r, {"0001"}));
  EXPECT_EQ(r.real("VALOR"), 12.5);
  EXPECT_EQ(r.real("N"), 3.0);
}

TEST_F(DatabaseHelpers, FetchByKeyMatchesEveryPartOfACompoundKey) {
  // The two rows differ in both key parts. The lookups of 01/2026 and 02/2025 below each join one
  // part of one row with one part of the other, so a match on a single part would wrongly find
  // something.
  for (auto [cia, ano, estado] : {std::tuple{"01", "2025", "C"}, {"02", "2026", "A"}}) {
    Record r(periods_);
    r.setText("COMPANIA", cia);
    r.setText("ANO", ano);
    r.setText("ESTADO", estado);
    insertRecord(*db_, r);
  }
  Record r(periods_);
  EXPECT_TRUE(fetchByKey(*db_, r, {"02", "2026"}));
  EXPECT_EQ(r.text("ESTADO"), "A");
  EXPECT_FALSE(fetchByKey(*db_, r, {"01", "2026"}));
  EXPECT_FALSE(fetchByKey(*db_, r, {"02", "2025"}));
  // Fewer values than the key has fields is an error, not a search on the part given; a table
  // without a key cannot be fetched from at all.
  EXPECT_THROW(fetchByKey(*db_, r, {"01"}), DataError);
  const TableDef keyless{"KX", {{"A", FieldType::Text, 1}}, {}, {}};
  Record noKey(keyless);
  EXPECT_THROW(fetchByKey(*db_, noKey, {"a"}), DataError);
}

// Kept keyed reads: each key, found or not, is read once, each table's rows apart; turned off,
// the rows read are forgotten and the next read sees the table as it now stands.
TEST_F(DatabaseHelpers, KeptKeyedReadsReadEachKeyOnceUntilTurnedOff) {
  // The centre and the period both start their key with "0001", so rows kept without regard to
  // their table could be taken for each other.
  addCentre("0001", "Ventas", 12.5, 3);
  Record p(periods_);
  p.setText("COMPANIA", "0001");
  p.setText("ANO", "2026");
  p.setText("ESTADO", "A");
  insertRecord(*db_, p);
  int reads = 0;
  // From here db owns the connection and db_ is null. The two inserts above ran before the
  // wrapping, so they are not in the count, which goes up with each traced statement and not only
  // with reads.
  TracedDatabase db(std::move(db_), [&](Channel, const std::string&) { ++reads; });
  db.keepKeyedReads(true);
  Record r(centres_), q(periods_);
  // Nine lookups in all, but three different keys: a centre found, a centre missing and a period.
  // That makes three statements.
  for (int pass = 0; pass < 3; ++pass) {
    r.setText("DESCRIPCION", "left over");
    EXPECT_TRUE(fetchByKey(db, r, {"0001"}));
    EXPECT_EQ(r.text("DESCRIPCION"), "Ventas");
    EXPECT_EQ(r.real("N"), 3.0);
    // A miss that is remembered must still clear the record, which holds "Ventas" from the fetch
    // just before.
    EXPECT_FALSE(fetchByKey(db, r, {"0009"}));
    EXPECT_EQ(r.text("DESCRIPCION"), "");
    EXPECT_TRUE(fetchByKey(db, q, {"0001", "2026"}));
    EXPECT_EQ(q.text("ESTADO"), "A");
  }
  EXPECT_EQ(reads, 3);
  db.exec("UPDATE KCCO SET DESCRIPCION = 'Compras' WHERE CODIGO = '0001'");
  db.keepKeyedReads(false);
  EXPECT_EQ(db.keyedReads(), nullptr);
  // With keeping off each fetch is a statement again, even for the same key: 3 before, 1 update
  // and 2 fetches make 6.
  EXPECT_TRUE(fetchByKey(db, r, {"0001"}));
  EXPECT_EQ(r.text("DESCRIPCION"), "Compras");
  EXPECT_TRUE(fetchByKey(db, r, {"0001"}));
  EXPECT_EQ(reads, 6);  // the update and two reads
}

TEST_F(DatabaseHelpers, InsertNumbersNewPostingsAndKeepsGivenNumbers) {
  Record r(postings_);
  for (const char* cc : {"A", "B"}) {
    // Clearing also sets ID to 0, which leaves the number to the database.
    r.clear();
    r.setText("CCOSTO", cc);
    r.setText("DESCRIPCION", "Cesantías año");
    r.setReal("VALOR", 1234.56);
    insertRecord(*db_, r);
  }
  // A number given is kept. The record is not cleared any more, so C and D carry the same
  // description and amount as the rows before, as the loop below expects of every row.
  r.setReal("ID", 10);
  r.setText("CCOSTO", "C");
  insertRecord(*db_, r);
  // Zero asks for a number again, and the database goes on from the highest one: 11, not 3.
  r.setReal("ID", 0);
  r.setText("CCOSTO", "D");
  insertRecord(*db_, r);

  auto c = readTable(*db_, postings_, {}, {}, "ID");
  std::string got;
  while (c->next()) {
    loadRecord(*c, r);
    got += std::to_string(static_cast<int>(r.real("ID"))) + r.text("CCOSTO") + " ";
    EXPECT_EQ(r.text("DESCRIPCION"), "Cesantías año");
    EXPECT_EQ(r.real("VALOR"), 1234.56);
  }
  EXPECT_EQ(got, "1A 2B 10C 11D ");
}

TEST_F(DatabaseHelpers, ReadTableFiltersWithParametersAndOrdersByFields) {
  addCentre("0001", "Ventas", 5, 1);
  addCentre("0002", "Compras", 7, 2);
  addCentre("0003", "Nómina", 7, 3);
  addCentre("0004", "Gerencia", 9, 4);
  // The order may name fields with the table in front, with a dot or a colon and in any case.
  // VALOR < 9 leaves out 0004; the two sevens come first, tied and so ordered by code, then 0001
  // with 5.
  auto c = readTable(*db_, centres_, "VALOR < ?", {9.0}, "kcco.valor DESC, KCCO:Codigo");
  Record r(centres_);
  std::string got;
  while (c->next()) {
    loadRecord(*c, r);
    got += r.text("CODIGO") + " ";
  }
  EXPECT_EQ(got, "0002 0003 0001 ");

  // The order is not passed on as SQL: anything that is not a field of the table throws, and the
  // count at the end shows that the table and its four rows are still there.
  EXPECT_THROW(readTable(*db_, centres_, {}, {}, "COLOR"), DataError);
  EXPECT_THROW(readTable(*db_, centres_, {}, {}, "CODIGO; DROP TABLE KCCO"), DataError);
  EXPECT_THROW(readTable(*db_, centres_, {}, {}, "(SELECT 1)"), DataError);
  EXPECT_EQ(count(centres_), "4");
}

TEST_F(DatabaseHelpers, LoadRecordFromColumnsAfterOthersAndFromAJoin) {
  addCentre("0001", "Ventas", 5, 1);
  Record m(postings_);
  m.setText("CCOSTO", "0001");
  m.setText("DESCRIPCION", "Sueldo");
  m.setReal("VALOR", 100);
  insertRecord(*db_, m);

  // Both tables have DESCRIPCION: the qualified lists keep them apart.
  auto c = db_->query("SELECT 'x', " + selectList(postings_) + ", " + selectList(centres_) +
                      " FROM KMOV JOIN KCCO ON KCCO.CODIGO = KMOV.CCOSTO");
  ASSERT_TRUE(c->next());
  Record mov(postings_);
  Record cco(centres_);
  // The offsets follow the select list: 'x' is column 0, the four posting fields are columns 1 to
  // 4, and the centre starts at 1 + 4 = 5.
  loadRecord(*c, mov, 1);
  loadRecord(*c, cco, 1 + static_cast<int>(postings_.fields.size()));
  EXPECT_EQ(mov.text("DESCRIPCION"), "Sueldo");
  EXPECT_EQ(mov.real("VALOR"), 100.0);
  EXPECT_EQ(cco.text("DESCRIPCION"), "Ventas");
  EXPECT_EQ(cco.real("N"), 1.0);
}

TEST_F(DatabaseHelpers, ReadTableStreamsAHundredThousandRows) {
  constexpr int kRows = 100000;
  Record r(postings_);
  // One transaction for all the rows; otherwise each insert would be committed on its own, which
  // is far slower.
  db_->begin();
  for (int i = 1; i <= kRows; ++i) {
    // Odd numbers go to A, so the filter below keeps half of the rows, and their amounts are the
    // odd ones from 1 to 99.
    r.setText("CCOSTO", i % 2 ? "A" : "B");
    r.setReal("VALOR", i % 100);
    insertRecord(*db_, r);
  }
  db_->commit();

  auto c = readTable(*db_, postings_, "CCOSTO = ?", {std::string("A")}, "ID DESC");
  int rows = 0;
  double sum = 0;
  // Starts above the highest number so that the first row passes. The strict comparison catches a
  // row given twice as well as one out of order.
  double lastId = kRows + 1;
  while (c->next()) {
    loadRecord(*c, r);
    EXPECT_LT(r.real("ID"), lastId);
    lastId = r.real("ID");
    sum += r.real("VALOR");
    ++rows;
  }
  EXPECT_EQ(rows, kRows / 2);
  EXPECT_EQ(sum, 50.0 * (kRows / 2));  // the odd numbers 1..99, a thousand times each
}

}  // namespace
}  // namespace kapor::data
