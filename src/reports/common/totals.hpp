#pragma once
// Totals kept per key in key order: the local queues that reports fill while the rows stream
// and print or write once a driving row's rows are read.
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/money.hpp"
#include "reports/common/nature.hpp"

namespace kapor::reports {

// The key is the N parts themselves, compared part by part, so parts that would only
// concatenate alike never merge. An entry keeps what its first row gave (`First`: a
// description, or a record of the fields a report prints) beside its debit, credit and base.
template <std::size_t N, class First = std::string>
class KeyedTotals {
 public:
  using Key = std::array<std::string, N>;
  struct Entry {
    First first{};
    MoneySum debit{}, credit{}, base{};
  };

  // Adds a row's debit, credit and base to its key's entry. A new entry takes `first`, or what
  // `first()` returns when it is a function (so lookups run once per entry).
  KeyedTotals() = default;
  // A copy finds its own entries; a move keeps the entries where they stand.
  KeyedTotals(const KeyedTotals& o) : entries_(o.entries_) { reindex(); }
  KeyedTotals& operator=(const KeyedTotals& o) {
    if (this != &o) {
      entries_ = o.entries_;
      reindex();
    }
    return *this;
  }
  KeyedTotals(KeyedTotals&&) noexcept = default;
  KeyedTotals& operator=(KeyedTotals&&) noexcept = default;

  template <class F>
  Entry& add(const Key& key, const Nature& n, F&& first, double base = 0) {
    // Rows come in any order: a key is found by its hash, and kept in key order beside.
    auto at = byHash_.find(key);
    if (at == byHash_.end()) {
      Entry e;
      if constexpr (std::is_invocable_v<F>)
        e.first = first();
      else
        e.first = std::forward<F>(first);
      auto it = entries_.emplace(key, std::move(e)).first;
      at = byHash_.emplace(key, &it->second).first;
    }
    Entry& e = *at->second;
    e.debit.add(n.DB);
    e.credit.add(n.CR);
    e.base.add(base);
    return e;
  }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  void clear() {
    entries_.clear();
    byHash_.clear();
  }

 private:
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = 0;
      for (const auto& part : k) h = h * 1000003u ^ std::hash<std::string>{}(part);
      return h;
    }
  };
  void reindex() {
    byHash_.clear();
    for (auto& [k, e] : entries_) byHash_.emplace(k, &e);
  }

  std::map<Key, Entry> entries_;
  std::unordered_map<Key, Entry*, KeyHash> byHash_;  // the entries of entries_, which never move
};

}  // namespace kapor::reports
