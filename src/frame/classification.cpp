/*
 * Keeps classification ranges sorted by ORDEN with one of them current, and adds up movement
 * amounts per break value. The range queue tracks its current entry by index, so both add() and
 * sort() adjust that index when entries shift. The summary queue holds its entries in a map and
 * remembers the last one used, which spares a lookup while consecutive movements share a key.
 */
#include "frame/classification.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "base/text.hpp"

namespace kapor {

void ClassificationQueue::add(ClassificationRange r) {
  auto at = std::upper_bound(
      entries.begin(), entries.end(), r.ORDEN,
      [](std::int32_t key, const ClassificationRange& e) { return key < e.ORDEN; });
  // Taken before the insert, which invalidates the iterator.
  const auto pos = static_cast<std::size_t>(at - entries.begin());
  entries.insert(at, std::move(r));
  // An insertion at or before the current entry pushes it one place on. With keys 1, 3, 5 and
  // index 1 current, adding 2 lands at 1 and the index becomes 2. The first entry of an empty
  // queue leaves it at 0.
  if (entries.size() > 1 && pos <= current_) ++current_;
}

void ClassificationQueue::sort() {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Positions are sorted instead of entries, so the old index of the current entry can still be
  // recognised below.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].ORDEN < entries[b].ORDEN;
  });
  std::vector<ClassificationRange> sorted;
  sorted.reserve(entries.size());
  std::size_t newCurrent = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == current_) newCurrent = i;
    sorted.push_back(std::move(entries[order[i]]));
  }
  entries = std::move(sorted);
  current_ = newCurrent;
}

ClassificationRange& ClassificationQueue::current() {
  if (current_ >= entries.size()) throw std::out_of_range("GLO:QCL has no current entry");
  return entries[current_];
}

void ClassificationQueue::setCurrent(std::size_t i) {
  // Indexes count from 0, but the message counts from 1.
  if (i >= entries.size())
    throw std::out_of_range("GLO:QCL has " + std::to_string(entries.size()) + " entries, not " +
                            std::to_string(i + 1));
  current_ = i;
}

bool ClassificationQueue::anyUsed() const {
  return std::any_of(entries.begin(), entries.end(),
                     [](const ClassificationRange& e) { return e.used(); });
}

void BreakSummaryQueue::add(const std::vector<std::string>& key, const std::string& campo,
                            const std::string& descrip, const Amounts& a) {
  if (!last_ || last_->key != key) {
    // Map nodes do not move when others are inserted, so last_ stays valid until the map is
    // cleared or assigned.
    auto [it, fresh] = byKey_.try_emplace(key);
    last_ = &it->second;
    // The texts come from the first movement of a key; later ones add only their amounts.
    if (fresh) {
      BreakSummary& s = *last_;
      s.key = key;
      s.CAMPO = fitChars(campo, 255);
      s.DESCRIP = fitChars(clip(descrip), 255);
      s.POR_APL = fitChars(a.porApl, 20);
    }
  }
  BreakSummary& s = *last_;
  s.BASE.add(a.base);
  s.VLR_DB.add(a.debit);
  s.VLR_CR.add(a.credit);
  s.NRO_EMP += a.employees;
}

const BreakSummary* BreakSummaryQueue::find(const std::vector<std::string>& key) const {
  auto it = byKey_.find(key);
  return it == byKey_.end() ? nullptr : &it->second;
}

std::vector<const BreakSummary*> BreakSummaryQueue::entries() const {
  std::vector<const BreakSummary*> v;
  v.reserve(byKey_.size());
  for (const auto& [k, s] : byKey_) v.push_back(&s);
  return v;
}

}  // namespace kapor
