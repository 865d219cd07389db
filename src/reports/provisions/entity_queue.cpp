#include "reports/provisions/entity_queue.hpp"

#include "base/text.hpp"

namespace kapor::reports {

EntityAmounts entityAmounts(std::string_view nature, double value, double base) {
  if (nature == "DB") return {base, value, 0};
  return {0, 0, value};
}

EntityEntry& EntityQueue::add(std::string_view employee, std::string_view entity, double base,
                              double debit, double credit,
                              const std::function<void(EntityEntry&)>& describe) {
  Key key{clip(employee), clip(entity)};
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    EntityEntry e;
    e.employee = key.first;
    e.entity = key.second;
    if (describe) describe(e);
    it = entries_.emplace(std::move(key), std::move(e)).first;
  }
  EntityEntry& e = it->second;
  e.base.add(base);
  e.debit.add(debit);
  e.credit.add(credit);
  return e;
}

void walkEmployees(const EntityQueue& q, EmployeeBase base,
                   const std::function<void(const EntityEntry&, const EmployeeTotal&)>& entry,
                   const std::function<void(const EmployeeTotal&)>& employeeEnd) {
  EmployeeTotal total;
  bool open = false;
  for (const auto& [key, e] : q) {
    if (open && e.employee != total.employee) {
      if (employeeEnd) employeeEnd(total);
      total = EmployeeTotal{};
    }
    open = true;
    total.employee = e.employee;
    ++total.entities;
    if (total.entities == 1 || base == EmployeeBase::LastEntity) total.base = e.base.value();
    total.debit.add(e.debit.value());
    total.credit.add(e.credit.value());
    total.shownCode = e.shownCode;
    total.document = e.document;
    total.name = e.name;
    if (entry) entry(e, total);
  }
  if (open && employeeEnd) employeeEnd(total);
}

}  // namespace kapor::reports
