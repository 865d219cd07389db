/*
 * Walks the queue once, keeping one running total per employee and looking one entry ahead to find
 * the employee's last.
 */
#include "reports/provisions/entity_queue.hpp"

#include <iterator>

namespace kapor::reports {

void walkEmployees(const EntityQueue& q, EmployeeBase base,
                   const std::function<void(const EntityQueue::Key&, const EntityQueue::Entry&,
                                            const EmployeeTotal&, bool last)>& entry,
                   const std::function<void(const EmployeeTotal&)>& employeeEnd) {
  EmployeeTotal total;
  for (auto it = q.begin(); it != q.end(); ++it) {
    const auto& [key, e] = *it;
    if (total.entities > 0 && key[0] != total.employee) total = EmployeeTotal{};
    total.employee = key[0];
    ++total.entities;
    // Entity bases of 100 and then 80 leave 100 with FirstEntity and 80 with LastEntity; they are
    // never added.
    if (total.entities == 1 || base == EmployeeBase::LastEntity) total.base = e.base.value();
    total.debit.add(e.debit.value());
    total.credit.add(e.credit.value());
    total.info = e.first;
    const auto next = std::next(it);
    // Key order keeps an employee's entries together, so a different next code ends the employee.
    const bool last = next == q.end() || next->first[0] != key[0];
    if (entry) entry(key, e, total, last);
    if (last && employeeEnd) employeeEnd(total);
  }
}

}  // namespace kapor::reports
