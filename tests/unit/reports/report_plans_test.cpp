// Every built report reads its movements in the order it prints them from an index: the plan
// of each statement it sends has no temporary b-tree (SQLite) and no sort (PostgreSQL). On the
// demo company, as seeded and after ANALYZE; on PostgreSQL when KAPOR_TEST_PG names a server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/database.hpp"
#include "data/demo_seed.hpp"
#include "data/postgres/postgres_database.hpp"
#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "selection/classification.hpp"
#include "selection/winclamcn.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

namespace fs = std::filesystem;

struct Sent {
  std::string sql;
  std::vector<data::Param> params;
  bool cursor;  // through stream(): a cursor on PostgreSQL
};

// Passes everything on and keeps the statements that read a report's movements.
class RecordingDatabase : public data::Database {
 public:
  RecordingDatabase(std::unique_ptr<data::Database> inner, std::vector<Sent>& log)
      : inner_(std::move(inner)), log_(log) {}
  data::Dialect dialect() const override { return inner_->dialect(); }
  std::string describe() const override { return inner_->describe(); }
  std::unique_ptr<data::Cursor> query(std::string_view sql,
                                      const std::vector<data::Param>& params) override {
    return inner_->query(sql, params);
  }
  std::unique_ptr<data::Cursor> stream(std::string_view sql,
                                       const std::vector<data::Param>& params) override {
    log_.push_back({std::string(sql), params, true});
    return inner_->stream(sql, params);
  }
  void exec(std::string_view sql, const std::vector<data::Param>& params) override {
    inner_->exec(sql, params);
  }
  std::unique_ptr<data::Cursor> passThrough(std::string_view sql) override {
    log_.push_back({std::string(sql), {}, false});
    return inner_->passThrough(sql);
  }
  std::unique_ptr<data::Cursor> passThroughWrapping(std::string_view sql) override {
    log_.push_back({std::string(sql), {}, false});
    return inner_->passThroughWrapping(sql);
  }
  void begin() override { inner_->begin(); }
  void beginRead() override { inner_->beginRead(); }
  void commit() override { inner_->commit(); }
  void rollback() override { inner_->rollback(); }
  bool inTransaction() const override { return inner_->inTransaction(); }
  std::string sessionUser() const override { return inner_->sessionUser(); }

 private:
  std::unique_ptr<data::Database> inner_;
  std::vector<Sent>& log_;
};

