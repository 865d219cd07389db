/*
 * Fills one row's values, kept in two parallel arrays that share the field number as index. Each
 * setter checks the field's type and passes a mismatched value to its counterpart, so texts end in
 * text_ and numbers in num_.
 */
#include "data/record.hpp"

#include <charconv>
#include <stdexcept>

#include "base/text.hpp"
#include "data/database.hpp"

namespace kapor::data {

// Only a pointer to the definition is kept, so it must outlive the record.
Record::Record(const TableDef& def)
    : def_(&def), text_(def.fields.size()), num_(def.fields.size(), 0.0) {}

void Record::clear() {
  for (auto& t : text_) t.clear();
  for (auto& n : num_) n = 0;
}

void Record::setText(int i, std::string_view v) {
  const FieldDef& f = def_->field(i);
  if (f.type != FieldType::Text) {
    setFromText(i, v);
    return;
  }
  std::string_view c = clipView(v);
  // Bytes are never fewer than characters, so a text within the width in bytes skips the character
  // count.
  if (f.width > 0 && c.size() > static_cast<std::size_t>(f.width))
    c = fitView(c, static_cast<std::size_t>(f.width));
  // Rows come sorted, so a field often holds the value already: no copy then.
  auto& slot = text_[static_cast<std::size_t>(i)];
  if (std::string_view(slot) != c) slot.assign(c);
}

void Record::setReal(int i, double v) {
  const FieldDef& f = def_->field(i);
  if (f.type == FieldType::Text) {
    // A number put in a text field keeps its plain form.
    char buf[64];
    // The shortest form that reads back equal: 1500.0 gives "1500". It always fits in 64 bytes.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    setText(i, std::string_view(buf, static_cast<std::size_t>(p - buf)));
    return;
  }
  num_[static_cast<std::size_t>(i)] = v;
}

void Record::setFromText(int i, std::string_view v) {
  const FieldDef& f = def_->field(i);
  if (f.type == FieldType::Text) {
    setText(i, v);
    return;
  }
  // Blank input stores 0.
  std::string t = trim(v);
  double d = 0;
  if (!t.empty()) {
    const char* b = t.data();
    // from_chars rejects a leading plus.
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, t.data() + t.size(), d);
    // The whole text must parse: "12,5" stops at the comma and throws, leaving the old value.
    if (ec != std::errc() || p != t.data() + t.size())
      throw DataError("no es un número: '" + t + "' para " + def_->name + "." + f.name);
  }
  num_[static_cast<std::size_t>(i)] = d;
}

int Record::index(std::string_view field) const {
  int i = def_->fieldIndex(field);
  if (i < 0) throw std::out_of_range("no field " + std::string(field) + " in " + def_->name);
  return i;
}

}  // namespace kapor::data
