#include "reports/common/employees.hpp"

#include "base/text.hpp"

namespace kapor::reports {

Employees::Employees(data::Database& db, bool wholeTable, EmployeeRow row)
    : db_(db),
      emp_(data::table("EMP")),
      linked_(data::table("EMP")),
      keepRow_(row == EmployeeRow::Whole),
      iEmpleado_(emp_.index("EMPLEADO")),
      iDocument_(emp_.index("DOCTO_IDENT")),
      iSurnames_(emp_.index("APELLIDOS")),
      iNames_(emp_.index("NOMBRES")),
      iLink_(emp_.index("EMP_VINCULADO")) {
  if (!wholeTable) return;
  std::vector<int> fields;
  if (!keepRow_) fields = {iDocument_, iSurnames_, iNames_, iLink_};  // and the key, EMPLEADO
  whole_.emplace(db, emp_.def(), kWholeTableRows, std::move(fields));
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
  const std::string link = clip(emp.text(iLink_));
  e.document = emp.text(iDocument_);
  e.name = clip(fitChars(clip(emp.text(iSurnames_)) + " " + clip(emp.text(iNames_)), 30));
  if (keepRow_) e.row = emp;
  if (!link.empty()) {
    const data::Record& linked = read(link, linked_, found);
    if (found) e.code = linked.text(iEmpleado_);
  }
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
