#include "reports/common/employees.hpp"

#include "base/text.hpp"

namespace kapor::reports {

Employees::Employees(data::Database& db, bool wholeTable)
    : db_(db), emp_(data::table("EMP")), linked_(data::table("EMP")) {
  if (wholeTable) whole_.emplace(db, emp_.def(), kWholeTableRows);
}

const data::Record& Employees::read(const std::string& code, data::Record& r, bool& found) {
  // A row of the table read whole is used where it stands.
  if (whole_)
    if (const data::Record* row = whole_->find(code)) {
      found = true;
      return *row;
    }
  found = whole_ ? whole_->fetch(code, r) : data::fetchByKey(db_, r, {code});
  return r;
}

void Employees::shown(const std::string& code, EmployeeShown& e) {
  e.code = code;
  // A missing employee prints a blank document and name; its movements still count.
  bool found = false;
  const data::Record& emp = read(code, emp_, found);
  const std::string link = clip(emp.text("EMP_VINCULADO"));
  if (!link.empty()) {
    const data::Record& linked = read(link, linked_, found);
    if (found) e.code = linked.text("EMPLEADO");
  }
  e.document = emp.text("DOCTO_IDENT");
  e.name = clip(fitChars(clip(emp.text("APELLIDOS")) + " " + clip(emp.text("NOMBRES")), 30));
  e.row = emp;
}

const EmployeeShown& Employees::of(std::string_view code) {
  auto it = cache_.find(code);
  if (it != cache_.end()) return it->second;
  it = cache_.try_emplace(std::string(code)).first;
  try {
    shown(it->first, it->second);
  } catch (...) {
    cache_.erase(it);  // a read that failed leaves no half-filled employee behind
    throw;
  }
  return it->second;
}

}  // namespace kapor::reports
