// On the demo company: each footer a report prints reads its movements again by the key of its
// group, and their debits and credits add up to the line; reports whose groups are not fields
// of the movements offer none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "base/text.hpp"
#include "data/database.hpp"
#include "data/demo_seed.hpp"
#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "selection/dispatch.hpp"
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

}  // namespace
}  // namespace kapor
