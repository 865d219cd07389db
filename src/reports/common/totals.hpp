#pragma once
// Totals kept per key in key order: the local queues that reports fill while the rows stream
// and print or write once a driving row's rows are read.
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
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
    return put(key, n, std::forward<F>(first), base);
  }
  // The same for a key of the row's own texts: a key met before costs no copy of its parts.
  using KeyView = std::array<std::string_view, N>;
  template <class F>
  Entry& addViews(const KeyView& key, const Nature& n, F&& first, double base = 0) {
    return put(key, n, std::forward<F>(first), base);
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
  // Rows come in any order: a key is found by its hash, and kept in key order beside.
  template <class K, class F>
  Entry& put(const K& key, const Nature& n, F&& first, double base) {
    auto at = byHash_.find(key);
    if (at == byHash_.end()) {
      Entry e;
      if constexpr (std::is_invocable_v<F>)
        e.first = first();
      else
        e.first = std::forward<F>(first);
      Key owned;
      for (std::size_t i = 0; i < N; ++i) owned[i] = std::string(key[i]);
      auto it = entries_.emplace(std::move(owned), std::move(e)).first;
      at = byHash_.emplace(viewOf(it->first), &it->second).first;
    }
    Entry& e = *at->second;
    e.debit.add(n.DB);
    e.credit.add(n.CR);
    e.base.add(base);
    return e;
  }

  // A key and a key of views hash and compare alike.
  struct KeyHash {
    using is_transparent = void;
    template <class K>
    std::size_t operator()(const K& k) const {
      std::size_t h = 0;
      for (const auto& part : k) h = h * 1000003u ^ std::hash<std::string_view>{}(part);
      return h;
    }
  };
  struct KeyEq {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      for (std::size_t i = 0; i < N; ++i)
        if (std::string_view(a[i]) != std::string_view(b[i])) return false;
      return true;
    }
  };
  void reindex() {
    byHash_.clear();
    for (auto& [k, e] : entries_) byHash_.emplace(viewOf(k), &e);
  }
  static KeyView viewOf(const Key& k) {
    KeyView v;
    for (std::size_t i = 0; i < N; ++i) v[i] = k[i];
    return v;
  }

  std::map<Key, Entry> entries_;
  // Keyed by views of the keys of entries_, which never move either.
  std::unordered_map<KeyView, Entry*, KeyHash, KeyEq> byHash_;  // the entries of entries_, which never move
};

}  // namespace kapor::reports
