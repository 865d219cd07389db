// A report that names its fields has the database return only those columns of a
// "SELECT * FROM MCN ... ORDER BY" statement: the select of them over the statement keeps its
// rows and their order on both backends, and any other statement goes as it is.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reports/common/sql_report.hpp"
#include "support/database.hpp"

namespace kapor::reports {
namespace {

using test::Backend;

TEST(NarrowStatement, OnlyAStatementOfEveryColumnWithAPlainOrderIsWrapped) {
  const std::vector<std::string> fields = {"EMPLEADO", "TIPO", "VALOR"};
  const std::string wrapped = "SELECT EMPLEADO, TIPO, VALOR FROM (";
  struct Case {
    std::string sql;
    bool wraps;
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM MCN WHERE MCN.ANO = '2026' ORDER BY MCN.ANO,MCN.EMPLEADO", true},
      {" SELECT * FROM MCN  WHERE MCN.ANO = '2026' ORDER BY MCN.ANO, MCN.EMPLEADO DESC", true},
      {"select * from mcn where mcn.ano = '2026' order by mcn.ano", true},
      // No order, or one the proof of the totals would not take apart either.
      {"SELECT * FROM MCN WHERE MCN.ANO = '2026'", false},
      {"SELECT * FROM MCN WHERE MCN.ANO = '2026' ORDER BY UPPER(MCN.EMPLEADO)", false},
      {"SELECT * FROM MCN WHERE MCN.ANO = '2026' ORDER BY MCN.ANO LIMIT 5", false},
      // Not every column of MCN: what it returns is the statement's own business.
      {"SELECT EMPLEADO FROM MCN WHERE MCN.ANO = '2026' ORDER BY MCN.ANO", false},
      {"SELECT * FROM MCNX WHERE ANO = '2026' ORDER BY ANO", false},
      {"SELECT * FROM MCN, EMP WHERE MCN.ANO = '2026' ORDER BY MCN.ANO", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::string out = narrowStatement(c.sql, fields);
    if (c.wraps) {
      EXPECT_EQ(out, wrapped + c.sql + "\n) AS kapor_rows");
    } else {
      EXPECT_EQ(out, c.sql);
    }
  }
  EXPECT_EQ(narrowStatement(cases[0].sql, {}), cases[0].sql) << "no fields named: every column";
}

class NarrowedRows : public ::testing::TestWithParam<Backend> {};

// Postings in a shuffled order with repeated keys: the order the statement asks for needs a
// sort on either backend, and the narrowed statement must give the same rows in that order.
TEST_P(NarrowedRows, ComeInTheStatementsOrder) {
  if (GetParam() == Backend::Postgres && test::postgresConninfo().empty())
    GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
  test::TempDatabase temp("narrowed", GetParam());
  auto db = temp.open();
  std::vector<int> ids(300);
  for (int i = 0; i < 300; ++i) ids[static_cast<std::size_t>(i)] = i + 1;
  std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
  db->begin();
  for (int id : ids)
    test::insertRow(*db, "MCN",
                    {{"ID", std::to_string(id)},
                     {"ANO", "2026"},
                     {"MES", id % 5 ? "03" : "04"},
                     {"TIPO_PPR", id % 2 ? "N" : "V"},
                     {"COMPROBANTE", "0001" + std::to_string(id % 3)},
                     {"AREA", std::string(1, static_cast<char>('A' + id % 4))},
                     {"CCOSTO", "C" + std::to_string(id % 7)},
                     {"EMPLEADO", "E" + std::to_string(id % 11)},
                     {"TIPO", id % 3 ? "DB" : "CR"},
                     {"VALOR", std::to_string(id)}});
  db->commit();
  const std::string sql =
      "SELECT * FROM MCN WHERE MCN.TIPO_PPR = 'N' And MCN.ANO  = '2026' AND MCN.MES  = '03' "
      "AND MCN.AREA  >= 'A' AND MCN.AREA <= 'C' ORDER BY MCN.TIPO_PPR,MCN.ANO,MCN.MES,"
      "MCN.COMPROBANTE,MCN.AREA,MCN.CCOSTO,MCN.EMPLEADO,MCN.ID";
  auto idsOf = [&](const std::string& statement, int idColumn) {
    std::vector<long long> out;
    auto c = db->passThrough(statement);
    while (c->next()) out.push_back(static_cast<long long>(c->real(idColumn)));
    return out;
  };
  const std::vector<long long> whole = idsOf(sql, 0);
  ASSERT_GT(whole.size(), 50u);
  const std::string narrowed = narrowStatement(sql, {"EMPLEADO", "ID", "VALOR"});
  ASSERT_NE(narrowed, sql);
  EXPECT_EQ(idsOf(narrowed, 1), whole);
}

INSTANTIATE_TEST_SUITE_P(Backends, NarrowedRows,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return test::backendName(info.param); });

}  // namespace
}  // namespace kapor::reports
