#pragma once
// The module-level queues of classification: the ranges the classification window offers and
// the user fills (GLO:QCL), and the break summary the classified reports accumulate (QRS).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/money.hpp"

namespace kapor {

// One entry of GLO:QCL.
struct ClassificationRange {
  std::int32_t CNS = 0;    // priority; 0 = dimension not used
  std::string CLASIFICA;   // dimension name ("Area", "CCosto", ...), 60
  std::string DESDE;       // 20
  std::string HASTA;       // 20
  std::string CAMPO;       // "MCN:AREA"; the payroll dimension names two fields, 40
  std::int32_t ORDEN = 0;  // sort key: the priority as last accepted
  std::string NOMBRE;      // copy of the name, 20
  int POR_CIA = 0;         // its coded values are kept per company (DTX), not shared (DTS)

  bool used() const { return CNS > 0; }
};

// GLO:QCL: kept in ascending order of ORDEN, with one entry current for the range form.
class ClassificationQueue {
 public:
  std::vector<ClassificationRange> entries;

  void clear() {
    entries.clear();
    current_ = 0;
  }
  // Inserted after every entry whose key is not greater, so that equal keys keep their order.
  void add(ClassificationRange r);
  // Sorts by ORDEN; entries of equal key keep their relative order. The current entry stays
  // current wherever it moves.
  void sort();
  bool empty() const { return entries.empty(); }
  std::size_t size() const { return entries.size(); }
  // The entry the range form edits; throws std::out_of_range when the queue has none.
  ClassificationRange& current();
  std::size_t currentIndex() const { return current_; }
  void setCurrent(std::size_t i);
  bool anyUsed() const;

 private:
  std::size_t current_ = 0;
};

// One entry of QRS: the amounts of every movement that had one break value.
struct BreakSummary {
  // The break value as the tuple of its field values: values that concatenate to the same
  // text ("51"+"10", "511"+"0") stay apart.
  std::vector<std::string> key;
  std::string CAMPO;    // the break value as printed: the parts concatenated, 255
  std::string DESCRIP;  // descriptions when the value was first met, 255
  MoneySum BASE, VLR_DB, VLR_CR;
  std::int32_t NRO_EMP = 0;
  std::string POR_APL;  // as first met, 20
};

// QRS, in ascending order of the break value.
class BreakSummaryQueue {
 public:
  struct Amounts {
    double base = 0, debit = 0, credit = 0;
    std::int32_t employees = 0;
    std::string_view porApl;  // read only while add() runs: most calls do not keep it
  };
  BreakSummaryQueue() = default;
  // A copy starts without a last entry: that one points into the queue copied from.
  BreakSummaryQueue(const BreakSummaryQueue& o) : byKey_(o.byKey_) {}
  BreakSummaryQueue& operator=(const BreakSummaryQueue& o) {
    byKey_ = o.byKey_;
    last_ = nullptr;
    return *this;
  }
  // Adds one movement's amounts to the entry of `key`, creating it with `campo` and
  // `descrip` the first time.
  void add(const std::vector<std::string>& key, const std::string& campo,
           const std::string& descrip, const Amounts& a);
  const BreakSummary* find(const std::vector<std::string>& key) const;
  // Entries in key order.
  std::vector<const BreakSummary*> entries() const;
  std::size_t size() const { return byKey_.size(); }
  bool empty() const { return byKey_.empty(); }
  void clear() {
    byKey_.clear();
    last_ = nullptr;
  }

 private:
  std::map<std::vector<std::string>, BreakSummary> byKey_;
  // The entry added to last: movements come ordered by their break value, so most add to the
  // entry the one before them did.
  BreakSummary* last_ = nullptr;
};

}  // namespace kapor
