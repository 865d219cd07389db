#pragma once
// The employee of a movement as the provisions and classified reports print it: the code shown
// (a linked employee's own code when the employee record names one that exists), the identity
// document and the name. Read once per code: the tables do not change while a report reads its
// snapshot.
#include <functional>
#include <map>
#include <string>

#include "data/database.hpp"

namespace kapor::reports {

struct EmployeeShown {
  std::string code;      // LOC:EMPLEADOMCN: the movement's employee, or the linked employee
  std::string document;  // EMP:DOCTO_IDENT; blank when the employee is not in EMP
  std::string name;      // GLO:NMBTRB: surnames, a blank, given names (30 characters)
  data::Record row{data::table("EMP")};  // the employee's EMP row; blank when it is not there
};

class Employees {
 public:
  // With `wholeTable`, the first code asked for reads the rows of EMP in one statement (up to
  // kWholeTableRows of them), for a report that meets most employees: one statement instead of
  // one per employee and linked employee. A code not among them is read by key as before.
  explicit Employees(data::Database& db, bool wholeTable = false);
  const EmployeeShown& of(const std::string& code);

  static constexpr std::size_t kWholeTableRows = 20000;

 private:
  void readWholeTable();
  EmployeeShown shown(const std::string& code);

  data::Database& db_;
  data::Record emp_, linked_;
  bool wholeTable_;
  // The rows read in one statement, by their stored code.
  std::map<std::string, data::Record, std::less<>> rows_;
  std::map<std::string, EmployeeShown, std::less<>> cache_;
};

}  // namespace kapor::reports
