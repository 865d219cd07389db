// On the demo company: each footer a report prints reads its movements again by the key of its
// group, and their debits and credits add up to the line; reports whose groups are not fields
// of the movements offer none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/text.hpp"
#include "data/database.hpp"
#include "data/demo_seed.hpp"
#include "data/import.hpp"
#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "selection/classification.hpp"
#include "selection/dispatch.hpp"
#include "selection/winclamcn.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

long long cents(double v) { return std::llround(v * 100); }

// A batch Ui that keeps the lines and looks at the preview's document while it is shown.
class DrillUi : public BatchUi {
 public:
  std::function<void(const runtime::Document&)> onPreview;
  bool keepsLines() const override { return true; }
  PreviewResult preview(const PreviewRequest& r) override {
    if (onPreview) onPreview(*r.document);
    return BatchUi::preview(r);
  }
};

class DemoDrillDown : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = (std::filesystem::temp_directory_path() /
             ("kapor_demo_drill_" + std::to_string(getpid()) + ".db"))
                .string();
    std::filesystem::remove(path_);
    auto db = data::openDatabase(path_, true);
    data::createSchema(*db);
    data::SeedOptions o;
    o.user = db->sessionUser();
    data::seedDemo(*db, o);
  }
  static void TearDownTestSuite() {
    for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + ext);
  }

  // Runs a report type of the main window on June 2026 and checks the footers it printed
  // against their movements; returns the number of footers that offered their movements, and
  // of those that did not.
  std::pair<int, int> drillEveryFooter(const std::string& type) {
    DrillUi ui;
    Module m(data::openDatabase(path_), ui, registered());
    m.init(nullptr, nullptr);
    auto cia = m.db().query("SELECT COMPANIA FROM CIA ORDER BY COMPANIA");
    EXPECT_TRUE(cia->next());
    m.sel.CIAUSR = std::string(cia->text(0));
    m.sel.INF_MCN = type;
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "06";
    m.sel.CMP_D = "000000";
    m.sel.CMP_H = "999999";
    int offered = 0, not_offered = 0, footer = 0;
    ui.onPreview = [&](const runtime::Document& doc) {
      for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        for (const runtime::Line& l : doc.lines.onPage(static_cast<int>(p))) {
          if (l.role != runtime::LineRole::GroupFooter) continue;
          if (!doc.drillDown || !doc.drillDown->offers(l)) {
            ++not_offered;
            continue;
          }
          // Every footer of the first pages, then one in seven: the test stays quick.
          if (++offered > 80 && ++footer % 7 != 0) continue;
          // The line's amounts: its last two numbers, debit then credit.
          std::vector<double> amounts;
          for (const auto& c : l.cells)
            if (c.numeric) amounts.push_back(c.number);
          ASSERT_GE(amounts.size(), 2u);
          const runtime::LineList moves = doc.drillDown->movements(l);
          runtime::LineList::Reader r(moves);
          long long db = 0, cr = 0, n = 0;
          std::string firstKey;
          for (runtime::Line x; r.next(x);) {
            if (x.total) {
              EXPECT_EQ(cents(x.cells[1].number), db);
              EXPECT_EQ(cents(x.cells[2].number), cr);
              continue;
            }
            ++n;
            if (firstKey.empty()) firstKey = x.key.at(0);
            db += cents(x.cells[x.cells.size() - 2].number);
            cr += cents(x.cells.back().number);
          }
          EXPECT_GT(n, 0) << l.cells.front().text;
          EXPECT_EQ(db, cents(amounts[amounts.size() - 2])) << type << ": " << l.cells.front().text;
          EXPECT_EQ(cr, cents(amounts.back())) << type << ": " << l.cells.front().text;
          // A movement read again by its key is whole.
          if (offered == 1) {
            const auto fields = doc.drillDown->movement(firstKey);
            ASSERT_FALSE(fields.empty());
            EXPECT_EQ(fields.front(), std::make_pair(std::string("ID"), firstKey));
          }
        }
      }
    };
    EXPECT_EQ(selection::dispatchReportType(m), selection::Dispatch::Ran);
    EXPECT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
    // Read only while the preview is shown: the document keeps no hold on the database.
    EXPECT_FALSE(m.lastDocument && m.lastDocument->drillDown);
    return {offered, not_offered};
  }

  static std::string path_;
};
std::string DemoDrillDown::path_;

