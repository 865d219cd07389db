#pragma once
// TNLG:DISRMPTO, the break-value resolver of the classified reports: from the used ranges of
// GLO:QCL and the movement just read, the current break value (GLO:RPMTO), the break
// expression (GLO:CAMRPMTO, GLO:STRING99), a description of each dimension's value
// (GLO:DESCPMTO), and the movement's amounts summed per break value in QRS.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/record.hpp"
#include "frame/module.hpp"
#include "reports/common/descriptions.hpp"

namespace kapor::expr {
class Compiled;
}

namespace kapor {

class BreakValueResolver {
 public:
  // Prepares one run: the used entries as they stand now, their fields bound to `mcn` and
  // `emp` (the records the report reads each movement and employee into; they must outlive
  // the resolver) and the structure flag "NomEstruAdm". Field names that name no field give a
  // blank value.
  BreakValueResolver(Module& m, const data::Record& mcn, const data::Record& emp);
  ~BreakValueResolver();
  BreakValueResolver(const BreakValueResolver&) = delete;
  BreakValueResolver& operator=(const BreakValueResolver&) = delete;

  // One movement, after its amounts are in GLO:BASE, GLO:VRL_DB, GLO:VRL_CR (and GLO:NRO_EMP,
  // GLO:POR_APL): the break globals and its QRS entry. False when the movement was known to
  // give the last one's value, key() and descriptions again.
  bool resolve();
  // The break value of the last movement as the tuple of its field values: what the reports
  // break and sum on, so that values concatenating to the same text stay apart.
  const std::vector<std::string>& key() const { return key_; }
  // The fields of MCN whose values the parts of key() are, in order; none when a part is not
  // one field's value (an expression, a name that names no field).
  std::vector<std::string> keyFields() const;
  // The fields of MCN that resolve() reads: those of the ranges' fields and those its
  // descriptions look up.
  std::vector<std::string> fieldsRead() const;
  bool structureFlag() const { return structure_; }

 private:
  struct Used;
  enum class Mode { None, Append, AppendIfFilled };
  struct Description {
    Mode mode = Mode::None;
    std::string text;
  };
  Description describe(Used& u);
  Description coded(Used& u, const std::string& code);
  // A field of a table's row fetched by its key; blank when there is no such row. Rows do not
  // change during a run, so each key is read once.
  std::string lookup(const char* table, const std::vector<std::string>& key, const char* field);
  std::string mcn(const char* field) const;

  Module& m_;
  const data::Record& mcn_;
  const data::Record& emp_;
  bool structure_ = false;
  std::vector<Used> used_;
  std::string campos_;  // the fields joined by ","
  // GLO:CAMRPMTO and GLO:STRING99 as every movement sets them: from campos_, fitted once.
  std::string camrpmto_, string99_;
  std::vector<std::string> key_;
  std::map<std::pair<std::string, std::vector<std::string>>, std::string> cache_;
  // The dimension tables of few rows, each read whole at its first code.
  std::map<std::string, reports::SmallTable, std::less<>> small_;

  // What the last movement gave, and the values it was worked out from: every field of MCN
  // that resolve() reads and the employee's group ("Grupo" falls back on it). Only where each
  // range's field is a field of MCN (no expression, which might read anything).
  struct Last {
    std::vector<int> fields;  // of MCN
    int empGroup = -1;        // GRUPO of EMP
    bool valid = false;
    std::vector<std::string> texts;
    std::vector<double> reals;
    std::string emp;
    std::string value, descpmto;
  };
  std::unique_ptr<Last> last_;
  bool sameAsLast() const;
  void keepAsLast(const std::string& value);
};

// The exported procedure: describes the movement in the module's MCN buffer (and the employee
// in its EMP buffer), reading the configuration afresh.
void TNLG_DISRMPTO(Module& m);

}  // namespace kapor
