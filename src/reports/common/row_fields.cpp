/*
 * Copies result columns into record fields by name, through a column map built once. Later load
 * calls reuse that map, so their cursors must keep the first one's column order and their records
 * its field order.
 */
#include "reports/common/row_fields.hpp"

#include <cstdlib>

#include "base/text.hpp"

namespace kapor::reports {

void RowFields::load(data::Record& r, const data::Cursor& c) {
  if (!mapped_) {
    mapped_ = true;
    for (int i = 0; i < c.columnCount(); ++i) {
      std::string name = c.columnName(i);
      // "MCN.CCOSTO" or "CCOSTO": the backends name a column either way.
      if (auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
      // Columns outside names_ get no pair, so the loop below never reads them.
      for (const auto& f : names_)
        if (iequals(name, f)) columns_.push_back({i, r.index(f)});
    }
  }
  for (const auto& [column, field] : columns_) {
    if (r.isNumeric(field))
      r.setReal(field, c.real(column));
    else
      r.setText(field, c.text(column));
  }
}

void RowFields::markOthers(data::Record& r) const {
  const data::TableDef& t = r.def();
  for (int i = 0; i < static_cast<int>(t.fields.size()); ++i) {
    bool named = false;
    for (const auto& f : names_) named = named || iequals(t.field(i).name, f);
    if (named) continue;
    if (r.isNumeric(i))
      r.setReal(i, -7777.77);
    else
      r.setText(i, "~" + t.field(i).name);
  }
}

// Unset, empty or exactly "0" means off; other values, even "00", turn the check on.
bool checkingRowFields() {
  const char* v = std::getenv("KAPOR_CHECK_ROW_FIELDS");
  return v && *v && std::string_view(v) != "0";
}

}  // namespace kapor::reports
