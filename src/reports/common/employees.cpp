#include "reports/common/employees.hpp"

#include "base/text.hpp"

namespace kapor::reports {

Employees::Employees(data::Database& db)
    : db_(db), emp_(data::table("EMP")), linked_(data::table("EMP")) {}

const EmployeeShown& Employees::of(const std::string& code) {
  auto it = cache_.find(code);
  if (it != cache_.end()) return it->second;
  EmployeeShown e;
  e.code = code;
  // A missing employee prints a blank document and name; its movements still count.
  if (!data::fetchByKey(db_, emp_, {code})) emp_.clear();
  const std::string link = clip(emp_.text("EMP_VINCULADO"));
  if (!link.empty() && data::fetchByKey(db_, linked_, {link})) e.code = linked_.text("EMPLEADO");
  e.document = emp_.text("DOCTO_IDENT");
  e.name = clip(fitChars(clip(emp_.text("APELLIDOS")) + " " + clip(emp_.text("NOMBRES")), 30));
  e.row = emp_;
  return cache_.emplace(code, std::move(e)).first->second;
}

}  // namespace kapor::reports