class ReportPlans : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string backend = GetParam();
    if (backend == "postgres") {
      const char* pg = std::getenv("KAPOR_TEST_PG");
      if (!pg || !*pg) GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
      std::mt19937_64 rnd(std::random_device{}());
      schema_ = "kapor_p" + std::to_string(getpid()) + "_" + std::to_string(rnd() % 1000000);
      conninfo_ = pg;
      data::openDatabase(conninfo_)->exec("CREATE SCHEMA " + schema_);
    } else {
      path_ = (fs::temp_directory_path() /
               ("kapor_plans_" + std::to_string(getpid()) + "_" + backend + ".db"))
                  .string();
      fs::remove(path_);
    }
    auto db = open(true);
    data::createSchema(*db);
    data::SeedOptions o;
    o.user = db->sessionUser();
    data::seedDemo(*db, o);
    // A database in daily use has its statistics; SQLite's are kept only when asked for.
    if (backend != "sqlite") db->exec("ANALYZE");
  }
  void TearDown() override {
    if (!schema_.empty())
      data::openDatabase(conninfo_)->exec("DROP SCHEMA " + schema_ + " CASCADE");
    if (!path_.empty())
      for (const char* ext : {"", "-wal", "-shm"}) fs::remove(path_ + ext);
  }

  friend void expectNoSorts(ReportPlans&, bool, int&);

  std::unique_ptr<data::Database> open(bool create = false) {
    if (schema_.empty()) return data::openDatabase(path_, create);
    auto db = data::openDatabase(conninfo_);
    db->exec("SET search_path TO " + schema_);
    return db;
  }

  // The demo's first company, June of the demo year, every voucher.
  void selectJune(Module& m) {
    m.init(nullptr, nullptr);
    auto cia = m.db().query("SELECT COMPANIA FROM CIA ORDER BY COMPANIA");
    EXPECT_TRUE(cia->next());
    m.sel.CIAUSR = std::string(cia->text(0));
    cia.reset();
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "06";
    m.sel.CMP_D = "000000";
    m.sel.CMP_H = "999999";
  }

  // The statements a report sends for June of the demo year, all vouchers; the payroll period
  // and the single voucher are those of June's provisions. With `payroll`, the report runs in
  // payroll mode on that period.
  std::vector<Sent> statementsOf(const Procedure& p, bool payroll = false) {
    std::vector<Sent> sent;
    BatchUi ui;
    Module m(std::make_unique<RecordingDatabase>(open(), sent), ui, registered());
    selectJune(m);
    auto prv = m.db().query(
        "SELECT TIPO_NOM, CLASE_NOM, ANO_N, MES_N, PERIODO_N, COMPROBANTE FROM MCN WHERE ANO = "
        "'2026' AND MES = '06' AND TIPO_PPR = 'V' ORDER BY ID");
    EXPECT_TRUE(prv->next());
    m.sel.TIPO_NOM = std::string(prv->text(0));
    m.sel.CLASE_NOM = std::string(prv->text(1));
    m.sel.ANO = std::string(prv->text(2));
    m.sel.MES = std::string(prv->text(3));
    m.sel.PRD = std::string(prv->text(4));
    m.sel.COMPROBANTE = std::string(prv->text(5));
    prv.reset();
    if (payroll) m.sel.NOMINA = 1;
    m.call(p.name);
    EXPECT_EQ(m.outcome, Outcome::Completed) << p.name << ": " << m.outcomeMessage;
    return sent;
  }

  // The statements a classified report sends for June of the demo year, all vouchers, as the
  // classification window runs it for `source` and `kind` with ranges on area and cost centre.
  std::vector<Sent> classifiedStatementsOf(const std::string& source, const std::string& kind) {
    std::vector<Sent> sent;
    BatchUi ui;
    Module m(std::make_unique<RecordingDatabase>(open(), sent), ui, registered());
    selectJune(m);
    selection::startClassification(m, source, kind);
    selection::applyRanges(m.QCL, {{"Area", "A", "ZZZ"}, {"CCosto", "000", "999"}});
    const selection::ClassificationRun run = selection::continueClassification(m);
    EXPECT_EQ(m.outcome, Outcome::Completed) << run.report << ": " << m.outcomeMessage;
    return sent;
  }

  // The plan as the database would run the statement, one line per step.
  std::string plan(const Sent& s) {
    auto db = open();
    std::string out;
    if (db->dialect() == data::Dialect::Sqlite) {
      auto c = db->query("EXPLAIN QUERY PLAN " + s.sql, s.params);
      while (c->next()) out += std::string(c->text(c->columnCount() - 1)) + "\n";
      return out;
    }
    // A cursor is planned for its first rows, as the report's is; a pass-through statement
    // with the settings it runs under.
    db->begin();
    if (!s.cursor) db->exec(data::kPassThroughPlanning);
    auto c = db->query(
        s.cursor ? "EXPLAIN DECLARE kapor_plan NO SCROLL CURSOR FOR " + s.sql : "EXPLAIN " + s.sql,
        s.params);
    while (c->next()) out += std::string(c->text(0)) + "\n";
    c.reset();
    db->rollback();
    return out;
  }

  std::string path_, schema_, conninfo_;
};

// Reports whose order no index serves yet: a known cost, listed so that no other report joins
// them unseen.
const std::set<std::string> kStillSorting = {
    // The classified reports send the statement the classification window built: its order
    // follows the dimensions the user chose.
    "TNLG:RPTMCNCLAAMA", "TNLG:RPTMCNCLAAMARE", "TNLG:RPTMCNCLAAMACTA", "TNLG:RPTMCNCLAAMAR",
    "TNLG:RPTMCNCLAPRV", "TNLG:RPTMCNCLAPRVR", "TNLG:RPTMCNCLAPRVS", "KAPO:RPTMCNCLAPRVT",
    "TNLG:RPTMCNCLARST",
};

// In payroll mode, with SQLite's statistics: reports that send their own statement and whose
// payroll order no index serves (each would need a payroll copy of its accounting index). SQLite
// then seeks the period by the longest payroll index and sorts what it finds, on the demo as on
// a million movements; without statistics and on PostgreSQL the demo reads them in order.
const std::set<std::string> kStillSortingInPayrollAnalyzed = {
    "KAPO:RPTMCNCCORES",   "KAPO:RPTMCNCTADET", "KAPO:RPTMCNCTAEMPDPTO", "KAPO:RPTMCNCTASUM",
    "KAPO:RPTMCNTERSUCLA", "TNLG:RPTMCNTERSU",  "TNLG:RPTMCNTSUUBIC",
};

void expectNoSorts(ReportPlans& t, bool payroll, int& reports) {
  const bool analyzed = std::string(t.GetParam()) == "sqlite-analyzed";
  for (const RegistryEntry& e : registry().entries()) {
    const Procedure& p = e.procedure;
    if (p.kind != "report" || !p.run || kStillSorting.count(p.name)) continue;
    if (payroll && analyzed && kStillSortingInPayrollAnalyzed.count(p.name)) continue;
    ++reports;
    const std::vector<Sent> sent = t.statementsOf(p, payroll);
    EXPECT_FALSE(sent.empty()) << p.name << " read no movements";
    for (const Sent& s : sent) {
      const std::string steps = t.plan(s);
      for (const char* sort : {"TEMP B-TREE", "Sort  (", "Sort Key", "Incremental Sort"})
        EXPECT_EQ(steps.find(sort), std::string::npos)
            << p.name << " (" << p.title << ")" << (payroll ? " in payroll mode" : "")
            << " sorts:\n"
            << s.sql << "\n"
            << steps;
    }
  }
}

