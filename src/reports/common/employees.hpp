#pragma once
// The employee of a movement as the provisions and classified reports print it: the code shown
// (a linked employee's own code when the employee record names one that exists), the identity
// document and the name. Read once per code: the tables do not change while a report reads its
// snapshot.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "data/database.hpp"
#include "reports/common/descriptions.hpp"

namespace kapor::reports {

struct EmployeeShown {
  std::string code;      // LOC:EMPLEADOMCN: the movement's employee, or the linked employee
  std::string document;  // EMP:DOCTO_IDENT; blank when the employee is not in EMP
  std::string name;      // GLO:NMBTRB: surnames, a blank, given names (30 characters)
  // The employee's EMP row; blank when it is not there, or with EmployeeRow::ShownOnly.
  data::Record row{data::table("EMP")};
};

// Whether EmployeeShown::row is wanted: a report that prints only the code, document and name
// reads only their fields, and leaves `row` blank.
enum class EmployeeRow { Whole, ShownOnly };

class Employees {
 public:
  // With `wholeTable`, the first code asked for reads EMP in one statement (up to
  // kWholeTableRows rows, as a SmallTable), for a report that meets most employees: one
  // statement instead of one per employee and linked employee.
  explicit Employees(data::Database& db, bool wholeTable = false,
                     EmployeeRow row = EmployeeRow::Whole);
  const EmployeeShown& of(std::string_view code);

  static constexpr std::size_t kWholeTableRows = 20000;

 private:
  // The EMP row of `code`: where the whole table holds it, else read into `r`; `found` false,
  // and the row blank, when there is none.
  const data::Record& read(const std::string& code, data::Record& r, bool& found);
  void shown(const std::string& code, EmployeeShown& e);

  data::Database& db_;
  data::Record emp_, linked_;
  bool keepRow_;
  // The fields read, found once.
  int iEmpleado_, iDocument_, iSurnames_, iNames_, iLink_;
  std::optional<SmallTable> whole_;
  // Rows come in entity order, so employees alternate: each row looks its employee up by hash,
  // without a copy of the code. The entries never move, so what `of` returns stays valid.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, EmployeeShown, Hash, std::equal_to<>> cache_;
};

}  // namespace kapor::reports
