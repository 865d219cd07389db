// Every built report of the registry has a reviewed golden baseline: a case under
// tests/golden/cases that runs it, by `report "<type>"` or `run <PROCEDURE>`, to the end
// (exit 0) and keeps its pages. Registering a report without one fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "registry/registry.hpp"
#include "support/database.hpp"
#include "support/golden.hpp"

namespace kapor {
namespace {

namespace fs = std::filesystem;

TEST(GoldenCoverage, EveryBuiltReportHasABaseline) {
  const auto missing = test::builtReportsWithoutBaseline(registry(), test::goldenCasesFolder());
  for (const auto& p : missing)
    ADD_FAILURE() << p << " is built but no golden case shows its pages (tests/golden/cases)";
}

// A case as the folder holds it: NAME.case, and the baselines that came out of it.
struct Case {
  const char* name;
  const char* args;
  const char* out;  // first line of NAME.out; nullptr: none
  bool pages;       // NAME.txt exists
};

void write(const fs::path& folder, const Case& c) {
  std::ofstream(folder / (std::string(c.name) + ".case"))
      << "fixture: concept\nargs: " << c.args << "\n";
  if (c.out) std::ofstream(folder / (std::string(c.name) + ".out")) << c.out << "\n";
  if (c.pages) std::ofstream(folder / (std::string(c.name) + ".txt")) << "Pagina 1\n";
}

// The check against a folder of its own: which cases count as a report's baseline.
TEST(GoldenCoverage, OnlyACompletedRunWithItsPagesCounts) {
  const Registry small({
      {{"KAPO:RPTMCNCTASUM", "report", "Cuenta Sumario", [](Module&) {}}, Design::Sql},
      {{"KAPO:RPTMCNCTADET", "report", "Cuenta Detallado", [](Module&) {}}, Design::Sql},
      {{"TNLG:RPTMCNCCO", "report", "Centro de Costo Sumario", [](Module&) {}}, Design::RecordView},
      // Not built: needs no baseline.
      {{"TNLG:RPTMCNTSU", "report", "Centro de Costo Tercero Sumario", {}}, Design::Sql},
  });
  struct Row {
    Case c;
    std::vector<std::string> missing;  // what the check names with this case alone
  } rows[] = {
      {{"by_type", "report \"Cuenta Sumario\" --year 2026 --month 3", "exit: 0", true},
       {"KAPO:RPTMCNCTADET", "TNLG:RPTMCNCCO"}},
      {{"by_name", "run KAPO:RPTMCNCTADET --set GLO:ANO_A=2026", "exit: 0", true},
       {"KAPO:RPTMCNCTASUM", "TNLG:RPTMCNCCO"}},
      {{"by_record_view", "report \"Centro de Costo Sumario\" --month 3", "exit: 0", true},
       {"KAPO:RPTMCNCTASUM", "KAPO:RPTMCNCTADET"}},
      // A run that failed shows an error, not the report.
      {{"failed", "report \"Cuenta Sumario\" --year 2026 --month 13", "exit: 2", true},
       {"KAPO:RPTMCNCTASUM", "KAPO:RPTMCNCTADET", "TNLG:RPTMCNCCO"}},
      {{"no_pages", "report \"Cuenta Sumario\" --year 2026 --month 3", "exit: 0", false},
       {"KAPO:RPTMCNCTASUM", "KAPO:RPTMCNCTADET", "TNLG:RPTMCNCCO"}},
      {{"no_out", "report \"Cuenta Sumario\" --year 2026 --month 3", nullptr, true},
       {"KAPO:RPTMCNCTASUM", "KAPO:RPTMCNCTADET", "TNLG:RPTMCNCCO"}},
      // Names are exact, and a type names its entry whole.
      {{"lower_case", "run kapo:rptmcnctasum", "exit: 0", true},
       {"KAPO:RPTMCNCTASUM", "KAPO:RPTMCNCTADET", "TNLG:RPTMCNCCO"}},
      {{"other_type", "report \"Cuenta\" --year 2026", "exit: 0", true},
       {"KAPO:RPTMCNCTASUM", "KAPO:RPTMCNCTADET", "TNLG:RPTMCNCCO"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.c.name);
    test::TempDir folder("golden_cases");
    write(folder.path(), r.c);
    EXPECT_EQ(test::builtReportsWithoutBaseline(small, folder.path()), r.missing);
  }
}

// The real cases less those of one report: the check names that report and no other.
TEST(GoldenCoverage, AReportWhoseCasesAreGoneIsNamed) {
  test::TempDir folder("golden_cases");
  for (const auto& entry : fs::directory_iterator(test::goldenCasesFolder()))
    if (entry.path().filename().string().rfind("ctasum_", 0) != 0)
      fs::copy(entry.path(), folder.path() / entry.path().filename());
  EXPECT_EQ(test::builtReportsWithoutBaseline(registry(), folder.path()),
            std::vector<std::string>{"KAPO:RPTMCNCTASUM"});
}

}  // namespace
}  // namespace kapor
