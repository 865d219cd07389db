#include "data/schema.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kapor::data {
namespace {

TEST(SchemaLookup, TablesAndFieldsMatchWithoutCase) {
  ASSERT_NE(findTable("mcn"), nullptr);
  EXPECT_EQ(findTable("mcn"), &table("MCN"));
  EXPECT_EQ(findTable("Cpc")->name, "CPC");
  EXPECT_EQ(findTable("NOPE"), nullptr);
  EXPECT_THROW(table("NOPE"), std::out_of_range);

  const TableDef& mcn = table("MCN");
  EXPECT_EQ(mcn.fieldIndex("ccosto"), mcn.fieldIndex("CCOSTO"));
  EXPECT_EQ(mcn.fieldIndex("OfICIO"), mcn.fieldIndex("OFICIO"));
  EXPECT_GE(mcn.fieldIndex("OFICIO"), 0);
  EXPECT_EQ(mcn.fieldIndex("NOPE"), -1);
  EXPECT_EQ(mcn.fieldIndex("CCOST"), -1);  // no prefix match
  auto tableOf = [](std::initializer_list<const char*> names) {
    TableDef t;
    t.name = "T";
    for (const char* n : names) {
      FieldDef f;
      f.name = n;
      t.fields.push_back(f);
    }
    return t;
  };
  // The same name asked of tables that hold it at other places, in turns: each its own.
  const TableDef a = tableOf({"X", "CODE"}), b = tableOf({"CODE", "Y", "Z"});
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_EQ(a.fieldIndex("CODE"), 1);
    EXPECT_EQ(b.fieldIndex("CODE"), 0);
    EXPECT_EQ(mcn.fieldIndex("CCOSTO"), mcn.fieldIndex("ccosto"));
  }
  // A table made anew in the place of another answers from its own fields.
  for (int turn = 0; turn < 3; ++turn) {
    const TableDef t = turn == 1 ? tableOf({"Q"}) : tableOf({"P", "Q"});
    EXPECT_EQ(t.fieldIndex("Q"), turn == 1 ? 0 : 1);
  }
}

TEST(SchemaTables, EveryTableIsWellFormed) {
  const std::vector<std::string> expected = {
      "MCN", "CCO", "CPT", "CPC",  "CBT",     "NOM", "CPR", "EMP", "DPT", "ARE",      "OFI",
      "WAD", "ESS", "PRO", "DTR",  "DTS",     "DTX", "TRC", "PPR", "PLT", "PLX",      "AGR",
      "MPP", "VSV", "VSY", "WQBS", "KRIGHTS", "SPR", "SCC", "TGE", "VCP", "MAILDEST", "CIA"};
  std::set<std::string> names;
  for (const auto& t : allTables()) names.insert(t.name);
  for (const auto& n : expected) EXPECT_TRUE(names.count(n)) << n;
  EXPECT_EQ(names.size(), allTables().size()) << "duplicate table name";

  for (const auto& t : allTables()) {
    std::set<std::string> fields;
    for (const auto& f : t.fields) {
      EXPECT_TRUE(fields.insert(f.name).second) << t.name << "." << f.name << " twice";
      for (char c : f.name) {
        EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << t.name << "." << f.name;
      }
      if (f.type == FieldType::Text) {
        EXPECT_GT(f.width, 0) << t.name << "." << f.name;
      }
    }
    for (const auto& k : t.key) EXPECT_GE(t.fieldIndex(k), 0) << t.name << " key " << k;
    for (const auto& ix : t.indexes)
      for (const auto& f : ix.fields) EXPECT_GE(t.fieldIndex(f), 0) << ix.name << " " << f;
  }
}

TEST(SchemaTables, MovementsCarryEveryFieldTheReportsRead) {
  const TableDef& mcn = table("MCN");
  ASSERT_FALSE(mcn.fields.empty());
  EXPECT_EQ(mcn.fields[0].name, "ID");
  EXPECT_EQ(identityField(mcn), 0);
  for (const char* f :
       {"TIPO_NOM",    "CLASE_NOM", "ANO_N",         "MES_N",      "PERIODO_N", "ANO",
        "MES",         "DIA",       "COMPROBANTE",   "DOCTO_REF",  "DOCUMENTO", "COD_CONTABLE",
        "DESCRIPCION", "NIT",       "IDTERCERO",     "TIPTERCERO", "CCOSTO",    "EMPLEADO",
        "DPTO",        "CONCEPTO",  "TIPO",          "VALOR",      "BASE",      "TIPO_PPR",
        "CODIGO_PPR",  "GRUPO_PPR", "AGRUPA_TRAPR",  "ID_PPR",     "AREA",      "OFICIO",
        "UBICACION",   "GRUPO",     "SUBGRUPO",      "SECCION",    "SUCURSAL",  "DIVISION",
        "SUBDIVISION", "NIVEL",     "CLASEEMPLEADO", "PROYECTO"})
    EXPECT_GE(mcn.fieldIndex(f), 0) << f;
}

