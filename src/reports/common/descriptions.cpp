#include "reports/common/descriptions.hpp"

#include "base/text.hpp"
#include "frame/module.hpp"

namespace kapor::reports {

Descriptions::Descriptions(data::Database& db, const char* table)
    : db_(db), rec_(data::table(table)), desc_(rec_.index("DESCRIPCION")) {}

const std::string& Descriptions::of(const std::string& code) {
  if (last_ && last_->first == code) return last_->second;
  auto it = cache_.find(code);
  if (it == cache_.end()) {
    if (!data::fetchByKey(db_, rec_, {code})) rec_.clear();
    it = cache_.emplace(code, rec_.text(desc_)).first;
  }
  last_ = &*it;
  return it->second;
}

CostCentres::CostCentres(Module& m)
    : m_(m), cco_(data::table("CCO")), desc_(cco_.index("DESCRIPCION")) {}

const std::string& CostCentres::of(const std::string& code) {
  if (last_ && last_->first == code) return last_->second;
  auto it = cache_.find(code);
  if (it == cache_.end()) {
    std::string d;
    if (data::fetchByKey(m_.db(), cco_, {code}))
      d = cco_.text(desc_);
    else
      d = fitChars(m_.suite().VERTGE("Tge:CCoeq", code, "Tge:CCoeqDesc"), 60);
    it = cache_.emplace(code, std::move(d)).first;
  }
  last_ = &*it;
  return it->second;
}

}  // namespace kapor::reports