TEST_P(ReportPlans, EveryStatementReadsAnIndexInTheReportsOrder) {
  int reports = 0;
  expectNoSorts(*this, false, reports);
  EXPECT_GE(reports, 12);
}

// In payroll mode the period of the payroll leads every order; a report without a payroll mode
// sends the same statements as above.
TEST_P(ReportPlans, InPayrollModeEveryStatementReadsAnIndexInTheReportsOrder) {
  int reports = 0;
  expectNoSorts(*this, true, reports);
  EXPECT_GE(reports, 12);
}

// Grouped by area and cost centre, the classified reports read their postings in the order of
// the statement the window built, employee and concept or entity line included; "Codigo
// Resumido" by account, its ties by employee and concept.
TEST_P(ReportPlans, ClassifiedByAreaAndCostCentreReadAnIndexInTheirOrder) {
  const std::pair<const char*, const char*> runs[] = {
      {"Autoliquidacion", "Empleado Detallado"}, {"Autoliquidacion", "Resumido"},
      {"Autoliquidacion", "Codigo Resumido"},
      {"Parafiscales", "Empleado Detallado"},    {"Provisiones", "Totalizado"},
      {"Nomina", "Empleado Detallado"},
  };
  for (const auto& [source, kind] : runs) {
    const std::vector<Sent> sent = classifiedStatementsOf(source, kind);
    int statements = 0;
    for (const Sent& s : sent) {
      if (s.sql.find("ORDER BY MCN.") == std::string::npos) continue;  // the proof's sums
      ++statements;
      const std::string steps = plan(s);
      for (const char* sort : {"TEMP B-TREE", "Sort  (", "Sort Key", "Incremental Sort"})
        EXPECT_EQ(steps.find(sort), std::string::npos)
            << source << " / " << kind << " sorts:\n"
            << s.sql << "\n"
            << steps;
    }
    EXPECT_EQ(statements, 1) << source << " / " << kind;
  }
}

// The same runs read no row of the table on SQLite, neither the report nor the proof of its
// totals: the index holds every field they read. A month's postings lie scattered over the
// table, one page each, so a read through the table costs a page per posting.
TEST_P(ReportPlans, ClassifiedByAreaAndCostCentreReadOnlyTheirIndex) {
  if (std::string(GetParam()) == "postgres")
    GTEST_SKIP() << "the indexes carry the fields these reports read on SQLite only";
  const std::pair<const char*, const char*> runs[] = {
      {"Autoliquidacion", "Empleado Detallado"}, {"Autoliquidacion", "Codigo Resumido"},
      {"Parafiscales", "Empleado Detallado"},    {"Provisiones", "Totalizado"},
      {"Nomina", "Empleado Detallado"},
  };
  for (const auto& [source, kind] : runs) {
    const std::vector<Sent> sent = classifiedStatementsOf(source, kind);
    int statements = 0;
    for (const Sent& s : sent) {
      if (s.sql.find("FROM MCN") == std::string::npos) continue;
      ++statements;
      const std::string steps = plan(s);
      EXPECT_NE(steps.find("USING COVERING INDEX MCN_FUENTE_ARE_CCO_"), std::string::npos)
          << source << " / " << kind << " reads the table:\n"
          << s.sql << "\n"
          << steps;
    }
    EXPECT_EQ(statements, 2) << source << " / " << kind << ": the report's read and the proof";
  }
}

// The provisions voucher by cost centre, summary and detail, reads no row of the table on
// SQLite either: its movements lie scattered over it, a page each.
TEST_P(ReportPlans, ProvisionsByCostCentreReadOnlyAnIndex) {
  if (std::string(GetParam()) == "postgres")
    GTEST_SKIP() << "SQLite's plans name the covering index";
  for (const char* name : {"TNLG:INFPPMCN", "TNLG:INFPPMCNDET"}) {
    const Procedure* p = registry().find(name);
    ASSERT_NE(p, nullptr) << name;
    int statements = 0;
    for (const Sent& s : statementsOf(*p)) {
      if (s.sql.find("FROM MCN") == std::string::npos) continue;
      ++statements;
      const std::string steps = plan(s);
      std::size_t at = 0, searches = 0;
      while ((at = steps.find(" MCN ", at)) != std::string::npos) {
        ++searches;
        const std::size_t end = steps.find('\n', at);
        EXPECT_TRUE(steps.substr(at, end - at).find("COVERING INDEX") != std::string::npos)
            << name << " reads the table:\n" << s.sql << "\n" << steps;
        at = end;
      }
      EXPECT_GE(searches, 1u) << s.sql << "\n" << steps;
    }
    EXPECT_GE(statements, 1) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportPlans,
                         ::testing::Values("sqlite", "sqlite-analyzed", "postgres"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace kapor
