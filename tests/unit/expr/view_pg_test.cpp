// Record views on a live PostgreSQL server named by KAPOR_TEST_PG: a month term under a fixed
// year is read as the list of stored months that pass, and gives the rows the evaluator gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "data/database.hpp"
#include "data/schema.hpp"
#include "expr/view.hpp"

namespace kapor::expr {
namespace {

std::string testConninfo() {
  const char* v = std::getenv("KAPOR_TEST_PG");
  return v ? v : "";
}

class PgViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testConninfo().empty()) return;
    std::mt19937_64 rnd(std::random_device{}());
    schema_ = "kapor_v" + std::to_string(getpid()) + "_" + std::to_string(rnd() % 1000000);
    auto admin = data::openDatabase(testConninfo());
    admin->exec("CREATE SCHEMA " + schema_);
    admin->exec("SET search_path TO " + schema_);
    data::createSchema(*admin);
  }

  static void TearDownTestSuite() {
    if (schema_.empty()) return;
    auto admin = data::openDatabase(testConninfo());
    admin->exec("DROP SCHEMA " + schema_ + " CASCADE");
  }

  void SetUp() override {
    if (testConninfo().empty()) GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
    db_ = data::openDatabase(testConninfo());
    db_->exec("SET search_path TO " + schema_);
    db_->exec("DELETE FROM MCN");
    scope_.bind("glo:ano_a", Value::ofText("2024"));
    scope_.bind("glo:mes_m", Value::ofText("3"));
  }

  void add(const std::string& ano, const std::string& mes, const std::string& tipo = "DB") {
    data::Record r(data::table("MCN"));
    r.setText("ANO", ano);
    r.setText("MES", mes);
    r.setText("TIPO", tipo);
    data::insertRecord(*db_, r);
  }

  std::vector<long> ids(RecordView& v) {
    std::vector<long> out;
    while (v.next()) out.push_back(static_cast<long>(mcn_.real("ID")));
    return out;
  }

  // The rows of `filter` as the evaluator picks them from the whole table, in the same order.
  std::vector<long> evaluated(const std::string& filter, const std::string& order) {
    Scope plain = scope_;
    plain.addRecord("MCN", &mcn_);
    auto check = compile(filter, plain);
    RecordView all(*db_, mcn_, "", order, scope_);
    std::vector<long> out;
    while (all.next())
      if (check->test()) out.push_back(static_cast<long>(mcn_.real("ID")));
    return out;
  }

  static inline std::string schema_;
  std::unique_ptr<data::Database> db_;
  data::Record mcn_{data::table("MCN")};
  Scope scope_;
};

