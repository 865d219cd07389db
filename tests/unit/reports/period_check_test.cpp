// "Cuadre del Periodo" where the golden fixture is too small to show it: a section lists its
// first 1,000 lines and then says how many more; the payroll period narrows the postings,
// whatever form their month and period are stored in; a tab after a text is a trailing blank.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "registry/registry.hpp"
#include "reports/check/check.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

namespace fs = std::filesystem;

class PeriodCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (fs::temp_directory_path() /
             ("kapor_check_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db"))
                .string();
    fs::remove(path_);
    auto db = data::openDatabase(path_, true);
    data::createSchema(*db);
    db->exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')",
             {db->sessionUser()});
    db->exec("INSERT INTO PUC (COD_CONTABLE) VALUES ('510506')");
  }
  void TearDown() override {
    for (const char* ext : {"", "-wal", "-shm"}) fs::remove(path_ + ext);
  }

  struct Run {
    std::optional<PeriodCheck> found;
    std::vector<std::string> texts;
    bool has(const std::string& t) const {
      return std::find(texts.begin(), texts.end(), t) != texts.end();
    }
    std::size_t starting(const std::string& prefix) const {
      return static_cast<std::size_t>(std::count_if(
          texts.begin(), texts.end(), [&](const auto& t) { return t.rfind(prefix, 0) == 0; }));
    }
  };

  Run check(const std::function<void(GlobalSelection&)>& select) {
    BatchUi ui;
    Module m(data::openDatabase(path_), ui, registered());
    m.init(nullptr, nullptr);
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "03";
    select(m.sel);
    Run r;
    r.found = checkPeriod(m);
    if (m.lastDocument)
      for (const auto& p : m.lastDocument->pages)
        for (const auto& t : p.texts) r.texts.push_back(t.text);
    return r;
  }

  std::string path_;
};

TEST_F(PeriodCheckTest, ASectionListsItsFirstThousandLinesThenHowManyMore) {
  {
    auto db = data::openDatabase(path_);
    // 1,005 vouchers of one debit each, each naming a cost centre no table holds.
    db->exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005) "
        "INSERT INTO MCN (MES_N, PERIODO_N, ANO, MES, COMPROBANTE, CCOSTO, COD_CONTABLE, TIPO, "
        "VALOR) SELECT '03', '01', '2026', '03', printf('%06d', i), printf('X%04d', i), '510506', "
        "'DB', 1 FROM n");
  }
  const Run r = check([](GlobalSelection&) {});
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.found->vouchers, 1005u);
  EXPECT_EQ(r.found->unbalanced, 1005u);
  EXPECT_EQ(r.found->references, 1005u);
  EXPECT_TRUE(r.has("Comprobantes: 1,005, descuadrados: 1,005"));
  EXPECT_TRUE(r.has("Referencias que no estan en su tabla: 1,005 movimientos"));
  EXPECT_EQ(r.starting("Centro de Costo"), 1000u);
  EXPECT_EQ(r.starting("DESCUADRADO"), 1000u);
  // Once after the vouchers, once after the cost centres.
  EXPECT_EQ(r.starting("... y 5 lineas mas"), 2u);
  EXPECT_TRUE(r.has("Resultado : 2,010 hallazgos"));
}

TEST_F(PeriodCheckTest, ThePayrollPeriodNarrowsThePostingsInAnyFormTheyAreStored) {
  {
    auto db = data::openDatabase(path_);
    db->exec(
        "INSERT INTO MCN (TIPO_NOM, CLASE_NOM, ANO_N, MES_N, PERIODO_N, ANO, MES, COMPROBANTE, "
        "COD_CONTABLE, TIPO, VALOR) VALUES "
        "('01', '01', '2026', '03', '01', '2026', '03', '000301', '510506', 'DB', 10), "
        "('01', '01', '2026', '3', '1', '2026', '3', '000301', '510506', 'CR', 10), "
        "('01', '01', '2026', '03', '02', '2026', '03', '000302', '510506', 'DB', 7)");
    // A tab that payroll left after the account.
    db->exec("UPDATE MCN SET COD_CONTABLE = '510506' || char(9) WHERE COMPROBANTE = '000302'");
  }
  const struct {
    const char* what;
    const char* period;  // blank: no payroll selection
    std::size_t vouchers, unbalanced, periods, blanks;
  } cases[] = {
      {"the whole month", "", 2, 1, 1, 1},
      {"first fortnight, stored as 01 and as 1", "01", 1, 0, 1, 0},
      {"second fortnight", "2", 1, 1, 0, 1},
  };
  for (const auto& c : cases) {
    const Run r = check([&](GlobalSelection& s) {
      if (!*c.period) return;
      s.NOMINA = 1;
      s.TIPO_NOM = "01";
      s.CLASE_NOM = "01";
      s.ANO = "2026";
      s.MES = "03";
      s.PRD = c.period;
    });
    ASSERT_TRUE(r.found) << c.what;
    EXPECT_EQ(r.found->vouchers, c.vouchers) << c.what;
    EXPECT_EQ(r.found->unbalanced, c.unbalanced) << c.what;
    EXPECT_EQ(r.found->periods, c.periods) << c.what;
    EXPECT_EQ(r.found->blanks, c.blanks) << c.what;
    EXPECT_EQ(r.found->references, 0u) << c.what;  // the padded account is the chart's
  }
}

}  // namespace
}  // namespace kapor
