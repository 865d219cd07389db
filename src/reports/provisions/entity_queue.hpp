#pragma once
// The employee-by-entity queue of the provisions and parafiscal contributions reports: one
// entry per employee and entity, its amounts summed over every movement of the pair, read in
// key order (employee code, then entity code, as texts), and the employee totals printed from
// it.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/money.hpp"

namespace kapor::reports {

// A movement's share: its value as a debit when its nature is exactly "DB", else as a credit;
// only a debit carries its base.
struct EntityAmounts {
  double base = 0, debit = 0, credit = 0;
};
EntityAmounts entityAmounts(std::string_view nature, double value, double base);

struct EntityEntry {
  std::string employee, entity;  // the key: MCN:EMPLEADO and MCN:CODIGO_PPR, clipped
  // What the first movement of the pair found; later movements only add their amounts.
  std::string shownCode;    // the code printed for the employee (a linked employee's own)
  std::string document;     // identity document of the employee
  std::string description;  // the entity's description
  std::string name;         // surnames and given names
  MoneySum base, debit, credit;
};

class EntityQueue {
 public:
  // The key is the pair of texts, never their concatenation: employee "1" with entity "23" and
  // employee "12" with entity "3" are two entries.
  using Key = std::pair<std::string, std::string>;

  // Adds one movement's base, debit and credit to its employee and entity. A new entry is
  // described by `describe` first (once per entry, at its first movement).
  EntityEntry& add(std::string_view employee, std::string_view entity, double base, double debit,
                   double credit, const std::function<void(EntityEntry&)>& describe);

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }
  // Entries in key order.
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::map<Key, EntityEntry> entries_;
};

// An employee's total line: the code shown, document and name of the employee's entries, the
// summed debits and credits, and one entity's base (the employee's base is never a sum).
struct EmployeeTotal {
  std::string employee, shownCode, document, name;
  double base = 0;
  MoneySum debit, credit;
  int entities = 0;
};

enum class EmployeeBase {
  FirstEntity,  // the detailed report: the base of the employee's first entity in key order
  LastEntity,   // the summary report: the base of the last one
};

// Walks the queue in key order: `entry` for each entry, with the total of its employee so far
// (already holding that entry), and `employeeEnd` with the total after an employee's last
// entry.
void walkEmployees(const EntityQueue& q, EmployeeBase base,
                   const std::function<void(const EntityEntry&, const EmployeeTotal&)>& entry,
                   const std::function<void(const EmployeeTotal&)>& employeeEnd);

}  // namespace kapor::reports
