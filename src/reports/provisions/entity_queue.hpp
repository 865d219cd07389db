#pragma once
// The employee-by-entity queue of the provisions and parafiscal contributions reports (QLOC):
// one entry per employee and entity, its amounts summed over every movement of the pair, read
// in key order (employee code, then entity code, as texts), and the employee totals printed
// from it.
#include <functional>
#include <string>
#include <string_view>

#include "base/money.hpp"
#include "base/text.hpp"
#include "reports/common/totals.hpp"

namespace kapor::reports {

// What the first movement of an employee and entity found; later ones only add amounts.
struct EntityInfo {
  std::string shownCode;    // the code printed for the employee (a linked employee's own)
  std::string document;     // identity document of the employee
  std::string description;  // the entity's description (the detailed report only)
  std::string name;         // surnames and given names
};

// Keyed by the pair of texts, never their concatenation: employee "1" with entity "23" and
// employee "12" with entity "3" are two entries.
using EntityQueue = KeyedTotals<2, EntityInfo>;

// Only a debit carries its base: a movement whose nature is not "DB" (trailing blanks aside)
// adds none.
inline double rowBase(std::string_view nature, double base) {
  return clipView(nature) == "DB" ? base : 0;
}

// An employee's line: the code shown, document and name of the employee's entries, the summed
// debits and credits, and one entity's base (the employee's base is never a sum).
struct EmployeeTotal {
  std::string employee;
  EntityInfo info;
  double base = 0;
  MoneySum debit, credit;
  int entities = 0;
};

enum class EmployeeBase {
  FirstEntity,  // the detailed report: the base of the employee's first entity in key order
  LastEntity,   // the summary report: the base of the last one
};

// Walks the queue in key order: `entry` for each entry with its employee's total so far (that
// entry included) and whether it is the employee's last entry; `employeeEnd` with the total
// after an employee's last entry.
void walkEmployees(const EntityQueue& q, EmployeeBase base,
                   const std::function<void(const EntityQueue::Key&, const EntityQueue::Entry&,
                                            const EmployeeTotal&, bool last)>& entry,
                   const std::function<void(const EmployeeTotal&)>& employeeEnd);

}  // namespace kapor::reports
