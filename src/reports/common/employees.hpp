#pragma once
// The employee of a movement as the provisions and classified reports print it: the code shown
// (a linked employee's own code when the employee record names one that exists), the identity
// document and the name. Read once per code: the tables do not change while a report reads its
// snapshot.
#include <cstddef>
#include <string>
#include <unordered_map>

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
  explicit Employees(data::Database& db);
  const EmployeeShown& of(const std::string& code);

  // A run that has read this many employees one by one reads the rest of a table of at most
  // kWholeTable rows in one statement: a month's movements name most of the employees, and one
  // read costs far less than hundreds.
  static constexpr std::size_t kSingleReads = 32;
  static constexpr std::size_t kWholeTable = 20000;

 private:
  // The EMP row whose key is `code`, as a read by key finds it; false, and a blank record,
  // when there is none.
  bool read(data::Record& r, const std::string& code);
  void readWholeTable();

  data::Database& db_;
  data::Record emp_, linked_;
  std::unordered_map<std::string, EmployeeShown> cache_;  // its elements never move
  std::size_t singleReads_ = 0;
  bool whole_ = false;  // the table was read whole into rows_ (or is too large to be)
  bool tried_ = false;
  std::unordered_map<std::string, data::Record> rows_;  // by the key as stored
};

}  // namespace kapor::reports
