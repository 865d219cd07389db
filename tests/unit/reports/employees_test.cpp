// The employees as the provisions and classified reports show them: past the first reads by key
// the rest of the table comes in one read, and every employee shows as a read by key shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/traced_database.hpp"
#include "reports/common/employees.hpp"
#include "support/database.hpp"

namespace kapor::reports {
namespace {

using test::Backend;

class EmployeesShown : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Postgres && test::postgresConninfo().empty())
      GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
    db_ = std::make_unique<test::TempDatabase>("employees", GetParam());
    auto db = db_->open();
    // More employees than a run reads one by one; some linked to another, one to a missing
    // employee, and names past the 30 characters shown.
    for (int i = 1; i <= static_cast<int>(Employees::kSingleReads) + 20; ++i) {
      const std::string code = "E" + std::to_string(i);
      std::string link;
      if (i % 7 == 0) link = "E" + std::to_string(i + 1);
      if (i == 10) link = "GONE";
      test::insertRow(*db, "EMP",
                      {{"EMPLEADO", code},
                       {"DOCTO_IDENT", "CC" + std::to_string(1000 + i)},
                       {"APELLIDOS", i == 3 ? "De la Torre Bermudez y Castellanos" : "Apellido"},
                       {"NOMBRES", "Nombre " + std::to_string(i)},
                       {"EMP_VINCULADO", link}});
    }
  }

  std::unique_ptr<test::TempDatabase> db_;
};

std::string shown(const EmployeeShown& e) {
  return e.code + "|" + e.document + "|" + e.name + "|" + e.row.text("EMPLEADO");
}

TEST_P(EmployeesShown, TheWholeTableShowsEveryEmployeeAsAReadByKey) {
  const int n = static_cast<int>(Employees::kSingleReads) + 20;
  // Codes asked for in a run's order: known ones, with trailing blanks, missing ones, again.
  std::vector<std::string> codes;
  for (int i = n; i >= 1; --i) codes.push_back("E" + std::to_string(i));
  codes.insert(codes.end(), {"E5  ", "NOBODY", "", "E7", "E14", "E10", "E3"});

  int reads = 0;
  auto db = std::make_unique<data::TracedDatabase>(
      db_->open(), [&](data::Channel, const std::string& sql) {
        reads += sql.find("FROM EMP") != std::string::npos;
      });
  Employees run(*db);
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    // One employee read by key alone, in a run of its own.
    auto single = db_->open();
    Employees alone(*single);
    EXPECT_EQ(shown(run.of(code)), shown(alone.of(code)));
  }
  // The first ones by key (each with its linked employee), then a count and the whole table.
  EXPECT_LE(reads, static_cast<int>(Employees::kSingleReads) + 2);
  EXPECT_EQ(shown(run.of("E3")), "E3|CC1003|De la Torre Bermudez y Castell|E3");
  EXPECT_EQ(shown(run.of("E14")), "E15|CC1014|Apellido Nombre 14|E14");
  EXPECT_EQ(shown(run.of("E10")), "E10|CC1010|Apellido Nombre 10|E10");
  EXPECT_EQ(shown(run.of("NOBODY")), "NOBODY|||");
}

INSTANTIATE_TEST_SUITE_P(Backends, EmployeesShown,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return std::string(test::backendName(info.param)); });

}  // namespace
}  // namespace kapor::reports
