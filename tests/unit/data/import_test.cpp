#include "data/import.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kapor::data {
namespace {

namespace fs = std::filesystem;

class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    base_ = (fs::temp_directory_path() /
             ("kapor_import_test_" + std::to_string(getpid()) + "_" + std::to_string(n++)))
                .string();
    cleanup();
    db_ = openDatabase(base_ + ".db", true);
    for (const auto& s : ddl(table_, Dialect::Sqlite)) db_->exec(s);
    // A row from before: a failed import must leave it and add nothing.
    db_->exec("INSERT INTO KIMP (CODIGO, NOMBRE) VALUES ('0009', 'Previo')");
  }
  void TearDown() override {
    db_.reset();
    cleanup();
  }
  void cleanup() {
    std::error_code ec;
    for (const char* s : {".db", ".db-wal", ".db-shm", ".csv"}) fs::remove(base_ + s, ec);
  }

  std::string csv(std::string_view content) {
    std::ofstream(base_ + ".csv", std::ios::binary) << content;
    return base_ + ".csv";
  }

  // CODIGO|NOMBRE|VALOR|CANT|NOTA of every imported row, in key order.
  std::string rows() {
    auto c = db_->query(
        "SELECT CODIGO || '|' || NOMBRE || '|' || VALOR || '|' || CANT || '|' || NOTA "
        "FROM KIMP WHERE CODIGO <> '0009' ORDER BY CODIGO");
    std::string out;
    while (c->next()) out += std::string(c->text(0)) + "\n";
    return out;
  }

  std::string count() {
    auto c = db_->query("SELECT COUNT(*) FROM KIMP");
    c->next();
    return std::string(c->text(0));
  }

  const TableDef table_{"KIMP",
                        {{"CODIGO", FieldType::Text, 4},
                         {"NOMBRE", FieldType::Text, 10},
                         {"VALOR", FieldType::Real, 0},
                         {"CANT", FieldType::Long, 0},
                         {"NOTA", FieldType::Text, 20}},
                        {"CODIGO"},
                        {}};
  std::string base_;
  std::unique_ptr<Database> db_;
};

TEST_F(Import, QuotedFieldsBomCrlfAndASubsetOfColumns) {
  const auto path =
      csv("\xEF\xBB\xBF"
          "codigo,Nombre , VALOR,cant\r\n"
          "0001,\"Pérez, Ana\",1234.56,3\r\n"
          "0002,\"Dice \"\"no\"\"\",-0.5,\r\n"
          "\r\n"
          "0003,\"Ab\r\nCd\",,+7\r\n"
          "0004,ÁÉÍÓÚáéíóñ  ,  12 ,-2\r\n"
          "0005,,0.1,0");
  EXPECT_EQ(importCsv(*db_, table_, path).rows, 5u);
  EXPECT_EQ(rows(),
            "0001|Pérez, Ana|1234.56|3|\n"
            "0002|Dice \"no\"|-0.5|0|\n"
            "0003|Ab\r\nCd|0.0|7|\n"
            "0004|ÁÉÍÓÚáéíóñ|12.0|-2|\n"
            "0005||0.1|0|\n");
}

TEST_F(Import, SemicolonSeparatesWhenTheHeaderHasNoComma) {
  const auto path = csv("CODIGO;NOMBRE;VALOR\n0001;\"a;b\";1.5\n0002;c,d;2\n");
  EXPECT_EQ(importCsv(*db_, table_, path).rows, 2u);
  EXPECT_EQ(rows(), "0001|a;b|1.5|0|\n0002|c,d|2.0|0|\n");
}

