#pragma once
// The movements behind a footer of a printed report, read again from the database by the key
// of its group: the report's own selection (its record view's filter, or its statements of
// "SELECT * FROM MCN") with the footer's key as conditions on the fields its groups break on.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/database.hpp"
#include "expr/expr.hpp"
#include "output/lines.hpp"

namespace kapor::runtime {

struct DrillSource {
  // What a group's break value is: one field of MCN, its value as it stands; or, as a tuple,
  // several (or one), each value followed by '\x1f'.
  struct Key {
    std::vector<std::string> fields;  // none: not fields of MCN
    bool tuple = false;
  };
  // Per group, outermost first. A group whose key has no fields offers no movements, nor do
  // the groups inside it.
  std::vector<Key> keys;
  // The fields of a footer's context (Line::context), and per group how many of the first of
  // them name its movements with its key.
  std::vector<std::string> contextFields;
  std::vector<std::size_t> contextBefore;
  // A record view: its filter and order texts and the values of the names they use.
  std::string filter, order;
  std::vector<expr::Scope::Var> bound;
  // Or statements, one per driving row: each " SELECT * FROM MCN ..." the report sent.
  std::vector<std::string> statements;
  std::function<std::string(const std::string&)> quote;  // an SQL literal of a value
  std::vector<std::string> titles;  // the top of the movements' sheet: company, report, period
};

// The drill-down over `db`; the database must outlive it. A statement that does not read
// every field of MCN gives no drill-down: null.
std::shared_ptr<const DrillDown> makeDrillDown(data::Database& db, DrillSource source);

// The columns of the movements' lines.
const std::vector<std::string>& movementColumns();

}  // namespace kapor::runtime
