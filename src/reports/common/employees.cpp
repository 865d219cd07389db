#include "reports/common/employees.hpp"

#include "base/text.hpp"

namespace kapor::reports {

Employees::Employees(data::Database& db, bool wholeTable)
    : db_(db), emp_(data::table("EMP")), linked_(data::table("EMP")), wholeTable_(wholeTable) {}

void Employees::readWholeTable() {
  wholeTable_ = false;
  auto c = data::readTable(db_, emp_.def());
  data::Record r(emp_.def());
  // Keyed by the code as stored, not as the record clips it: a stored "E5 " is no answer to a
  // read of "E5".
  const int code = emp_.def().fieldIndex("EMPLEADO");
  while (rows_.size() < kWholeTableRows && c->next()) {
    data::loadRecord(*c, r);
    rows_.emplace(std::string(c->text(code)), r);
  }
}

// Among the rows read at once, a code is looked up as a read by key sends it (clipped, cut to
// the field's width) and compared exactly, as the database compares it; a code not among them
// (or past the rows read) is read by key.
EmployeeShown Employees::shown(const std::string& code) {
  EmployeeShown e;
  e.code = code;
  const data::FieldDef& f = emp_.def().field(emp_.def().fieldIndex("EMPLEADO"));
  auto row = [&](const std::string& key, data::Record& r) {
    std::string_view sent = clipView(key);
    const std::string k = f.width > 0 && sent.size() > static_cast<std::size_t>(f.width)
                              ? fitChars(sent, static_cast<std::size_t>(f.width))
                              : std::string(sent);
    if (auto it = rows_.find(k); it != rows_.end()) {
      r = it->second;
      return true;
    }
    return data::fetchByKey(db_, r, {key});
  };
  // A missing employee prints a blank document and name; its movements still count.
  if (!row(code, emp_)) emp_.clear();
  const std::string link = clip(emp_.text("EMP_VINCULADO"));
  if (!link.empty() && row(link, linked_)) e.code = linked_.text("EMPLEADO");
  e.document = emp_.text("DOCTO_IDENT");
  e.name = clip(fitChars(clip(emp_.text("APELLIDOS")) + " " + clip(emp_.text("NOMBRES")), 30));
  e.row = emp_;
  return e;
}

const EmployeeShown& Employees::of(const std::string& code) {
  auto it = cache_.find(code);
  if (it != cache_.end()) return it->second;
  if (wholeTable_) readWholeTable();
  return cache_.emplace(code, shown(code)).first->second;
}

}  // namespace kapor::reports
