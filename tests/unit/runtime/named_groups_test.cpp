// Groups are referred to by name: a sum's reset group and the group GLO:SALTO pages after. A
// name the layout does not have is refused when the layout is handed over, never taken as a
// running total or as no page break.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "data/database.hpp"
#include "frame/module.hpp"
#include "runtime/engine.hpp"
#include "runtime/render.hpp"
#include "runtime/report_frame.hpp"
#include "ui/batch_ui.hpp"

namespace kapor::runtime {
namespace {

// Two groups, "voucher" and "centre", over visible details; the centre footer sums `amount`
// reset at `reset`.
Layout twoGroups(const std::string* voucher, const std::string* centre, const double* amount,
                 const std::string& reset) {
  Layout l;
  l.detailArea = {0, 1000, 8000, 5000};
  Group v;
  v.name = "voucher";
  v.breakValue = [voucher] { return *voucher; };
  Group c;
  c.name = "centre";
  c.breakValue = [centre] { return *centre; };
  Control s;
  s.kind = Control::Kind::Sum;
  s.source = [amount] { return *amount; };
  s.resetGroup = reset;
  s.x = 4000;
  Control label;
  label.kind = Control::Kind::Value;
  label.x = 2000;
  label.value = [centre] { return "Total " + *centre; };
  c.footer = Band{100, false, {label, s}};
  l.groups = {v, c};
  return l;
}

TEST(NamedGroups, AnUnknownResetGroupIsRefusedWhenTheLayoutIsBuilt) {
  std::string voucher, centre;
  double amount = 0;
  for (const char* bad : {"ccosto", "Centre", "1"}) {
    try {
      ReportEngine engine(twoGroups(&voucher, &centre, &amount, bad));
      ADD_FAILURE() << bad << " was taken";
    } catch (const LayoutError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(std::string("\"") + bad + "\""), std::string::npos) << what;
      EXPECT_NE(what.find("voucher, centre"), std::string::npos) << what;
    }
  }
  // Two groups of one name would make every reference to it ambiguous.
  Layout twice = twoGroups(&voucher, &centre, &amount, "");
  twice.groups[1].name = "voucher";
  EXPECT_THROW(ReportEngine{twice}, LayoutError);
}

TEST(NamedGroups, ASumResetsAtTheGroupItNames) {
  std::string voucher, centre;
  double amount = 0;
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"centre", {"Total A 1.00", "Total B 2.00", "Total B 4.00"}},
      {"voucher", {"Total A 1.00", "Total B 3.00", "Total B 4.00"}},
      {"", {"Total A 1.00", "Total B 3.00", "Total B 7.00"}},
  };
  for (const auto& [reset, want] : cases) {
    ReportEngine engine(twoGroups(&voucher, &centre, &amount, reset));
    for (auto [v, c, a] : {std::tuple{"1", "A", 1.0}, {"1", "B", 2.0}, {"2", "B", 4.0}}) {
      voucher = v;
      centre = c;
      amount = a;
      engine.printDetail();
    }
    engine.finish();
    std::vector<std::string> totals;
    std::istringstream in(renderText(engine.document()));
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string folded;
      for (std::string w; words >> w;) folded += (folded.empty() ? "" : " ") + w;
      if (folded.rfind("Total", 0) == 0) totals.push_back(folded);
    }
    EXPECT_EQ(totals, want) << reset;
  }
}

TEST(NamedGroups, ThePageBreakGroupIsFoundByNameAndAnUnknownOneIsRefused) {
  namespace fs = std::filesystem;
  const fs::path path = fs::temp_directory_path() / ("kapor_groups_" + std::to_string(getpid()));
  BatchUi ui;
  {
    auto db = data::openDatabase(path.string(), true);
    data::createSchema(*db);
  }
  {
    Module m(data::openDatabase(path.string()), ui);
    std::string voucher, centre;
    double amount = 0;
    for (bool salto : {false, true}) {
      m.sel.SALTO = salto;
      ReportRun run(m, {.displayName = "tnlg:RptPrueba"});
      // Refused whether or not the page break is asked for: the name is wrong either way.
      EXPECT_THROW(run.open(twoGroups(&voucher, &centre, &amount, ""), "ccosto"), LayoutError);
      run.open(twoGroups(&voucher, &centre, &amount, ""), "centre");
      EXPECT_EQ(run.engine().layout().groups[1].pageAfterFooter, salto);
      EXPECT_FALSE(run.engine().layout().groups[0].pageAfterFooter);
    }
  }
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

}  // namespace
}  // namespace kapor::runtime
