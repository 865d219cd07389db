#pragma once
// A record buffer of one table: one value per field of its definition.
#include <string>
#include <string_view>
#include <vector>

#include "data/schema.hpp"

namespace kapor::data {

class Record {
 public:
  explicit Record(const TableDef& def);

  const TableDef& def() const { return *def_; }
  // Blank texts, zero numbers.
  void clear();

  // Texts are stored clipped and cut to the field width (in characters).
  void setText(int i, std::string_view v);
  void setReal(int i, double v);
  // Parses numbers for numeric fields; texts stored as given.
  void setFromText(int i, std::string_view v);

  const std::string& text(int i) const { return text_[static_cast<std::size_t>(i)]; }
  double real(int i) const { return num_[static_cast<std::size_t>(i)]; }
  bool isNumeric(int i) const { return def_->field(i).type != FieldType::Text; }

  // By field name (case-insensitive); throws std::out_of_range for an unknown field.
  int index(std::string_view field) const;
  const std::string& text(std::string_view field) const { return text(index(field)); }
  double real(std::string_view field) const { return real(index(field)); }
  void setText(std::string_view field, std::string_view v) { setText(index(field), v); }
  void setReal(std::string_view field, double v) { setReal(index(field), v); }

 private:
  const TableDef* def_;
  std::vector<std::string> text_;
  std::vector<double> num_;
};

}  // namespace kapor::data