TEST(SchemaTables, WidthsTypesAndKeysAsTheReportsUseThem) {
  struct Case {
    const char* table;
    const char* field;
    FieldType type;
    int width;
  };
  const Case cases[] = {
      {"MCN", "TIPO_NOM", FieldType::Text, 4},      {"MCN", "COMPROBANTE", FieldType::Text, 20},
      {"MCN", "COD_CONTABLE", FieldType::Text, 30}, {"MCN", "DESCRIPCION", FieldType::Text, 255},
      {"MCN", "NIT", FieldType::Text, 20},          {"MCN", "CCOSTO", FieldType::Text, 20},
      {"MCN", "CONCEPTO", FieldType::Text, 4},      {"MCN", "TIPO", FieldType::Text, 2},
      {"MCN", "VALOR", FieldType::Real, 0},         {"MCN", "BASE", FieldType::Real, 0},
      {"MCN", "ID_PPR", FieldType::Long, 0},        {"CCO", "DESCRIPCION", FieldType::Text, 60},
      {"CPT", "DESCRIPCION", FieldType::Text, 60},  {"CIA", "NOMBRE", FieldType::Text, 100},
      {"CIA", "NIT", FieldType::Text, 16},          {"KRIGHTS", "APLICACION", FieldType::Text, 12},
      {"KRIGHTS", "USUARIO", FieldType::Text, 30},  {"KRIGHTS", "PROCESO", FieldType::Text, 40},
      {"VSV", "ID", FieldType::Text, 60},           {"VSV", "VALOR", FieldType::Text, 255},
      {"TGE", "VALOR", FieldType::Text, 255},       {"VCP", "VALOR", FieldType::Text, 10},
      {"MAILDEST", "EMAIL", FieldType::Text, 120},  {"WQBS", "C20", FieldType::Text, 255},
  };
  for (const auto& c : cases) {
    const TableDef& t = table(c.table);
    int i = t.fieldIndex(c.field);
    ASSERT_GE(i, 0) << c.table << "." << c.field;
    EXPECT_EQ(t.field(i).type, c.type) << c.table << "." << c.field;
    EXPECT_EQ(t.field(i).width, c.width) << c.table << "." << c.field;
  }
  using Key = std::vector<std::string>;
  EXPECT_EQ(table("CPC").key, (Key{"COMPANIA", "ANO", "MES"}));
  EXPECT_EQ(table("CBT").key, (Key{"COMPANIA", "COMPROBANTE"}));
  EXPECT_EQ(table("CCO").key, (Key{"CCOSTO"}));
  EXPECT_EQ(table("NOM").key, (Key{"TIPO_NOM", "CLASE_NOM"}));
  EXPECT_EQ(table("DTS").key, (Key{"TABLA", "CODIGO"}));
  EXPECT_EQ(table("DTX").key, (Key{"TABLA", "CODIGO", "COMPANIA"}));
  EXPECT_EQ(table("TGE").key, (Key{"TABLA", "CODIGO", "CAMPO"}));
  // A Long key of a reference table is a code the suite gives, never a generated number.
  EXPECT_EQ(identityField(table("PPR")), -1);
  EXPECT_EQ(identityField(table("VSV")), -1);  // its ID is text
}

TEST(SchemaDdl, PostgresColumnTypes) {
  auto pg = ddl(table("CPC"), Dialect::Postgres);
  ASSERT_EQ(pg.size(), 1u);
  EXPECT_EQ(pg[0],
            "CREATE TABLE IF NOT EXISTS CPC ("
            "COMPANIA VARCHAR(20) COLLATE \"C\" NOT NULL DEFAULT '', "
            "ANO VARCHAR(4) COLLATE \"C\" NOT NULL DEFAULT '', "
            "MES VARCHAR(2) COLLATE \"C\" NOT NULL DEFAULT '', "
            "DESCRIPCION VARCHAR(30) COLLATE \"C\" NOT NULL DEFAULT '', "
            "ESTADO VARCHAR(1) COLLATE \"C\" NOT NULL DEFAULT '', "
            "PRIMARY KEY (COMPANIA, ANO, MES))");
  auto mcn = ddl(table("MCN"), Dialect::Postgres)[0];
  EXPECT_NE(mcn.find("(ID BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, TIPO_NOM "),
            std::string::npos);
  EXPECT_NE(mcn.find("VALOR NUMERIC(18,2) NOT NULL DEFAULT 0"), std::string::npos);
  EXPECT_NE(mcn.find("ID_PPR BIGINT NOT NULL DEFAULT 0"), std::string::npos);
  EXPECT_EQ(mcn.find("PRIMARY KEY ("), std::string::npos);  // the identity is the key
}

