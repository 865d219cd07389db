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
  // Fills the named fields of `r` from the current row; the others keep what they held.
  void load(data::Record& r, const data::Cursor& c);

 private:
  std::vector<std::string> names_;
  std::vector<std::pair<int, int>> columns_;  // (column of the row, field of the record)
  bool mapped_ = false;
};

}  // namespace kapor::reports
