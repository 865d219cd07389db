// On the demo company, on SQLite and on PostgreSQL: every built report proves its grand totals
// in every month of the year (the run completes, and the proof's statement was sent), and
// "Cuadre del Periodo" finds the faults planted in March and nothing in the other months.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

#include "data/demo_seed.hpp"
#include "data/traced_database.hpp"
#include "registry/registry.hpp"
#include "reports/check/check.hpp"
#include "runtime/render.hpp"
#include "support/run.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

namespace fs = std::filesystem;

std::string pgConninfo() {
  const char* v = std::getenv("KAPOR_TEST_PG");
  return v ? v : "";
}

class DemoCompany : public ::testing::TestWithParam<const char*> {
 protected:
  bool postgres() const { return std::string(GetParam()) == "postgres"; }

  void SetUp() override {
    const std::string tag =
        std::to_string(getpid()) + "_" + std::to_string(std::random_device{}() % 1000000);
    if (postgres()) {
      if (pgConninfo().empty()) GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
      schema_ = "kapor_proof" + tag;
      auto admin = data::openDatabase(pgConninfo());
      admin->exec("CREATE SCHEMA " + schema_);
    } else {
      path_ = (fs::temp_directory_path() / ("kapor_demo_proof_" + tag + ".db")).string();
    }
    auto db = open(true);
    data::createSchema(*db);
    data::SeedOptions o;
    o.user = db->sessionUser();
    data::seedDemo(*db, o);
  }

  void TearDown() override {
    if (!schema_.empty())
      data::openDatabase(pgConninfo())->exec("DROP SCHEMA " + schema_ + " CASCADE");
    if (!path_.empty())
      for (const char* ext : {"", "-wal", "-shm"}) fs::remove(path_ + ext);
  }

  std::unique_ptr<data::Database> open(bool create = false) {
    if (!postgres()) return data::openDatabase(path_, create);
    auto db = data::openDatabase(pgConninfo());
    db->exec("SET search_path TO " + schema_);
    return db;
  }

  std::string path_, schema_;
};

TEST_P(DemoCompany, EveryBuiltReportProvesItsTotalsInEveryMonth) {
  std::vector<const RegistryEntry*> reports = registry().built(Design::RecordView);
  for (const RegistryEntry* e : registry().built(Design::Sql)) reports.push_back(e);
  ASSERT_GE(reports.size(), 13u);
  for (int month = 1; month <= 12; ++month) {
    for (const RegistryEntry* e : reports) {
      const std::string& name = e->procedure.name;
      SCOPED_TRACE(name + ", month " + std::to_string(month));
      int proofs = 0;
      BatchUi ui;
      // A read of groups sums as the proof does, but reads its keys first.
      auto isProof = [](const std::string& sql) {
        return sql.starts_with("SELECT SUM(CASE WHEN TIPO >= 'DB'") ||
               sql.starts_with("SELECT kapor_sum(CASE WHEN TIPO >= 'DB'");
      };
      Module m(std::make_unique<data::TracedDatabase>(
                   open(), [&](data::Channel, const std::string& sql) { proofs += isProof(sql); }),
               ui, registered());
      m.init(nullptr, nullptr);
      ASSERT_TRUE(selectCompany(m, "01"));
      m.sel.ANO_A = "2026";
      m.sel.MES_M = (month < 10 ? "0" : "") + std::to_string(month);
      m.sel.CMP_D = "000000";
      m.sel.CMP_H = "999999";
      test::classifyFor(m, name);  // the classified reports: what their window leaves
      m.call(name);
      EXPECT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
      EXPECT_EQ(proofs, 1);
      // Rows read by key are kept only while the run's snapshot lasts.
      EXPECT_EQ(m.db().keyedReads(), nullptr);
    }
  }
}

// The globals the suite's menu leaves for the provisions by cost centre: June's payroll period
// and its provisions voucher.
const std::vector<std::pair<const char*, const char*>> kJuneProvisions = {
    {"GLO:TIPO_NOM", "01"}, {"GLO:CLASE_NOM", "02"}, {"GLO:ANO", "2026"},
    {"GLO:MES", "06"},      {"GLO:PRD", "02"},       {"GLO:COMPROBANTE", "000604"},
    {"GLO:DSCPRV", "Provisiones"}};

// A batch Ui that keeps the text of the pages it is shown, and the lines when asked to.
class PagesUi : public BatchUi {
 public:
  explicit PagesUi(bool keepLines) : keep_(keepLines) {}
  bool keepsLines() const override { return keep_; }
  PreviewResult preview(const PreviewRequest& r) override {
    pages = runtime::renderText(*r.document);
    return BatchUi::preview(r);
  }
  std::string pages;

 private:
  bool keep_;
};

