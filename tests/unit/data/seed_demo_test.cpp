#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/text.hpp"
#include "data/database.hpp"
#include "data/demo_seed.hpp"

namespace kapor::data {
namespace {

namespace fs = std::filesystem;

// The files made by this process, removed when it ends (after every database is closed).
struct TempFiles {
  std::vector<std::string> paths;
  ~TempFiles() {
    std::error_code ec;
    for (const auto& p : paths)
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(p + suffix, ec);
  }
};
TempFiles tempFiles;

std::unique_ptr<Database> freshDatabase(const std::string& name) {
  // ctest runs each test in its own process at the same time: one file per process.
  fs::path p = fs::path(::testing::TempDir()) / (std::to_string(::getpid()) + "_" + name);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(p.string() + suffix);
  tempFiles.paths.push_back(p.string());
  auto db = openDatabase(p.string(), true);
  createSchema(*db);
  return db;
}

std::unique_ptr<Database> seeded(const std::string& name, unsigned seed) {
  auto db = freshDatabase(name);
  SeedOptions o;
  o.seed = seed;
  o.user = "auditor";
  seedDemo(*db, o);
  return db;
}

std::int64_t count(Database& db, const std::string& sql) {
  auto c = db.query(sql);
  EXPECT_TRUE(c->next()) << sql;
  return static_cast<std::int64_t>(c->real(0));
}

std::int64_t cents(double v) { return std::llround(v * 100.0); }

// Every column of every row of every table, in insertion order, folded into one number.
std::uint64_t digest(Database& db) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::string_view s) {
    for (unsigned char ch : s) h = (h ^ ch) * 1099511628211ull;
    h = (h ^ 0xff) * 1099511628211ull;
  };
  for (const auto& t : allTables()) {
    mix(t.name);
    auto c = db.query("SELECT " + selectList(t) + " FROM " + t.name + " ORDER BY rowid");
    while (c->next())
      for (int i = 0; i < c->columnCount(); ++i) mix(c->text(i));
  }
  return h;
}

class DemoSeed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = seeded("seed_demo.db", 2026).release(); }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  static Database* db_;
};
Database* DemoSeed::db_ = nullptr;

