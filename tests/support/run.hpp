#pragma once
// Running the module's procedures in tests: a started module with the registry's procedures,
// and the main window's selection of one accounting period stated in one line.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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

}  // namespace kapor::test
