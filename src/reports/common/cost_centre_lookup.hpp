#pragma once
// The description of a cost centre: its CCO row, else the description of the suite's
// cost-centre equivalence table, else blank.
#include <string>

#include "base/text.hpp"
#include "data/database.hpp"
#include "frame/module.hpp"

namespace kapor::reports {

// Fills `cco` (a CCO record) for `code`; a missing row leaves a cleared record whose
// DESCRIPCION is the equivalence description (60 characters).
inline void fetchCostCentre(Module& m, data::Record& cco, const std::string& code) {
  cco.clear();
  if (!data::fetchByKey(m.db(), cco, {code})) {
    cco.clear();
    cco.setText("DESCRIPCION", fitChars(m.suite().VERTGE("Tge:CCoeq", code, "Tge:CCoeqDesc"), 60));
  }
}

}  // namespace kapor::reports
