#include "reports/common/employees.hpp"

#include <utility>

#include "base/text.hpp"

namespace kapor::reports {

Employees::Employees(data::Database& db)
    : db_(db), emp_(data::table("EMP")), linked_(data::table("EMP")) {}

bool Employees::read(data::Record& r, const std::string& code) {
  if (!whole_ && !tried_ && ++singleReads_ > kSingleReads) readWholeTable();
  if (!whole_) return data::fetchByKey(db_, r, {code});
  // The key as a read by key binds it: clipped and cut to the field's width.
  const data::TableDef& t = r.def();
  const data::FieldDef& f = t.field(t.fieldIndex(t.key.front()));
  std::string key = clip(code);
  if (f.width > 0) key = fitChars(key, static_cast<std::size_t>(f.width));
  const auto it = rows_.find(key);
  if (it == rows_.end()) {
    r.clear();
    return false;
  }
  r = it->second;
  return true;
}

void Employees::readWholeTable() {
  tried_ = true;
  const data::TableDef& t = emp_.def();
  {
    auto n = db_.query("SELECT COUNT(*) FROM " + t.name);
    if (!n->next() || n->real(0) > static_cast<double>(kWholeTable)) return;
  }
  const int key = t.fieldIndex(t.key.front());
  auto c = db_.query("SELECT " + data::selectList(t) + " FROM " + t.name);
  while (c->next()) {
    data::Record r(t);
    data::loadRecord(*c, r);
    rows_.emplace(std::string(c->text(key)), std::move(r));
  }
  whole_ = true;
}

const EmployeeShown& Employees::of(const std::string& code) {
  auto it = cache_.find(code);
  if (it != cache_.end()) return it->second;
  EmployeeShown e;
  e.code = code;
  // A missing employee prints a blank document and name; its movements still count.
  read(emp_, code);
  const std::string link = clip(emp_.text("EMP_VINCULADO"));
  if (!link.empty() && read(linked_, link)) e.code = linked_.text("EMPLEADO");
  e.document = emp_.text("DOCTO_IDENT");
  e.name = clip(fitChars(clip(emp_.text("APELLIDOS")) + " " + clip(emp_.text("NOMBRES")), 30));
  e.row = emp_;
  return cache_.emplace(code, std::move(e)).first->second;
}

}  // namespace kapor::reports