// The summaries that may read one row per group print, so read, the pages they print reading
// every movement (as they do when their lines are kept): the same lines, voucher and general
// totals, page breaks and running page totals, with a page per group or without.
TEST_P(DemoCompany, SummariesReadByGroupsPrintWhatTheyPrintFromEveryMovement) {
  // The provisions by cost centre, called from the suite's menu, read one voucher of a payroll
  // period; with blank cost centres as a group of their own.
  std::vector<std::pair<const char*, const char*>> voucher = kJuneProvisions;
  voucher.emplace_back("GLO:CCOB", "1");
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> sets;
  } cases[] = {{"TNLG:RPTMCNCCO", {}},
               {"TNLG:RPTMCNCPTS", {}},
               {"KAPO:RPTMCNCTASUM", {}},
               {"TNLG:INFPPMCN", voucher}};
  for (const auto& [name, sets] : cases) {
    for (int salto : {0, 1}) {
      SCOPED_TRACE(std::string(name) + ", GLO:SALTO " + std::to_string(salto));
      std::string pages[2];
      int groupReads[2] = {0, 0};
      for (int keep : {0, 1}) {
        PagesUi ui(keep == 1);
        Module m(std::make_unique<data::TracedDatabase>(
                     open(),
                     [&](data::Channel, const std::string& sql) {
                       groupReads[keep] += sql.find(" GROUP BY ") != std::string::npos &&
                                           (sql.find("kapor_sum(CASE WHEN") != std::string::npos ||
                                            sql.find("SUM(CASE WHEN") != std::string::npos);
                     }),
                 ui, registered());
        m.init(nullptr, nullptr);
        m.fixedNow = std::make_pair(Date{2026, 7, 1}, Time{8, 0, 0});
        ASSERT_TRUE(selectCompany(m, "01"));
        m.sel.ANO_A = "2026";
        m.sel.MES_M = "06";
        m.sel.CMP_D = "000000";
        m.sel.CMP_H = "999999";
        m.sel.SALTO = salto;
        for (const auto& [global, value] : sets) m.globals.set(global, value);
        m.call(name);
        EXPECT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
        pages[keep] = ui.pages;
      }
      EXPECT_EQ(groupReads[0], 1);
      EXPECT_EQ(groupReads[1], 0);
      EXPECT_GT(pages[0].size(), 2000u);
      EXPECT_EQ(pages[0], pages[1]);
    }
  }
}

// A record-view report counts its rows ahead only for a progress window someone sees: with
// none (the command line writing to no terminal) it prints the same pages without the second
// pass; with one, the bar still moves through the rows. "Clasificado por el Usuario" counts
// either way: GLO:TREG, which its break may read, is the share of rows read.
class ProgressUi : public PagesUi {
 public:
  explicit ProgressUi(bool shown) : PagesUi(false), shown_(shown) {}
  bool showsProgress() const override { return shown_; }
  void progress(int percent, const std::string& text) override {
    if (text.empty() || text.find("PDF") == std::string::npos) percents.push_back(percent);
    PagesUi::progress(percent, text);
  }
  std::vector<int> percents;

 private:
  bool shown_;
};

TEST_P(DemoCompany, RecordViewReportsCountTheirRowsOnlyForAProgressWindow) {
  const auto& voucher = kJuneProvisions;
  const std::vector<const RegistryEntry*> reports = registry().built(Design::RecordView);
  ASSERT_GE(reports.size(), 3u);
  for (const RegistryEntry* e : reports) {
    const std::string& name = e->procedure.name;
    SCOPED_TRACE(name);
    std::string pages[2];
    int counts[2] = {0, 0};
    std::vector<int> percents;
    for (int shown : {0, 1}) {
      ProgressUi ui(shown == 1);
      Module m(std::make_unique<data::TracedDatabase>(
                   open(),
                   [&](data::Channel, const std::string& sql) {
                     counts[shown] += sql.starts_with("SELECT COUNT(*) FROM MCN");
                   }),
               ui, registered());
      m.init(nullptr, nullptr);
      m.fixedNow = std::make_pair(Date{2026, 7, 1}, Time{8, 0, 0});
      ASSERT_TRUE(selectCompany(m, "01"));
      m.sel.ANO_A = "2026";
      m.sel.MES_M = "06";
      m.sel.CMP_D = "000000";
      m.sel.CMP_H = "999999";
      for (const auto& [global, value] : voucher) m.globals.set(global, value);
      m.call(name);
      ASSERT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
      pages[shown] = ui.pages;
      if (shown) percents = ui.percents;
    }
    EXPECT_GT(pages[0].size(), 1000u);
    EXPECT_EQ(pages[0], pages[1]);
    EXPECT_EQ(counts[0], name == "TNLG:RPTMCN" ? counts[1] : 0);
    // Shown, the bar climbs through the rows to the end.
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LT(percents.front(), 50);
    EXPECT_EQ(percents.back(), 100);
  }
}

TEST_P(DemoCompany, TheCheckFindsThePlantedFaultsOfMarchAndNothingElse) {
  for (int month = 1; month <= 12; ++month) {
    SCOPED_TRACE("month " + std::to_string(month));
    BatchUi ui;
    Module m(open(), ui, registered());
    m.init(nullptr, nullptr);
    ASSERT_TRUE(selectCompany(m, "01"));
    m.sel.ANO_A = "2026";
    m.sel.MES_M = (month < 10 ? "0" : "") + std::to_string(month);
    const std::optional<PeriodCheck> found = checkPeriod(m);
    ASSERT_TRUE(found) << m.outcomeMessage;
    EXPECT_GE(found->vouchers, 5u);
    if (month != 3) {
      EXPECT_EQ(found->findings(), 0u);
      continue;
    }
    // 000301 with its "Db" debit read as a credit, 000303 with the bonus and no counterpart.
    EXPECT_EQ(found->unbalanced, 2u);
    EXPECT_EQ(found->references, 7u);
    EXPECT_EQ(found->natures, 3u);
    EXPECT_EQ(found->periods + found->blanks + found->decimals, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoCompany, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kapor
