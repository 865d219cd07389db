// The import on the shared backend, where a refused statement aborts the transaction and
// imported numbers do not move the identity sequence.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/import.hpp"

namespace kapor::data {
namespace {

namespace fs = std::filesystem;

// Each test works in a schema of its own, made in SetUp and dropped in TearDown.
class ImportPg : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* conninfo = std::getenv("KAPOR_TEST_PG");
    // A skip in SetUp leaves out the test body but still runs TearDown, which is why that one
    // checks db_.
    if (!conninfo || !*conninfo) GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
    schema_ = "kapor_import_" + std::to_string(getpid());
    csv_ = (fs::temp_directory_path() / (schema_ + ".csv")).string();
    db_ = openDatabase(conninfo);
    // The tests of one process share the schema name, so one left standing is dropped first.
    db_->exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    db_->exec("CREATE SCHEMA " + schema_);
    // Unqualified table names now resolve to this schema, which keeps the tests off other tables
    // in the database.
    db_->exec("SET search_path TO " + schema_);
    createSchema(*db_);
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

  std::string mcn() {
    std::string out;
    auto c = db_->query("SELECT ID, CCOSTO, VALOR FROM MCN ORDER BY ID");
    while (c->next())
      out += std::string(c->text(0)) + " " + std::string(c->text(1)) + " " +
             std::string(c->text(2)) + "\n";
    return out;
  }

  // Gives the message without the file path it starts with.
  std::string importError(std::string_view content) {
    try {
      importCsv(*db_, table("MCN"), csv(content));
    } catch (const ImportError& e) {
      return std::string(e.what()).substr(csv_.size());
    }
    return "(imported)";
  }

  std::string schema_;
  std::string csv_;
  std::unique_ptr<Database> db_;
};

TEST_F(ImportPg, BadRowsRollBackAndNameTheirLine) {
  EXPECT_EQ(importCsv(*db_, table("MCN"), csv("ID,CCOSTO,VALOR\n5,A,1.5\n")).rows, 1u);
  EXPECT_EQ(importError("CCOSTO,VALOR\nB,1\nC,x\n"), ":3: VALOR: no es un número: 'x'");
  // ID 5 collides with the row imported first. Only the line and "duplicate key" are compared, as
  // the rest is the server's wording.
  const std::string duplicate = importError("ID,CCOSTO\n6,B\n7,C\n5,D\n");
  EXPECT_EQ(duplicate.substr(0, 4), ":4: ") << duplicate;
  EXPECT_NE(duplicate.find("duplicate key"), std::string::npos) << duplicate;
  EXPECT_EQ(mcn(), "5 A 1.50\n");
}

TEST_F(ImportPg, NumbersAssignedAfterAnImportFollowTheImportedOnes) {
  EXPECT_EQ(importCsv(*db_, table("MCN"), csv("ID,CCOSTO,VALOR\n5,A,1.5\n7,B,2\n")).rows, 2u);
  // The imported numbers end at 7, so this insert must get 8 and the import after it 9.
  Record r(table("MCN"));
  r.setText("CCOSTO", "C");
  insertRecord(*db_, r);
  EXPECT_EQ(importCsv(*db_, table("MCN"), csv("CCOSTO\nD\n")).rows, 1u);
  EXPECT_EQ(mcn(), "5 A 1.50\n7 B 2.00\n8 C 0.00\n9 D 0.00\n");
}

}  // namespace
}  // namespace kapor::data
