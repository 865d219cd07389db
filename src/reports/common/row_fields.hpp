#pragma once
// A result row of "SELECT * FROM MCN ..." read into only the fields a report uses: the other
// columns would each cost a copy per row. The columns are found by name at the first row.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "data/database.hpp"

namespace kapor::reports {

class RowFields {
 public:
  RowFields(std::initializer_list<const char*> fields) : names_(fields.begin(), fields.end()) {}
  explicit RowFields(std::vector<std::string> fields) : names_(std::move(fields)) {}
  // Fills the named fields of `r` from the current row; the others keep what they held.
  void load(data::Record& r, const data::Cursor& c);
  // Gives every field of `r` that is not named a value of its own that no row holds ("~" and
  // the field's name, or -7777.77), so that a run in which a report reads a field it did not
  // name differs from its baseline.
  void markOthers(data::Record& r) const;
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::vector<std::pair<int, int>> columns_;  // (column of the row, field of the record)
  bool mapped_ = false;
};

// Where a report's rows are read: the fields a report does not name keep the marks of
// RowFields::markOthers when the environment sets KAPOR_CHECK_ROW_FIELDS (the golden check).
bool checkingRowFields();

}  // namespace kapor::reports
