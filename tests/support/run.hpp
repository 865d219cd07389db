#pragma once
// Running the module's procedures in tests: a started module with the registry's procedures,
// and the main window's selection of one accounting period stated in one line.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.hpp"
#include "frame/module.hpp"
#include "ui/ui.hpp"

namespace kapor::test {

// What the main window leaves in the shared globals for a report of one accounting period:
// company, year, month and voucher range (March 2026, every voucher, unless told otherwise).
struct Selection {
  std::string company = "01";
  std::string year = "2026";
  std::string month = "03";
  std::string firstVoucher = "000000";
  std::string lastVoucher = "999999";

  void applyTo(GlobalSelection& s) const;
};

// A started module over `db` whose procedures are the registry's.
std::unique_ptr<Module> startedModule(std::unique_ptr<data::Database> db, Ui& ui);

// Calls `procedure` with the selection; `before` sets whatever else the test needs just before
// the call. The module is handed back for the test to read the outcome, pages and globals.
std::unique_ptr<Module> runProcedure(std::unique_ptr<data::Database> db, Ui& ui,
                                     std::string_view procedure, const Selection& selection = {},
                                     const std::function<void(Module&)>& before = {});

// The code of the first company in CIA (the demo company's).
std::string firstCompany(data::Database& db);

// The classification window's source and kind whose report is `procedure` (the first of its
// dispatch table); empty when the window calls no such report.
struct ClassifiedChoice {
  std::string source, kind;
  bool empty() const { return source.empty(); }
};
ClassifiedChoice classifiedChoice(std::string_view procedure);

// What the classification window leaves for its report: the source and kind, the ranges
// ("CCosto=100..199") in priority order and the statement built from the selection. Throws
// what the window's statement builder throws.
void classify(Module& m, std::string_view source, std::string_view kind,
              const std::vector<std::string>& ranges = {});
// The same for a classified report by its procedure, without ranges; nothing for any other.
void classifyFor(Module& m, std::string_view procedure);

}  // namespace kapor::test