TEST_F(PgViewTest, MonthUnderAFixedYearIsReadAsTheStoredMonthsThatPass) {
  // Texts that are no short number ("3x", " 3", "3.", "+3") are decided by the evaluator: a
  // regular-expression test in SQL would keep the index from seeking the month.
  for (const char* mes : {"3", "03", "3x", " 3", "3.", "+3", "13", "", "04", "12"})
    add("2024", mes);
  add("2023", "3");
  add("2024", "03", "CR");
  const std::string order = "MCN:Ano,MCN:Mes,MCN:Comprobante,MCN:Ccosto";
  struct Case {
    std::string filter;
    std::string sql;  // what the WHERE clause holds
    bool listed;      // the term became a list of stored values
  };
  const Case cases[] = {
      {"MCN:Ano = glo:ano_a AND format(MCN:Mes,@n02) = format(glo:mes_m,@n02)",
       "WHERE ANO = ? AND MES IN (", true},
      {"MCN:Ano = glo:ano_a AND MCN:Mes = 0", "WHERE ANO = ? AND MES IN (", true},
      {"MCN:Ano = glo:ano_a AND NOT format(MCN:Mes,@n02) = '03'", "WHERE ANO = ? AND MES IN (",
       true},
      // No stored month passes: nothing is read.
      {"MCN:Ano = glo:ano_a AND format(MCN:Mes,@n02) = '07'", "WHERE ANO = ? AND 1=0", true},
      // No stored year equals the one asked for.
      {"MCN:Ano = '1999' AND format(MCN:Mes,@n02) = '03'", "WHERE 1=0 AND 1=0", true},
      // No index leads with the month, or the term is only half decided in SQL: unchanged.
      {"format(MCN:Mes,@n02) = format(glo:mes_m,@n02)", "MES ~ '^[0-9]{1,2}$'", false},
      {"MCN:Ano = glo:ano_a AND (format(MCN:Mes,@n02) = '03' AND MCN:Tipo = 'DB')",
       "WHERE ANO = ? AND ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    RecordView v(*db_, mcn_, c.filter, order, scope_);
    EXPECT_NE(v.sql().find(c.sql), std::string::npos) << v.sql();
    if (c.listed) {
      EXPECT_EQ(v.sql().find('~'), std::string::npos) << v.sql();
    }
    const std::vector<long> want = evaluated(c.filter, order);
    EXPECT_EQ(v.count(), want.size());
    EXPECT_EQ(ids(v), want);
  }
}

TEST_F(PgViewTest, ManyStoredValuesKeepTheTermAsItWas) {
  // More distinct months under the year than are worth listing: the short numbers are decided
  // in SQL and every other text on the row, as without the list.
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = '0'; b <= '9'; ++b) add("2024", std::string{a, b});
  add("2024", "03");
  add("2024", " 3");
  const std::string filter =
      "MCN:Ano = glo:ano_a AND format(MCN:Mes,@n02) = format(glo:mes_m,@n02)";
  const std::string order = "MCN:Ano,MCN:Mes";
  RecordView v(*db_, mcn_, filter, order, scope_);
  EXPECT_NE(v.sql().find("MES ~ '^[0-9]{1,2}$'"), std::string::npos) << v.sql();
  const std::vector<long> want = evaluated(filter, order);
  ASSERT_EQ(want.size(), 2u);
  EXPECT_EQ(v.count(), want.size());
  EXPECT_EQ(ids(v), want);
}

// Texts stored with trailing blanks (CHAR columns, payroll's own writes) count as their
// clipped text: equal to the selection, at the bound of a range, or blank.
TEST_F(PgViewTest, PaddedTextsCountAsTheirClippedText) {
  for (const char* mes : {"3", "03", "3", "04"}) add("2024", mes);
  add("2023", "3");
  db_->exec("UPDATE MCN SET MES = MES || ' ' WHERE MES = '3'");
  db_->exec("UPDATE MCN SET TIPO_NOM = 'NQ  ', COMPROBANTE = '000300 ', CCOSTO = '    '");
  db_->exec("UPDATE MCN SET CCOSTO = 'C1 ' WHERE MES = '04'");
  scope_.bind("glo:cmp_h", Value::ofText("000300"));
  const std::string order = "MCN:Ano,MCN:Mes,MCN:Comprobante,MCN:Ccosto";
  const char* const filters[] = {
      "MCN:Ano = glo:ano_a AND format(MCN:Mes,@n02) = format(glo:mes_m,@n02) AND "
      "MCN:Comprobante <= glo:cmp_h",
      "MCN:Ano = glo:ano_a AND MCN:Mes = '3' AND UPPER(MCN:Tipo_nom) = 'NQ'",
      "MCN:Ano = glo:ano_a AND MCN:Ccosto > ''",
      "MCN:Ccosto = 'C1' OR MCN:Ccosto = ''",
  };
  const std::size_t counts[] = {3, 2, 1, 5};
  for (std::size_t i = 0; i < std::size(filters); ++i) {
    SCOPED_TRACE(filters[i]);
    RecordView v(*db_, mcn_, filters[i], order, scope_);
    const std::vector<long> want = evaluated(filters[i], order);
    EXPECT_EQ(want.size(), counts[i]);
    EXPECT_EQ(v.count(), want.size());
    EXPECT_EQ(ids(v), want);
  }
}

}  // namespace
}  // namespace kapor::expr
