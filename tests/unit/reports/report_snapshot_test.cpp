// A report reads one state of the database: what another session commits while it runs shows
// in the next run, never in this one. On SQLite, and on PostgreSQL when KAPOR_TEST_PG names a
// server.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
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

INSTANTIATE_TEST_SUITE_P(Backends, ReportSnapshot, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kapor
