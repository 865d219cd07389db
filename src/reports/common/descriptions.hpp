#pragma once
// Descriptions of reference rows by code, read once per code: the tables do not change while
// a report reads its snapshot.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/database.hpp"

namespace kapor {
class Module;
}

namespace kapor::reports {

// The rows of a small table by its one-field key. The first read takes the whole table in
// one statement (up to `rows` rows, kRows unless told) instead of one statement per code; a
// code is then looked up as a read by key sends it (clipped, cut to the field's width) and
// compared exactly, as the database compares it. A table read to its end answers a missing
// code without asking; past that many rows, a code not among those read is read by key.
class SmallTable {
 public:
  // With `fields`, the whole read takes only those fields (and the key): the rows it gives hold
  // the others blank. A code read by key past the rows read comes whole.
  SmallTable(data::Database& db, const data::TableDef& t, std::size_t rows = kRows,
             std::vector<int> fields = {});
  // Fills `r` with the row of the code; false (and `r` cleared) when there is none.
  bool fetch(const std::string& code, data::Record& r);
  // The row of the code among those read whole, without a copy; null when the code is not
  // among them (then fetch tells whether there is one at all).
  const data::Record* find(const std::string& code);

  static constexpr std::size_t kRows = 5000;

 private:
  void readWhole();
  // The key as compared: the text sent for a text key, the number for a numeric one; nothing
  // when a number does not parse (the read by key then says why).
  std::optional<std::string> keyOf(std::string_view code) const;

  data::Database& db_;
  const data::TableDef& t_;
  int key_;
  std::size_t limit_;
  std::vector<int> fields_;  // empty: every field
  int keyColumn_;            // the key's column in the whole read
  bool read_ = false, complete_ = false;
  std::map<std::string, data::Record, std::less<>> rows_;
};

// DESCRIPCION of the row of `table` whose key is the code; blank when there is none.
class Descriptions {
 public:
  Descriptions(data::Database& db, const char* table);
  Descriptions(const Descriptions&) = delete;  // the last answer points into its own cache
  Descriptions& operator=(const Descriptions&) = delete;
  const std::string& of(const std::string& code);

 private:
  data::Database& db_;
  data::Record rec_;
  int desc_;
  SmallTable rows_;
  std::map<std::string, std::string, std::less<>> cache_;
  // The last code asked for: the rows come in order, and mostly ask the same one again.
  const std::pair<const std::string, std::string>* last_ = nullptr;
};

// The description of a cost centre: its CCO row's, else the description of the suite's
// cost-centre equivalence entry (kept to 60 characters), else blank.
class CostCentres {
 public:
  explicit CostCentres(Module& m);
  CostCentres(const CostCentres&) = delete;
  CostCentres& operator=(const CostCentres&) = delete;
  const std::string& of(const std::string& code);

 private:
  Module& m_;
  data::Record cco_;
  int desc_;
  SmallTable rows_;
  std::map<std::string, std::string, std::less<>> cache_;
  const std::pair<const std::string, std::string>* last_ = nullptr;  // as Descriptions'
};

}  // namespace kapor::reports
