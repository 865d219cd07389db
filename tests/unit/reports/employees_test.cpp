// The employee shown for a movement's code is the same whether the employees are read one by
// one or the whole table at once: the code shown (a linked employee's when it exists), the
// document, the name and the row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "data/database.hpp"
#include "reports/common/employees.hpp"

namespace kapor {
namespace {

namespace fs = std::filesystem;

TEST(Employees, TheWholeTableShowsWhatReadsByKeyShow) {
  const fs::path path =
      fs::temp_directory_path() / ("kapor_employees_" + std::to_string(getpid()) + ".db");
  fs::remove(path);
  auto db = data::openDatabase(path.string(), true);
  data::createSchema(*db);
  struct Emp {
    const char* code;
    const char* linked;
    const char* surnames;
  };
  for (const Emp& e : {Emp{"1001", "", "Rojas"}, Emp{"1002", "1001", "Mora"},
                       Emp{"1003", "9999", "Diaz"}, Emp{"1004", "1004", "Vega"}}) {
    data::Record r(data::table("EMP"));
    r.setText("EMPLEADO", e.code);
    r.setText("EMP_VINCULADO", e.linked);
    r.setText("APELLIDOS", e.surnames);
    r.setText("NOMBRES", "Ana");
    r.setText("DOCTO_IDENT", std::string("CC") + e.code);
    data::insertRecord(*db, r);
  }
  reports::Employees one(*db), whole(*db, true);
  // Own; linked; linked to nobody; linked to itself; missing; trailing blanks as a key is sent.
  for (const char* code : {"1001", "1002", "1003", "1004", "2000", "1001  ", "1002 ", ""}) {
    SCOPED_TRACE(std::string("\"") + code + "\"");
    const reports::EmployeeShown& a = one.of(code);
    const reports::EmployeeShown& b = whole.of(code);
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
  for (const char* ext : {"", "-wal", "-shm"}) fs::remove(path.string() + ext);
}

}  // namespace
}  // namespace kapor