TEST_F(DemoSeed, SizesOfARealisticCompany) {
  Database& db = *db_;
  EXPECT_GE(count(db, "SELECT COUNT(*) FROM EMP"), 300);
  EXPECT_GE(count(db, "SELECT COUNT(*) FROM CCO"), 20);
  EXPECT_GE(count(db, "SELECT COUNT(*) FROM CPT"), 40);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM CPC WHERE COMPANIA = '01' AND ANO = '2026'"), 12);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM CPR WHERE ANO = '2026'"), 24);
  std::int64_t movements = count(db, "SELECT COUNT(*) FROM MCN");
  EXPECT_GE(movements, 100'000);
  EXPECT_LE(movements, 200'000);
  // Every employee still on the payroll is paid in every fortnight of the year.
  EXPECT_EQ(count(db,
                  "SELECT COUNT(DISTINCT EMPLEADO) FROM MCN WHERE COMPROBANTE = '001202' AND "
                  "CONCEPTO = '0190'"),
            count(db,
                  "SELECT COUNT(*) FROM EMP WHERE ESTADO = 'A' AND TIPO_NOM = '01' AND "
                  "FECHA_INGRESO <= '2026-12-01'"));
  // Twelve months of the four monthly kinds of posting.
  for (const char* kind : {"N", "V", "P", "L"})
    EXPECT_EQ(count(db, std::string("SELECT COUNT(DISTINCT MES) FROM MCN WHERE TIPO_PPR = '") +
                            kind + "'"),
              12)
        << kind;
  // Every source the classification window offers has postings: payroll, final settlements,
  // adjustments, self-assessment, consolidation, provisions, parafiscal contributions.
  for (const char* kind : {"N", "D", "A", "L", "C", "V", "P"})
    EXPECT_GT(count(db, std::string("SELECT COUNT(*) FROM MCN WHERE TIPO_PPR = '") + kind + "'"),
              0)
        << kind;
}

TEST_F(DemoSeed, PeriodsOfTheOtherCompanyAreItsOwn) {
  Database& db = *db_;
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM CPC WHERE COMPANIA = '02'"), 0);
  EXPECT_GT(count(db,
                  "SELECT COUNT(*) FROM CPC a WHERE a.COMPANIA = '02' AND NOT EXISTS (SELECT 1 "
                  "FROM CPC b WHERE b.COMPANIA = '01' AND b.ANO = a.ANO AND b.MES = a.MES)"),
            0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM CIA"), 2);
}

TEST_F(DemoSeed, EveryVoucherBalancesToTheCent) {
  // The odd natures ("Db", "cr", blank) are written on the side they belong to, so only an
  // upper-cased "DB" counts as a debit here.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> exact, folded;
  auto c = db_->query("SELECT COMPROBANTE, TIPO, VALOR FROM MCN");
  while (c->next()) {
    std::string voucher(c->text(0)), nature(c->text(1));
    std::int64_t v = cents(c->real(2));
    EXPECT_LT(std::abs(c->real(2) * 100.0 - static_cast<double>(v)), 1e-6) << voucher;
    auto& f = folded[voucher];
    (upper(nature) == "DB" ? f.first : f.second) += v;
    auto& e = exact[voucher];
    (nature == "DB" ? e.first : e.second) += v;
  }
  ASSERT_GE(folded.size(), 12u * 5);
  for (const auto& [voucher, dc] : folded) {
    EXPECT_EQ(voucher.size(), 6u) << voucher;
    // The planted fault of March: a bonus posted without its counterpart.
    EXPECT_EQ(dc.first - dc.second, voucher == "000303" ? 25'000'000 : 0) << "voucher " << voucher;
    EXPECT_GT(dc.first, 0) << "voucher " << voucher;
  }
  // Read the way the reports read natures, the voucher with "Db" is out by that row too.
  std::set<std::string> unbalanced;
  for (const auto& [voucher, dc] : exact)
    if (dc.first != dc.second) unbalanced.insert(voucher);
  EXPECT_EQ(unbalanced, (std::set<std::string>{"000301", "000303"}));
}

TEST_F(DemoSeed, OddNaturesNegativeValuesAndBlankCostCentresOccur) {
  Database& db = *db_;
  for (const char* nature : {"Db", "cr", ""})
    EXPECT_EQ(count(db, std::string("SELECT COUNT(*) FROM MCN WHERE TIPO = '") + nature +
                            "' AND MES = '03'"),
              1)
        << "'" << nature << "'";
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM MCN WHERE TIPO NOT IN ('DB', 'CR')"), 3);
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM MCN WHERE VALOR < 0"), 0);
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM MCN WHERE CCOSTO = '' AND COD_CONTABLE LIKE '5%'"), 0);
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM MCN WHERE CCOSTO = ''"), 0);
  EXPECT_GT(count(db, "SELECT COUNT(DISTINCT DIA) FROM MCN"), 3);
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM MCN WHERE CAST(VALOR * 100 AS INTEGER) % 100 <> 0"), 0);
}

TEST_F(DemoSeed, ReferencesResolve) {
  Database& db = *db_;
  // Cost centres outside CCO are known by their equivalence, and some are used; March holds
  // the one planted posting whose cost centre is known nowhere.
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM MCN WHERE CCOSTO <> '' AND "
                  "CCOSTO NOT IN (SELECT CCOSTO FROM CCO) AND CCOSTO NOT IN (SELECT CODIGO FROM "
                  "TGE WHERE TABLA = 'Tge:CCoeq' AND CAMPO = 'Tge:CCoeqDesc')"),
            1);
  EXPECT_GE(count(db,
                  "SELECT COUNT(DISTINCT CCOSTO) FROM MCN WHERE CCOSTO <> '' AND CCOSTO NOT IN "
                  "(SELECT CCOSTO FROM CCO)"),
            2);
  // The postings planted in March, one pair per voucher, are all the orphans there are.
  const std::pair<const char*, int> planted[] = {
      {"SELECT COUNT(*) FROM MCN WHERE CONCEPTO NOT IN (SELECT CONCEPTO FROM CPT)", 1},
      {"SELECT COUNT(*) FROM MCN WHERE COD_CONTABLE NOT IN (SELECT COD_CONTABLE FROM PUC)", 1},
      {"SELECT COUNT(*) FROM MCN WHERE EMPLEADO NOT IN (SELECT EMPLEADO FROM EMP)", 2},
      {"SELECT COUNT(*) FROM MCN WHERE NIT NOT IN (SELECT NIT FROM PRO)", 1},
      {"SELECT COUNT(*) FROM MCN WHERE ID_PPR <> 0 AND ID_PPR NOT IN (SELECT ID_PPR FROM PPR)", 2},
  };
  for (const auto& [q, n] : planted) {
    EXPECT_EQ(count(db, q), n) << q;
    EXPECT_EQ(count(db, std::string(q) + " AND MES = '03'"), n) << q;
  }
  const char* orphans[] = {
      "SELECT COUNT(*) FROM (SELECT DISTINCT COMPROBANTE FROM MCN) m WHERE NOT EXISTS (SELECT 1 "
      "FROM CBT WHERE CBT.COMPANIA = '01' AND CBT.COMPROBANTE = m.COMPROBANTE)",
      "SELECT COUNT(*) FROM (SELECT DISTINCT TIPO_NOM, CLASE_NOM FROM MCN) m WHERE NOT EXISTS "
      "(SELECT 1 FROM NOM WHERE NOM.TIPO_NOM = m.TIPO_NOM AND NOM.CLASE_NOM = m.CLASE_NOM)",
      "SELECT COUNT(*) FROM MCN WHERE TIPO_PPR = 'N' AND PERIODO_N NOT IN ('01', '02')",
      "SELECT COUNT(*) FROM EMP WHERE DPTO NOT IN (SELECT DPTO FROM DPT)",
      "SELECT COUNT(*) FROM EMP WHERE OFICIO NOT IN (SELECT OFICIO FROM OFI)",
      // Entity postings name their entity row, whose code they carry (the closed fund of
      // March aside).
      "SELECT COUNT(*) FROM MCN WHERE TIPO_PPR IN ('V', 'P') AND ID_PPR <> 999 AND NOT EXISTS "
      "(SELECT 1 FROM PPR WHERE PPR.ID_PPR = MCN.ID_PPR AND PPR.CODIGO_PPR = MCN.CODIGO_PPR AND "
      "PPR.TIPO_PPR = MCN.TIPO_PPR)",
      // A self-assessment payment to an entity names an entity of contributions.
      "SELECT COUNT(*) FROM MCN WHERE TIPO_PPR = 'L' AND TIPO = 'DB' AND NOT EXISTS (SELECT 1 "
      "FROM PPR WHERE PPR.ID_PPR = MCN.ID_PPR AND PPR.CODIGO_PPR = MCN.CODIGO_PPR AND "
      "PPR.TIPO_PPR = 'P')",
      // A provision or contribution debit always carries the base it was computed on.
      "SELECT COUNT(*) FROM MCN WHERE TIPO_PPR IN ('V', 'P') AND TIPO = 'DB' AND BASE <= 0",
  };
  for (const char* q : orphans) EXPECT_EQ(count(db, q), 0) << q;
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM EMP WHERE EMP_VINCULADO <> ''"), 0);
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM MCN WHERE IDTERCERO IN (SELECT CODIGO FROM ESS)"), 0);
}