// Each bad file names the line where the bad record starts, and imports nothing, even the good
// rows before it.
TEST_F(Import, BadRowIsReportedWithItsLineAndNothingIsImported) {
  const struct {
    const char* content;
    const char* error;
  } cases[] = {
      {"CODIGO,VALOR\n0001,1\n0002\n", ":3: 1 fields where the header has 2"},
      {"CODIGO,VALOR\n0001,1\n0002,1,2\n", ":3: 3 fields where the header has 2"},
      {"CODIGO,VALOR\n0001,1\n0002,1.2.3\n", ":3: VALOR: not a number: '1.2.3'"},
      {"CODIGO,VALOR\n0001,nan\n", ":2: VALOR: not a number: 'nan'"},
      {"CODIGO,CANT\n0001,2.5\n", ":2: CANT: not a whole number: '2.5'"},
      {"CODIGO,NOMBRE\n0001,ÁÉÍÓÚáéíóúñX\n", ":2: NOMBRE: 12 characters, more than its 10"},
      {"CODIGO,NOMBRE\n0001,\xC3\x28\n", ":2: NOMBRE: not valid UTF-8 text"},
      {"CODIGO,NOMBRE\n0001,\"a\nb\"\n\n0002,\"x\"y\n",
       ":5: text after the closing quote of field 2"},
      {"CODIGO,NOMBRE\n0001,ab\"c\n", ":2: a quote inside the unquoted field 2"},
      {"CODIGO,NOMBRE\n0001,x\n0002,\"abc\n0003,y\n", ":3: a quoted field is not closed"},
      {"CODIGO\n0001\n0001\n", ":3: UNIQUE constraint failed: KIMP.CODIGO"},
      {"CODIGO\n0001\n0009\n", ":3: UNIQUE constraint failed: KIMP.CODIGO"},
      {"CODIGO,COLOR\n0001,rojo\n", ":1: unknown column COLOR for table KIMP"},
      {"CODIGO,codigo\n0001,0002\n", ":1: column codigo given twice"},
      {"", ":1: no header row"},
  };
  for (const auto& k : cases) {
    const auto path = csv(k.content);
    try {
      importCsv(*db_, table_, path);
      ADD_FAILURE() << "imported: " << k.content;
    } catch (const ImportError& e) {
      EXPECT_EQ(e.what(), path + k.error);
    }
    EXPECT_EQ(count(), "1") << k.content;
  }
  EXPECT_EQ(rows(), "");
}

TEST_F(Import, MissingFileIsAnErrorNamingIt) {
  const std::string path = base_ + ".csv";
  try {
    importCsv(*db_, table_, path);
    FAIL();
  } catch (const ImportError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": cannot open: No such file or directory");
  }
}

TEST_F(Import, IdentityLeftOutIsNumberedByTheDatabase) {
  const TableDef postings{
      "KMOVI", {{"ID", FieldType::Long, 0}, {"CCOSTO", FieldType::Text, 4}}, {"ID"}, {}};
  for (const auto& s : ddl(postings, Dialect::Sqlite)) db_->exec(s);
  EXPECT_EQ(importCsv(*db_, postings, csv("CCOSTO\nA\nB\nC\n")).rows, 3u);
  auto c =
      db_->query("SELECT group_concat(ID || CCOSTO, ' ') FROM (SELECT * FROM KMOVI ORDER BY ID)");
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->text(0), "1A 2B 3C");
}

// An empty table is loaded with its indexes built at the end; they are there afterwards, and
// still there when the import fails.
TEST_F(Import, IndexesOfAnEmptyTableSurviveLoadAndFailure) {
  const TableDef indexed{"KIDX",
                         {{"CODIGO", FieldType::Text, 4}, {"GRUPO", FieldType::Text, 2}},
                         {"CODIGO"},
                         {{"KIDX_GRUPO", {"GRUPO", "CODIGO"}, {}}}};
  for (const auto& s : ddl(indexed, Dialect::Sqlite)) db_->exec(s);
  auto indexSql = [&] {
    auto c = db_->query("SELECT COALESCE(MAX(sql), 'none') FROM sqlite_master WHERE name = ?",
                        {std::string("KIDX_GRUPO")});
    c->next();
    return std::string(c->text(0));
  };
  const std::string original = indexSql();
  ASSERT_NE(original, "none");

  EXPECT_THROW(importCsv(*db_, indexed, csv("CODIGO,GRUPO\n0001,A\n0002,B,C\n")), ImportError);
  EXPECT_EQ(indexSql(), original);
  EXPECT_EQ(importCsv(*db_, indexed, csv("CODIGO,GRUPO\n0001,B\n0002,A\n0003,B\n")).rows, 3u);
  EXPECT_EQ(indexSql(), original);
  auto c = db_->query(
      "SELECT group_concat(CODIGO, ' ') FROM KIDX INDEXED BY KIDX_GRUPO WHERE GRUPO = 'B'");
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->text(0), "0001 0003");
  // Into a table that has rows the indexes stay as they are.
  EXPECT_EQ(importCsv(*db_, indexed, csv("CODIGO,GRUPO\n0004,B\n")).rows, 1u);
  EXPECT_EQ(indexSql(), original);
}

}  // namespace
}  // namespace kapor::data
