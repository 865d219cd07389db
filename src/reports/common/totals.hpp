#pragma once
// Totals kept per key in key order: the local queues that reports fill while the rows stream
// and print or write once a driving row's rows are read.
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <type_traits>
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
  template <class F>
  Entry& add(const Key& key, const Nature& n, F&& first, double base = 0) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      Entry e;
      if constexpr (std::is_invocable_v<F>)
        e.first = first();
      else
        e.first = std::forward<F>(first);
      it = entries_.emplace(key, std::move(e)).first;
    }
    it->second.debit.add(n.DB);
    it->second.credit.add(n.CR);
    it->second.base.add(base);
    return it->second;
  }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  std::map<Key, Entry> entries_;
};

}  // namespace kapor::reports
