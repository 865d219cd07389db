/*
 * Answers code lookups from tables held in memory, so that a report does not send one statement
 * per row. A lookup in Descriptions or CostCentres tries the last answer, then its own cache, then
 * a SmallTable, which reads its table on first use and falls back to a read by key. Misses are
 * cached as well, so each code is resolved once per object.
 */
#include "reports/common/descriptions.hpp"

#include <algorithm>
#include <charconv>

#include "base/text.hpp"
#include "frame/module.hpp"

namespace kapor::reports {

namespace {

// A number as a key of the rows read: equal numbers, equal texts.
std::string numberKey(double d) {
  // The shortest form of a double takes at most 24 characters, so 32 are enough. An integer key
  // 100 and a stored 100.0 both give "100".
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, ec == std::errc() ? p : buf);
}

}  // namespace

SmallTable::SmallTable(data::Database& db, const data::TableDef& t, std::size_t rows,
                       std::vector<int> fields)
    : db_(db),
      t_(t),
      key_(t.key.size() == 1 ? t.fieldIndex(t.key.front()) : -1),
      limit_(rows),
      fields_(std::move(fields)),
      keyColumn_(key_) {
  // A key of several fields leaves key_ at -1: find then gives null and fetch reads by key each
  // time.
  if (fields_.empty() || key_ < 0) return;
  auto at = std::find(fields_.begin(), fields_.end(), key_);
  // The key is needed to index the rows: four fields without it become five, and keyColumn_ is 4.
  if (at == fields_.end()) at = fields_.insert(fields_.end(), key_);
  keyColumn_ = static_cast<int>(at - fields_.begin());
}

std::optional<std::string> SmallTable::keyOf(std::string_view code) const {
  data::Param p;
  try {
    p = data::keyParam(t_, key_, code);
  } catch (const data::DataError&) {
    return std::nullopt;
  }
  if (const auto* text = std::get_if<std::string>(&p)) return *text;
  if (const auto* l = std::get_if<std::int64_t>(&p)) return numberKey(static_cast<double>(*l));
  return numberKey(std::get<double>(p));
}

void SmallTable::readWhole() {
  // Set before the query: should that throw, later lookups do not repeat it and, with complete_
  // still false, read by key.
  read_ = true;
  // One row beyond the limit shows whether the table goes on: with 5000, a 5001st row makes it
  // incomplete.
  auto c = db_.query("SELECT " +
                         (fields_.empty() ? data::selectList(t_) : data::selectList(t_, fields_)) +
                         " FROM " + t_.name + " LIMIT " + std::to_string(limit_ + 1),
                     {});
  const bool text = t_.field(key_).type == data::FieldType::Text;
  complete_ = true;
  while (c->next()) {
    if (rows_.size() == limit_) {
      complete_ = false;
      break;
    }
    // The key as stored, not as the record clips it: "100 " is no answer to "100".
    auto [it, added] = rows_.try_emplace(
        text ? std::string(c->text(keyColumn_)) : numberKey(c->real(keyColumn_)), t_);
    if (!added) continue;
    if (fields_.empty())
      data::loadRecord(*c, it->second);
    else
      data::loadFields(*c, it->second, fields_);
  }
}

const data::Record* SmallTable::find(const std::string& code) {
  if (key_ < 0) return nullptr;
  if (!read_) readWhole();
  const std::optional<std::string> k = keyOf(code);
  if (!k) return nullptr;
  auto it = rows_.find(*k);
  return it == rows_.end() ? nullptr : &it->second;
}

bool SmallTable::fetch(const std::string& code, data::Record& r) {
  if (key_ < 0) return data::fetchByKey(db_, r, {code});
  // find comes first because it does the read that sets complete_.
  if (const data::Record* row = find(code)) {
    r = *row;
    return true;
  }
  // Tested before complete_, or a code that does not parse would pass for a missing one.
  if (!keyOf(code)) return data::fetchByKey(db_, r, {code});
  if (complete_) {
    r.clear();
    return false;
  }
  return data::fetchByKey(db_, r, {code});
}

// desc_ and rows_ are built from rec_, which must stay declared before them.
Descriptions::Descriptions(data::Database& db, const char* table)
    : db_(db), rec_(data::table(table)), desc_(rec_.index("DESCRIPCION")), rows_(db, rec_.def()) {}

const std::string& Descriptions::of(const std::string& code) {
  if (last_ && last_->first == code) return last_->second;
  auto it = cache_.find(code);
  if (it == cache_.end()) {
    if (!rows_.fetch(code, rec_)) rec_.clear();
    it = cache_.emplace(code, rec_.text(desc_)).first;
  }
  // Map entries do not move on insertion and none is erased, so this pointer and the returned
  // references stay valid.
  last_ = &*it;
  return it->second;
}

CostCentres::CostCentres(Module& m)
    : m_(m), cco_(data::table("CCO")), desc_(cco_.index("DESCRIPCION")), rows_(m.db(), cco_.def()) {}

const std::string& CostCentres::of(const std::string& code) {
  if (last_ && last_->first == code) return last_->second;
  auto it = cache_.find(code);
  if (it == cache_.end()) {
    std::string d;
    if (rows_.fetch(code, cco_))
      d = cco_.text(desc_);
    else
      d = fitChars(m_.suite().VERTGE("Tge:CCoeq", code, "Tge:CCoeqDesc"), 60);
    // The equivalence text is cached too, so the suite is asked once per code.
    it = cache_.emplace(code, std::move(d)).first;
  }
  last_ = &*it;
  return it->second;
}

}  // namespace kapor::reports
