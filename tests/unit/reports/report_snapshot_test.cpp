// A report reads one state of the database: what another session commits while it runs shows
// in the next run, never in this one. On SQLite, and on PostgreSQL when KAPOR_TEST_PG names a
// server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "data/database.hpp"
#include "frame/module.hpp"
#include "runtime/render.hpp"
#include "support/database.hpp"
#include "support/run.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

// Runs `onFirstProgress` once, at the report's first progress step: the first rows are read
// and the statements are open.
class InterruptingUi : public BatchUi {
 public:
  std::function<void()> onFirstProgress;
  void progress(int percent, const std::string& text) override {
    if (auto f = std::exchange(onFirstProgress, nullptr)) f();
    BatchUi::progress(percent, text);
  }
};

class ReportSnapshot : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const test::Backend backend =
        std::string(GetParam()) == "sqlite" ? test::Backend::Sqlite : test::Backend::Postgres;
    if (backend == test::Backend::Postgres && test::postgresConninfo().empty())
      GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
    db_ = std::make_unique<test::TempDatabase>("snapshot", backend);
    test::importFixture(*db_->open(), "sqlcco", db_->dir().path());
  }

  // The report's pages as text; `during` runs at its first progress step.
  std::string run(const char* procedure, std::function<void()> during = nullptr) {
    InterruptingUi ui;
    ui.onFirstProgress = std::move(during);
    auto mp =
        test::runProcedure(db_->open(), ui, procedure,
                           {.firstVoucher = "000100", .lastVoucher = "000200"}, [](Module& x) {
                             x.fixedNow = {{2026, 4, 1}, {8, 0, 0}};
                           });
    Module& m = *mp;
    EXPECT_EQ(m.outcome, Outcome::Completed) << procedure << ": " << m.outcomeMessage;
    EXPECT_FALSE(m.db().inTransaction()) << "the run left its snapshot open";
    return m.lastDocument ? runtime::renderText(*m.lastDocument) : std::string();
  }

  std::unique_ptr<test::TempDatabase> db_;
};

TEST_P(ReportSnapshot, WhatAnotherSessionCommitsMidRunShowsOnlyInTheNextRun) {
  // One reads its postings through a view, the other through a statement text; both look up
  // each cost centre's description as it comes.
  for (const char* procedure : {"TNLG:RPTMCNCCO", "TNLG:RPTMCNTER"}) {
    SCOPED_TRACE(procedure);
    const std::string before = run(procedure);
    ASSERT_NE(before.find("Ventas y Mercadeo"), std::string::npos);

    auto writer = db_->open();
    const std::string during = run(procedure, [&] {
      writer->exec("UPDATE CCO SET DESCRIPCION = 'Renombrado ' || CCOSTO");
      writer->exec(
          "INSERT INTO MCN (ANO, MES, DIA, COMPROBANTE, COD_CONTABLE, NIT, CCOSTO, TIPO, VALOR) "
          "VALUES ('2026', '03', '20', '000150', '510506', '800100200', 'C200', 'DB', 777.00)");
    });
    EXPECT_EQ(during, before);

    const std::string after = run(procedure);
    EXPECT_NE(after.find("Renombrado C200"), std::string::npos);
    EXPECT_NE(after.find("777.00"), std::string::npos);

    // Back to the fixture's state for the next report.
    writer->exec("DELETE FROM MCN WHERE VALOR = 777");
    writer->exec("UPDATE CCO SET DESCRIPCION = 'Administración General' WHERE CCOSTO = 'C100'");
    writer->exec("UPDATE CCO SET DESCRIPCION = 'Ventas y Mercadeo' WHERE CCOSTO = 'C200'");
    EXPECT_EQ(run(procedure), before);
  }
}

// A writer commits a posting and its cost centre's description together, as fast as it can,
// while the report runs again and again: the line and the description printed beside it must
// come from the same commit. The report reads its postings through a statement text and the
// description through a keyed fetch.
TEST_P(ReportSnapshot, EachRunPrintsAPostingWithTheDescriptionCommittedWithIt) {
  std::atomic<bool> stop{false};
  std::atomic<long> commits{0};
  std::thread writer([&] {
    auto db = db_->open();
    for (long k = 1; !stop; ++k) {
      db->begin();
      db->exec("UPDATE CCO SET DESCRIPCION = ? WHERE CCOSTO = 'C200'",
               {std::string("Gen ") + std::to_string(k)});
      db->exec(
          "UPDATE MCN SET VALOR = ? WHERE COMPROBANTE = '000100' AND COD_CONTABLE = '510506' "
          "AND CCOSTO = 'C200'",
          {static_cast<double>(k)});
      db->commit();
      ++commits;
    }
  });
  while (commits < 3) std::this_thread::yield();

  const std::regex description(R"(Centro de Costo : C200 +Gen (\d+))");
  const std::regex posting(R"(510506 +800100201 +Sueldos +([0-9,]+)\.00)");
  int runs = 0, mixed = 0;
  std::string example;
  // At least 25 runs, and as many as it takes for 25 commits to land among them: on a busy
  // machine the writer, which waits whenever a run holds it off, may need many runs for that.
  const long first = commits;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (; (runs < 25 || commits - first < 25) && std::chrono::steady_clock::now() < giveUp;
       ++runs) {
    const std::string page = run("TNLG:RPTMCNTER");
    std::smatch d, p;
    ASSERT_TRUE(std::regex_search(page, d, description)) << page;
    ASSERT_TRUE(std::regex_search(page, p, posting)) << page;
    std::string value = p[1];
    std::erase(value, ',');
    if (d[1] != value) {
      ++mixed;
      example = "description of commit " + d[1].str() + ", posting of commit " + value;
    }
  }
  stop = true;
  writer.join();
  EXPECT_GE(commits - first, 25) << "the writer hardly ran";
  EXPECT_EQ(mixed, 0) << mixed << " of " << runs << " runs mixed two states, e.g. " << example;
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportSnapshot, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kapor
