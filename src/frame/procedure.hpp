#pragma once
// An exported procedure of the module and the table Module::call finds it in. The table is
// filled above the reports and windows (src/registry), so the frame links without them.
#include <functional>
#include <string>
#include <string_view>

namespace kapor {

class Module;

struct Procedure {
  std::string name;   // "TNLG:RPTMCNCCO"
  std::string kind;   // start, stop, report, window, form, resolver
  std::string title;
  std::function<void(Module&)> run;  // empty = not built yet
};

class ProcedureTable {
 public:
  virtual ~ProcedureTable() = default;
  // The procedure of exactly that name; nullptr when there is none.
  virtual const Procedure* find(std::string_view name) const = 0;
};

}  // namespace kapor