TEST_F(DemoDrillDown, FootersOfARecordViewReportAddUpToTheirMovements) {
  auto [offered, missed] = drillEveryFooter("Centro de Costo Sumario");
  EXPECT_GT(offered, 20);
  EXPECT_EQ(missed, 0);
}

TEST_F(DemoDrillDown, FootersOfAStatementReportAddUpToTheirMovements) {
  auto [offered, missed] = drillEveryFooter("Centro de Costo Detallado");
  EXPECT_GT(offered, 100);
  EXPECT_EQ(missed, 0);
}

// A classified report: its accounts and departments come once per voucher, which is no group,
// so the voucher goes with their key.
TEST_F(DemoDrillDown, TheClassifiedReportsGroupsAddUpToTheirMovements) {
  auto [offered, missed] = drillEveryFooter("Cuenta Depto Empleado");
  EXPECT_GT(offered, 100);
  (void)missed;
}

// The employee groups of this report are made per entity by hand, not from the movements.
TEST_F(DemoDrillDown, GroupsMadeByTheReportOfferNoMovements) {
  auto [offered, missed] = drillEveryFooter("Parafiscales Detallado");
  EXPECT_EQ(offered, 0);
  (void)missed;
}

// The same on both backends, over a small fixture: a record view's footers and a statement's.
class DrillDownBackends : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string backend = GetParam();
    work_ = std::filesystem::temp_directory_path() /
            ("kapor_drill_" + std::to_string(getpid()) + "_" + backend);
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
    if (backend == "sqlite") {
      const std::string path = (work_ / "kapor.db").string();
      open_ = [path] { return data::openDatabase(path, true); };
    } else {
      const char* pg = std::getenv("KAPOR_TEST_PG");
      if (!pg || !*pg) GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
      schema_ = "kapor_d" + std::to_string(getpid());
      conninfo_ = pg;
      data::openDatabase(conninfo_)->exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
      data::openDatabase(conninfo_)->exec("CREATE SCHEMA " + schema_);
      open_ = [this] {
        auto db = data::openDatabase(conninfo_);
        db->exec("SET search_path TO " + schema_);
        return db;
      };
    }
    data::createSchema(*open_());
  }
  void TearDown() override {
    if (!schema_.empty())
      data::openDatabase(conninfo_)->exec("DROP SCHEMA " + schema_ + " CASCADE");
    std::error_code ec;
    std::filesystem::remove_all(work_, ec);
  }

  // The tables of one fixture folder of tests/fixtures, @USER@ standing for the session's.
  void load(const char* name) {
    auto db = open_();
    const std::filesystem::path fixture =
        std::filesystem::path(KAPOR_SOURCE_DIR) / "tests/fixtures" / name;
    for (const auto& entry : std::filesystem::directory_iterator(fixture)) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      std::string csv = text.str();
      for (auto at = csv.find("@USER@"); at != std::string::npos; at = csv.find("@USER@"))
        csv.replace(at, 6, db->sessionUser());
      const auto copy = work_ / entry.path().filename();
      std::ofstream(copy) << csv;
      data::importCsv(*db, data::table(entry.path().stem().string()), copy.string());
    }
  }

  // Every footer of the report `run` calls, as "key/ movements equal|differ", or "key/ none"
  // when it offers no movements.
  std::vector<std::string> footers(const std::function<void(Module&)>& run) {
    DrillUi ui;
    Module m(open_(), ui, registered());
    m.init(nullptr, nullptr);
    m.sel.CIAUSR = "01";
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "03";
    m.sel.CMP_D = "000100";
    m.sel.CMP_H = "000200";
    std::vector<std::string> out;
    ui.onPreview = [&](const runtime::Document& doc) {
      for (std::size_t p = 0; p < doc.pages.size(); ++p)
        for (const runtime::Line& l : doc.lines.onPage(static_cast<int>(p))) {
          if (l.role != runtime::LineRole::GroupFooter) continue;
          std::string s;
          for (std::string k : l.key) {
            std::replace(k.begin(), k.end(), '\x1f', '|');  // a tuple's separator
            s += k + "/";
          }
          if (!doc.drillDown || !doc.drillDown->offers(l)) {
            out.push_back(s + " none");
            continue;
          }
          long long db = 0, cr = 0, n = 0;
          const runtime::LineList moves = doc.drillDown->movements(l);
          runtime::LineList::Reader r(moves);
          for (runtime::Line x; r.next(x);)
            if (!x.total) {
              ++n;
              db += cents(x.cells[x.cells.size() - 2].number);
              cr += cents(x.cells.back().number);
            }
          std::vector<long long> shown;
          for (const auto& c : l.cells)
            if (c.numeric) shown.push_back(cents(c.number));
          out.push_back(s + " " + std::to_string(n) + " " +
                        (shown.size() >= 2 && shown[shown.size() - 2] == db && shown.back() == cr
                             ? "equal"
                             : "differ"));
        }
    };
    run(m);
    EXPECT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
    return out;
  }
  std::vector<std::string> footers(const char* procedure) {
    return footers([procedure](Module& m) { m.call(procedure); });
  }

  std::filesystem::path work_;
  std::string schema_, conninfo_;
  std::function<std::unique_ptr<data::Database>()> open_;
};

