#pragma once
// The module's exported procedures by name: what Module::call runs, the command line lists and
// shared tests loop over. It sits above the reports and the windows, which it names.
#include <string_view>
#include <vector>

#include "frame/module.hpp"
#include "frame/procedure.hpp"

namespace kapor {

// How a report reads its movements: a record view over MCN (expr::RecordView), or SQL
// statements per period control row (reports::SqlReport). None for windows and the rest.
enum class Design { None, RecordView, Sql };

struct RegistryEntry {
  Procedure procedure;
  Design design = Design::None;
  // The report adds "Exportacion" to its preview (the spreadsheet export): a caller may ask
  // for an export before running it.
  bool exports = false;
};

class Registry final : public ProcedureTable {
 public:
  explicit Registry(std::vector<RegistryEntry> entries) : entries_(std::move(entries)) {}
  // An exported procedure or one of the module's own.
  const Procedure* find(std::string_view name) const override;
  const RegistryEntry* entry(std::string_view name) const;
  // Every exported procedure, in export order.
  const std::vector<RegistryEntry>& entries() const { return entries_; }
  // The exported reports of one design that are built, in export order.
  std::vector<const RegistryEntry*> built(Design design) const;
  // The module's own procedures, found by name beside the exported ones (ownReports()).
  const std::vector<RegistryEntry>& own() const;
  // The reports that offer the spreadsheet export, built or not, in export order.
  std::vector<const RegistryEntry*> exporting() const;

 private:
  std::vector<RegistryEntry> entries_;
};

// Reports of the module's own, which the suite does not export ("Cuadre del Periodo").
const std::vector<RegistryEntry>& ownReports();

// The 36 exported procedures of the module, and its own.
const Registry& registry();

// Module options whose procedures are the registry's.
inline ModuleOptions registered(ModuleOptions options = {}) {
  options.procedures = &registry();
  return options;
}

}  // namespace kapor
