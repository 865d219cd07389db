// The employees as the provisions and classified reports show them: the whole table comes in one
// read, and every employee shows as a read by key shows it: the code shown (a linked employee's
// when it exists), the document, the name and the row.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/database.hpp"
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
    for (int i = 1; i <= 52; ++i) {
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
  const int n = 52;
  // Codes asked for in a run's order: known ones, with trailing blanks, missing ones, again.
  std::vector<std::string> codes;
  for (int i = n; i >= 1; --i) codes.push_back("E" + std::to_string(i));
  codes.insert(codes.end(), {"E5  ", "NOBODY", "", "E7", "E14", "E10", "E3"});

  int reads = 0;
  auto db = std::make_unique<data::TracedDatabase>(
      db_->open(), [&](data::Channel, const std::string& sql) {
        reads += sql.find("FROM EMP") != std::string::npos;
      });
  Employees run(*db, true);
  // A run that prints only the code, document and name reads only their fields.
  auto other = db_->open();
  Employees printed(*other, true, EmployeeRow::ShownOnly);
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    // One employee read by key alone, in a run of its own.
    auto single = db_->open();
    Employees alone(*single);
    const EmployeeShown& a = alone.of(code);
    EXPECT_EQ(shown(run.of(code)), shown(a));
    const EmployeeShown& p = printed.of(code);
    EXPECT_EQ(p.code + "|" + p.document + "|" + p.name, a.code + "|" + a.document + "|" + a.name);
  }
  // The whole table once; by key only the codes it does not hold ("NOBODY", "", "GONE").
  EXPECT_LE(reads, 4);
  EXPECT_EQ(shown(run.of("E3")), "E3|CC1003|De la Torre Bermudez y Castell|E3");
  EXPECT_EQ(shown(run.of("E14")), "E15|CC1014|Apellido Nombre 14|E14");
  EXPECT_EQ(shown(run.of("E10")), "E10|CC1010|Apellido Nombre 10|E10");
  EXPECT_EQ(shown(run.of("NOBODY")), "NOBODY|||");
}

TEST(Employees, TheWholeTableShowsWhatReadsByKeyShow) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kapor_employees_" + std::to_string(getpid()) + ".db");
  std::filesystem::remove(path);
  auto db = data::openDatabase(path.string(), true);
  data::createSchema(*db);
  struct Emp {
    const char* code;
    const char* linked;
    const char* surnames;
  };
  for (const Emp& e : {Emp{"1001", "", "Rojas"}, Emp{"1002", "1001", "Mora"},
                       Emp{"1003", "9999", "Diaz"}, Emp{"1004", "1004", "Vega"},
                       Emp{"1005", "", "Paz"}}) {
    data::Record r(data::table("EMP"));
    r.setText("EMPLEADO", e.code);
    r.setText("EMP_VINCULADO", e.linked);
    r.setText("APELLIDOS", e.surnames);
    r.setText("NOMBRES", "Ana");
    r.setText("DOCTO_IDENT", std::string("CC") + e.code);
    data::insertRecord(*db, r);
  }
  // Stored with a trailing blank, which a read by key of "1005" does not find.
  db->exec("UPDATE EMP SET EMPLEADO = '1005 ' WHERE EMPLEADO = '1005'");
  Employees one(*db), whole(*db, true);
  // Own; linked; linked to nobody; linked to itself; missing; trailing blanks as a key is sent;
  // a stored code with a trailing blank.
  for (const char* code :
       {"1001", "1002", "1003", "1004", "2000", "1001  ", "1002 ", "", "1005", "1005 "}) {
    SCOPED_TRACE(std::string("\"") + code + "\"");
    const EmployeeShown& a = one.of(code);
    const EmployeeShown& b = whole.of(code);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.document, b.document);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.row.text("EMPLEADO"), b.row.text("EMPLEADO"));
    EXPECT_EQ(a.row.text("GRUPO"), b.row.text("GRUPO"));
  }
  EXPECT_EQ(whole.of("1002").code, "1001");
  EXPECT_EQ(whole.of("1002").name, "Mora Ana");
  EXPECT_EQ(whole.of("1003").code, "1003");
  EXPECT_EQ(whole.of("2000").name, "");
  EXPECT_EQ(whole.of("1001  ").document, "CC1001");
  db.reset();
  for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + ext);
}

INSTANTIATE_TEST_SUITE_P(Backends, EmployeesShown,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return std::string(test::backendName(info.param)); });

}  // namespace
}  // namespace kapor::reports
