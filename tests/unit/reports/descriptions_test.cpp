// Small reference tables read whole once: every code answers as a read by key answers it
// (clipped and cut to the key's width, compared exactly as stored, numbers parsed), in one
// statement where a run used to send one per code.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/database.hpp"
#include "data/traced_database.hpp"
#include "reports/common/descriptions.hpp"
#include "support/database.hpp"

namespace kapor::reports {
namespace {

using test::Backend;

class SmallTables : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Postgres && test::postgresConninfo().empty())
      GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
    db_ = std::make_unique<test::TempDatabase>("small_tables", GetParam());
    auto db = db_->open();
    // Stored as written, past what a record would clip: a code with a trailing blank, one
    // with a tab, and one only the padded form of which exists.
    for (const char* code : {"100", "100 ", "110\t", "120 ", "20"})
      db->exec("INSERT INTO CCO (CCOSTO, DESCRIPCION) VALUES (?, ?)",
               {std::string(code), std::string("Centro [") + code + "]"});
    // A code at the key's full width (20 characters).
    db->exec("INSERT INTO CCO (CCOSTO, DESCRIPCION) VALUES (?, ?)",
             {std::string("ABCDEFGHIJKLMNOPQRST"), std::string("Ancho")});
    for (int id : {7, 12, 300})
      test::insertRow(*db, "PPR", {{"ID_PPR", std::to_string(id)},
                                   {"DESCRIPCION", "Entidad " + std::to_string(id)}});
  }

  std::unique_ptr<test::TempDatabase> db_;
};

// What a read by key gives for the code: the row's key and description, or "none", or the
// error it throws.
std::string byKey(data::Database& db, const char* table, const std::string& code) {
  data::Record r(data::table(table));
  try {
    if (!data::fetchByKey(db, r, {code})) return "none";
  } catch (const data::DataError& e) {
    return std::string("error: ") + e.what();
  }
  return r.text(r.def().key.front()) + "|" + r.text("DESCRIPCION");
}

std::string fromWhole(SmallTable& t, const char* table, const std::string& code) {
  data::Record r(data::table(table));
  try {
    if (!t.fetch(code, r)) return "none";
  } catch (const data::DataError& e) {
    return std::string("error: ") + e.what();
  }
  return r.text(r.def().key.front()) + "|" + r.text("DESCRIPCION");
}

TEST_P(SmallTables, EveryCodeAnswersAsAReadByKey) {
  struct Case {
    const char* table;
    std::vector<std::string> codes;
  } cases[] = {
      // Exact, sent clipped, stored only padded, stored with a tab, missing, blank, cut to
      // the width (the 21st character is not sent), a prefix of a stored code.
      {"CCO",
       {"100", "100  ", "100\t", "110", "110\t", "120", "120 ", "20", "2", "", "  ",
        "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOPQRS", "999"}},
      // A numeric key: parsed as the read by key parses it; a text that is no number fails
      // as the read by key fails.
      {"PPR", {"7", " 7 ", "+7", "007", "12", "300", "0", "", "8", "7.0", "x"}},
  };
  for (const Case& c : cases) {
    int statements = 0;
    auto db = std::make_unique<data::TracedDatabase>(
        db_->open(),
        [&](data::Channel, const std::string&) { ++statements; });
    SmallTable whole(*db, data::table(c.table));
    for (const std::string& code : c.codes) {
      SCOPED_TRACE(std::string(c.table) + " \"" + code + "\"");
      auto single = db_->open();
      EXPECT_EQ(fromWhole(whole, c.table, code), byKey(*single, c.table, code));
    }
    // The table read once, to its end: a missing code costs no statement.
    EXPECT_EQ(statements, 1) << c.table;
  }
}

TEST_P(SmallTables, DescriptionsReadTheTableOnce) {
  int reads = 0;
  auto db = std::make_unique<data::TracedDatabase>(
      db_->open(), [&](data::Channel, const std::string& sql) {
        reads += sql.find("FROM CCO") != std::string::npos;
      });
  Descriptions d(*db, "CCO");
  EXPECT_EQ(d.of("100"), "Centro [100]");
  EXPECT_EQ(d.of("120"), "");  // only "120 " is stored
  EXPECT_EQ(d.of("120 "), "");
  EXPECT_EQ(d.of("110\t"), "");  // sent clipped: "110", which is not stored
  EXPECT_EQ(d.of("ABCDEFGHIJKLMNOPQRSTU"), "Ancho");
  EXPECT_EQ(reads, 1);
}

TEST(SmallTable, PastItsRowsACodeIsReadByKey) {
  test::TempDatabase tmp("small_table_rows");
  auto db = tmp.open();
  db->begin();
  const std::size_t n = SmallTable::kRows + 2;
  for (std::size_t i = 0; i < n; ++i)
    db->exec("INSERT INTO CPT (CONCEPTO, DESCRIPCION) VALUES (?, ?)",
             {std::to_string(1000 + i), "C" + std::to_string(1000 + i)});
  db->commit();
  int byKey = 0;
  data::TracedDatabase traced(std::move(db), [&](data::Channel, const std::string& sql) {
    byKey += sql.find("WHERE CPT.CONCEPTO = ?") != std::string::npos;
  });
  Descriptions d(traced, "CPT");
  // Whichever rows the whole read left out are found by key; a missing code is asked for.
  for (std::size_t i = 0; i < n; ++i)
    EXPECT_EQ(d.of(std::to_string(1000 + i)), "C" + std::to_string(1000 + i));
  EXPECT_EQ(d.of("NONE"), "");
  EXPECT_EQ(byKey, 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, SmallTables,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return std::string(test::backendName(info.param)); });

}  // namespace
}  // namespace kapor::reports