TEST_F(DemoSeed, ServiceTablesForTheUser) {
  Database& db = *db_;
  EXPECT_EQ(count(db,
                  "SELECT COUNT(*) FROM KRIGHTS WHERE APLICACION = 'KAPOR' AND USUARIO = "
                  "'auditor' AND PROCESO = '*'"),
            1);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM VSY"), 1);  // reports run once per row of it
  EXPECT_GE(count(db, "SELECT COUNT(*) FROM VSV"), 1);
  EXPECT_GE(count(db, "SELECT COUNT(*) FROM VCP WHERE VARIABLE = 'KAPO:ImpRep' AND VALOR = 'N'"),
            2);
  EXPECT_GT(count(db, "SELECT COUNT(*) FROM MAILDEST WHERE COMPANIA = '01'"), 0);
}

TEST_F(DemoSeed, SecondSeedIsRefusedAndChangesNothing) {
  std::int64_t before = count(*db_, "SELECT COUNT(*) FROM MCN");
  EXPECT_THROW(seedDemo(*db_, SeedOptions{}), DataError);
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM MCN"), before);
}

TEST_F(DemoSeed, SameSeedSameRowsOtherSeedOtherRows) {
  EXPECT_EQ(digest(*seeded("seed_again.db", 2026)), digest(*db_));
  EXPECT_NE(digest(*seeded("seed_other.db", 2027)), digest(*db_));
}

}  // namespace
}  // namespace kapor::data