TEST_P(DrillDownBackends, FootersReadTheirMovementsAgain) {
  load("sqlcco");
  const std::vector<std::string> summary = footers("TNLG:RPTMCNCCO");
  const std::vector<std::string> detailed = footers("TNLG:RPTMCNCCODET");
  ASSERT_FALSE(summary.empty());
  ASSERT_FALSE(detailed.empty());
  for (const auto& f : summary) EXPECT_NE(f.find(" equal"), std::string::npos) << f;
  for (const auto& f : detailed) EXPECT_NE(f.find(" equal"), std::string::npos) << f;
  // Vouchers and their cost centres alike.
  EXPECT_NE(std::count_if(summary.begin(), summary.end(),
                          [](const std::string& f) { return f.find('/') == f.rfind('/'); }),
            0);
}

// The classification window's reports on two nested dimensions, Area then CCosto: the break
// value is both fields, read again as two conditions. The groups inside it offer theirs where
// they are fields of the postings (not the employee shown, which may be a linked one); a
// report that leaves postings out of its details (the provisions' concept filter) offers none.
TEST_P(DrillDownBackends, ClassifiedGroupsOnTwoDimensionsReadTheirPostingsAgain) {
  load("classified");
  struct Case {
    const char* source;
    const char* kind;
    std::vector<std::string> breakValues;  // the footers of the break value
  };
  const std::vector<std::string> all = {"A|1100|/ 1 equal", "A1|100|/ 3 equal", "A2|200|/ 2 equal"};
  const Case cases[] = {{"Autoliquidacion", "Empleado Detallado", all},
                        {"Autoliquidacion", "Empleado Resumido", all},
                        {"Autoliquidacion", "Codigo Resumido", all},
                        {"Autoliquidacion", "Resumido", all},
                        {"Nomina", "Empleado Detallado", {"A1|100|/ 4 equal", "A2|200|/ 1 equal"}},
                        {"Parafiscales", "Empleado Detallado", {"A1|100|/ none", "A2|200|/ none"}},
                        {"Parafiscales", "Empleado Resumido", {"A1|100|/ none", "A2|200|/ none"}},
                        {"Parafiscales", "Empleado Sumario", {"A1|100|/ none", "A2|200|/ none"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.kind);
    const std::vector<std::string> got = footers([&c](Module& m) {
      selection::startClassification(m, c.source, c.kind);
      selection::applyRanges(m.QCL, {{"Area", "A", "A9"}, {"CCosto", "0", "9999"}});
      selection::continueClassification(m);
    });
    std::vector<std::string> breakValues;
    for (const auto& f : got) {
      if (f.find('/') == f.rfind('/'))
        breakValues.push_back(f);
      else
        EXPECT_EQ(f.find(" differ"), std::string::npos) << f;
    }
    EXPECT_EQ(breakValues, c.breakValues);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DrillDownBackends, ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace kapor
