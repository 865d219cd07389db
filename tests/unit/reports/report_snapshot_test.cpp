// A report reads one state of the database: what another session commits while it runs shows
// in the next run, never in this one. On SQLite, and on PostgreSQL when KAPOR_TEST_PG names a
// server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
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

#include "data/database.hpp"
#include "data/import.hpp"
#include "data/schema.hpp"
#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "runtime/render.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

namespace fs = std::filesystem;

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
    const std::string backend = GetParam();
    work_ = fs::temp_directory_path() /
            ("kapor_snapshot_" + std::to_string(getpid()) + "_" + backend);
    fs::remove_all(work_);
    fs::create_directories(work_);
    if (backend == "sqlite") {
      const std::string path = (work_ / "kapor.db").string();
      open_ = [path] { return data::openDatabase(path, true); };
    } else {
      const char* pg = std::getenv("KAPOR_TEST_PG");
      if (!pg || !*pg) GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
      std::mt19937_64 rnd(std::random_device{}());
      schema_ = "kapor_s" + std::to_string(getpid()) + "_" + std::to_string(rnd() % 1000000);
      conninfo_ = pg;
      data::openDatabase(conninfo_)->exec("CREATE SCHEMA " + schema_);
      open_ = [this] {
        auto db = data::openDatabase(conninfo_);
        db->exec("SET search_path TO " + schema_);
        return db;
      };
    }
    auto db = open_();
    data::createSchema(*db);
    const fs::path fixture = fs::path(KAPOR_SOURCE_DIR) / "tests/fixtures/sqlcco";
    for (const auto& entry : fs::directory_iterator(fixture)) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      std::string csv = text.str();
      // The rights name the user who runs the tests.
      for (auto at = csv.find("@USER@"); at != std::string::npos; at = csv.find("@USER@"))
        csv.replace(at, 6, db->sessionUser());
      const fs::path copy = work_ / entry.path().filename();
      std::ofstream(copy) << csv;
      data::importCsv(*db, data::table(entry.path().stem().string()), copy.string());
    }
  }

  void TearDown() override {
    if (!schema_.empty()) data::openDatabase(conninfo_)->exec("DROP SCHEMA " + schema_ + " CASCADE");
    std::error_code ec;
    fs::remove_all(work_, ec);
  }

  // The report's pages as text; `during` runs at its first progress step.
  std::string run(const char* procedure, std::function<void()> during = nullptr) {
    InterruptingUi ui;
    ui.onFirstProgress = std::move(during);
    Module m(open_(), ui, registered());
    m.init(nullptr, nullptr);
    m.sel.CIAUSR = "01";
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "03";
    m.sel.CMP_D = "000100";
    m.sel.CMP_H = "000200";
    m.fixedNow = {{2026, 4, 1}, {8, 0, 0}};
    m.call(procedure);
    EXPECT_EQ(m.outcome, Outcome::Completed) << procedure << ": " << m.outcomeMessage;
    EXPECT_FALSE(m.db().inTransaction()) << "the run left its snapshot open";
    return m.lastDocument ? runtime::renderText(*m.lastDocument) : std::string();
  }

  fs::path work_;
  std::string schema_;
  std::string conninfo_;
  std::function<std::unique_ptr<data::Database>()> open_;
};

TEST_P(ReportSnapshot, WhatAnotherSessionCommitsMidRunShowsOnlyInTheNextRun) {
  // One reads its postings through a view, the other through a statement text; both look up
  // each cost centre's description as it comes.
  for (const char* procedure : {"TNLG:RPTMCNCCO", "TNLG:RPTMCNTER"}) {
    SCOPED_TRACE(procedure);
    const std::string before = run(procedure);
    ASSERT_NE(before.find("Ventas y Mercadeo"), std::string::npos);

    auto writer = open_();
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
    auto db = open_();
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
  // At least 25 runs, and as many as it takes for 25 commits to land among them.
  const long first = commits;
  for (; runs < 1000 && (runs < 25 || commits - first < 25); ++runs) {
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
