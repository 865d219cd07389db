#pragma once
// Descriptions of reference rows by code, read once per code: the tables do not change while
// a report reads its snapshot.
#include <functional>
#include <map>
#include <string>

#include "data/database.hpp"

namespace kapor {
class Module;
}

namespace kapor::reports {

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
  std::map<std::string, std::string, std::less<>> cache_;
  const std::pair<const std::string, std::string>* last_ = nullptr;  // as Descriptions'
};

}  // namespace kapor::reports
