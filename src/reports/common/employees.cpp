#include "reports/common/employees.hpp"

#include "base/text.hpp"

namespace kapor::reports {

Employees::Employees(data::Database& db, bool wholeTable)
    : db_(db), emp_(data::table("EMP")), linked_(data::table("EMP")) {
  if (wholeTable) whole_.emplace(db, emp_.def(), kWholeTableRows);
}

bool Employees::read(const std::string& code, data::Record& r) {
  return whole_ ? whole_->fetch(code, r) : data::fetchByKey(db_, r, {code});
}

EmployeeShown Employees::shown(const std::string& code) {
  EmployeeShown e;
  e.code = code;
  // A missing employee prints a blank document and name; its movements still count.
  read(code, emp_);
  const std::string link = clip(emp_.text("EMP_VINCULADO"));
  if (!link.empty() && read(link, linked_)) e.code = linked_.text("EMPLEADO");
  e.document = emp_.text("DOCTO_IDENT");
  e.name = clip(fitChars(clip(emp_.text("APELLIDOS")) + " " + clip(emp_.text("NOMBRES")), 30));
  e.row = emp_;
  return e;
}

const EmployeeShown& Employees::of(const std::string& code) {
  auto it = cache_.find(code);
  if (it != cache_.end()) return it->second;
  return cache_.emplace(code, shown(code)).first->second;
}

}  // namespace kapor::reports