// Runs the SQLite DDL on a private in-memory database through the C API.
class SqliteDdl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    for (int round = 0; round < 2; ++round)  // a second run changes nothing
      for (const auto& t : allTables())
        for (const auto& s : ddl(t, Dialect::Sqlite)) exec(s);
  }
  void TearDown() override { sqlite3_close(db_); }

  void exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    std::string msg = err ? err : "";
    sqlite3_free(err);
    ASSERT_EQ(rc, SQLITE_OK) << msg << "\n" << sql;
  }
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> r;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        auto* t = sqlite3_column_text(st, i);
        r.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
      }
      out.push_back(std::move(r));
    }
    sqlite3_finalize(st);
    return out;
  }

  sqlite3* db_ = nullptr;
};

TEST_F(SqliteDdl, ColumnsFollowTheSchemaOrder) {
  for (const auto& t : allTables()) {
    auto info = rows("PRAGMA table_info(" + t.name + ")");
    ASSERT_EQ(info.size(), t.fields.size()) << t.name;
    for (std::size_t i = 0; i < info.size(); ++i) {
      EXPECT_EQ(info[i][1], t.fields[i].name) << t.name;
      if (static_cast<int>(i) != identityField(t)) {
        EXPECT_EQ(info[i][3], "1") << t.name << "." << t.fields[i].name << " must be NOT NULL";
      }
    }
  }
}

TEST_F(SqliteDdl, DefaultsKeysAndGeneratedIds) {
  exec("INSERT INTO MCN (COMPROBANTE) VALUES ('000101')");
  exec("INSERT INTO MCN (COMPROBANTE) VALUES ('000102')");
  auto r = rows("SELECT ID, COMPROBANTE, CCOSTO, VALOR, ID_PPR FROM MCN ORDER BY ID");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], (std::vector<std::string>{"1", "000101", "", "0.0", "0"}));
  EXPECT_EQ(r[1][0], "2");

  exec("INSERT INTO CPC (COMPANIA, ANO, MES) VALUES ('01', '2026', '01')");
  char* err = nullptr;
  EXPECT_NE(sqlite3_exec(db_, "INSERT INTO CPC (COMPANIA, ANO, MES) VALUES ('01', '2026', '01')",
                         nullptr, nullptr, &err),
            SQLITE_OK);
  sqlite3_free(err);
  exec("INSERT INTO CPC (COMPANIA, ANO, MES) VALUES ('02', '2026', '01')");
}

// The report orders must be served by an index, or SQLite sorts every row of the period.
TEST_F(SqliteDdl, ReportOrdersNeedNoSort) {
  const char* orders[] = {
      "WHERE ANO = '2026' AND MES = '01' ORDER BY ANO, MES, COMPROBANTE, CCOSTO, COD_CONTABLE, "
      "NIT",
      "WHERE TIPO_NOM = '01' AND CLASE_NOM = '01' AND ANO_N = '2026' AND MES_N = '01' AND "
      "PERIODO_N = '01' AND ANO = '2026' AND MES = '01' ORDER BY TIPO_NOM, CLASE_NOM, ANO_N, "
      "MES_N, PERIODO_N, ANO, MES, COMPROBANTE, CCOSTO",
      "WHERE ANO = '2026' AND MES = '01' AND COMPROBANTE >= '000101' AND COMPROBANTE <= "
      "'000199' ORDER BY ANO, MES, COMPROBANTE, COD_CONTABLE",
      "WHERE ANO = '2026' AND MES = '01' ORDER BY ANO, MES, CONCEPTO",
      "WHERE ANO = '2026' AND MES = '01' ORDER BY ANO, MES, NIT",
  };
  for (const char* o : orders) {
    std::string plan;
    for (const auto& r : rows(std::string("EXPLAIN QUERY PLAN SELECT * FROM MCN ") + o))
      plan += r.back() + "\n";
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << o << "\n" << plan;
    EXPECT_NE(plan.find("USING INDEX"), std::string::npos) << o << "\n" << plan;
  }
}

}  // namespace
}  // namespace kapor::data
