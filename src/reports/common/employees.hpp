#pragma once
// The employee of a movement as the provisions and classified reports print it: the code shown
// (a linked employee's own code when the employee record names one that exists), the identity
// document and the name. Read once per code: the tables do not change while a report reads its
// snapshot.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "data/database.hpp"
#include "reports/common/descriptions.hpp"

namespace kapor::reports {

struct EmployeeShown {
  std::string code;      // LOC:EMPLEADOMCN: the movement's employee, or the linked employee
  std::string document;  // EMP:DOCTO_IDENT; blank when the employee is not in EMP
  std::string name;      // GLO:NMBTRB: surnames, a blank, given names (30 characters)
  data::Record row{data::table("EMP")};  // the employee's EMP row; blank when it is not there
};

class Employees {
 public:
  // With `wholeTable`, the first code asked for reads EMP in one statement (up to
  // kWholeTableRows rows, as a SmallTable), for a report that meets most employees: one
  // statement instead of one per employee and linked employee.
  explicit Employees(data::Database& db, bool wholeTable = false);
  const EmployeeShown& of(const std::string& code);

  static constexpr std::size_t kWholeTableRows = 20000;

 private:
  // The EMP row of `code` into `r`; false, and `r` blank, when there is none.
  bool read(const std::string& code, data::Record& r);
  EmployeeShown shown(const std::string& code);

  data::Database& db_;
  data::Record emp_, linked_;
  std::optional<SmallTable> whole_;
  std::map<std::string, EmployeeShown, std::less<>> cache_;
};

}  // namespace kapor::reports
