/*
 * Checks the life cycle of a Module and what it is built from: managers, suite, Ui, procedure
 * table and ini file. Each test builds its modules over fresh temporary databases and a batch Ui
 * that needs no user. The Ui, managers and table are locals declared before the module that refers
 * to them, so they outlive it. Results are read back through the module's accessors, its session
 * and its sibling log.
 */
#include "frame/module.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "data/database.hpp"
#include "services/db_suite.hpp"
#include "support/database.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

// The databases made by this process, removed when it ends (after every module is gone).
std::vector<std::unique_ptr<test::TempDatabase>> tempFiles;

// Ownership is split: the module takes the open connection, while tempFiles keeps the TempDatabase
// behind it until the process ends.
std::unique_ptr<data::Database> tempDb() {
  tempFiles.push_back(std::make_unique<test::TempDatabase>("module_test"));
  return tempFiles.back()->open();
}

TEST(Module, InitOnceKeepsFirstManagersAndStartsSiblingsInOrder) {
  BatchUi ui;
  Module m(tempDb(), ui);
  ErrorManager e1("suite"), e2("other");
  IniManager i1("/tmp/kapor-test-1.ini"), i2("/tmp/kapor-test-2.ini");
  m.init(&e1, &i1);
  m.init(&e2, &i2);
  EXPECT_EQ(&m.errorManager(), &e1);
  EXPECT_EQ(&m.iniManager(), &i1);
  // An empty map would let the loop below pass without checking anything.
  ASSERT_FALSE(m.tableErrorManagers().empty());
  for (const auto& [table, em] : m.tableErrorManagers()) EXPECT_EQ(em, &e1) << table;
  std::vector<std::string> expected;
  for (const auto& s : siblingModules()) expected.push_back("start " + s);
  EXPECT_EQ(m.siblingLog(), expected);
  EXPECT_EQ(expected.front(), "start shared data");
  EXPECT_EQ(expected.back(), "start classification");

  // The second kill must add nothing to the log. The stops follow the starts in the same sibling
  // order, not reversed.
  m.kill();
  m.kill();
  for (const auto& s : siblingModules()) expected.push_back("stop " + s);
  EXPECT_EQ(m.siblingLog(), expected);
}

TEST(Module, InitWithNullManagersKeepsItsOwn) {
  BatchUi ui;
  Module m(tempDb(), ui);
  m.init(nullptr, nullptr);
  EXPECT_EQ(&m.errorManager(), &m.ownErrorManager());
  EXPECT_EQ(&m.iniManager(), &m.ownIniManager());
}

// A suite that only answers the classification service, to tell it apart from the module's.
class MarkedSuite : public DbSuite {
 public:
  using DbSuite::DbSuite;
  bool TRIVU_WINCLA(const std::string&, std::string& filtrado) override {
    filtrado = "marked";
    return true;
  }
};

// A Ui whose device dialog leaves its own mark on the destination.
class DeviceUi : public BatchUi {
 public:
  explicit DeviceUi(std::string destination) : destination_(std::move(destination)) {}
  bool deviceDialog(DeviceChoice& choice) override {
    choice.destination = destination_;
    return true;
  }

 private:
  std::string destination_;
};

TEST(Module, SetUiKeepsAnInstalledSuiteAndMovesItsOwnToTheNewUi) {
  DeviceUi first("Pantalla"), second("Archivo");
  Module m(tempDb(), first);
  // The module's own services talk to the Ui in force.
  m.setUi(second);
  // O_GETDEV reaches deviceDialog of the Ui in force, so the destination shows which one answered:
  // "Archivo" from second, not "Pantalla" from first.
  ASSERT_TRUE(m.suite().O_GETDEV(m.session));
  EXPECT_EQ(m.session.DESTINO, "Archivo");

  auto installed = std::make_unique<MarkedSuite>(m.db(), second);
  // The raw pointer is taken before the move, which leaves installed null; it is used to compare
  // identity after setUi.
  Suite* kept = installed.get();
  m.setSuite(std::move(installed));
  m.setUi(first);
  EXPECT_EQ(&m.suite(), kept);
  std::string filtrado;
  EXPECT_TRUE(m.suite().TRIVU_WINCLA("MCN", filtrado));
  EXPECT_EQ(filtrado, "marked");
}

TEST(Module, CallsOnlyWhatItsProcedureTableHolds) {
  // Matches a single exact name. The action leaves 7 in GlobalResponse as proof that the call ran
  // it.
  struct OneProcedure : ProcedureTable {
    Procedure p{"TNLG:PRUEBA", "report", "Prueba", [](Module& m) { m.GlobalResponse = 7; }};
    const Procedure* find(std::string_view name) const override {
      return name == p.name ? &p : nullptr;
    }
  } table;
  BatchUi ui;
  ModuleOptions options;
  options.procedures = &table;
  Module m(tempDb(), ui, options);
  m.call("TNLG:PRUEBA");
  EXPECT_EQ(m.GlobalResponse, 7);
  EXPECT_EQ(m.outcome, Outcome::Completed);
  EXPECT_THROW(m.call("tnlg:prueba"), ProcedureError);  // names are exact
  // Built without options, this module has no table entry for the name: find gives null, while
  // call throws.
  Module bare(tempDb(), ui);
  EXPECT_EQ(bare.findProcedure("TNLG:PRUEBA"), nullptr);
  EXPECT_THROW(bare.call("TNLG:PRUEBA"), ProcedureError);
}

// The pass-through time limit comes from [database] statement_timeout, in seconds.
TEST(Module, StatementTimeoutComesFromTheIni) {
  const test::TempDir dir("module_timeout");
  const auto ini = dir.path() / "KAPOR.INI";
  struct Case {
    const char* entry;
    long seconds;  // 0: refused
  };
  // No entry gives 600 seconds. Blanks around the value are accepted, but zero, negatives, a unit
  // suffix as in "10m" and an oversized number are refused.
  const Case cases[] = {
      {"", 600},
      {"statement_timeout=45\n", 45},
      {"statement_timeout = 7200 \n", 7200},
      {"statement_timeout=0\n", 0},
      {"statement_timeout=-5\n", 0},
      {"statement_timeout=10m\n", 0},
      {"statement_timeout=99999999999\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    { std::ofstream(ini) << "[database]\n" << c.entry; }
    // The ini was closed at the end of the block above, so its text is on disk before the module
    // reads it. Each turn overwrites the previous entry.
    BatchUi ui;
    // Refusal comes from the constructor, and its message must name both the entry and the ini
    // path.
    if (c.seconds == 0) {
      try {
        Module m(tempDb(), ui, ModuleOptions{ini.string()});
        ADD_FAILURE() << "accepted";
      } catch (const ProcedureError& e) {
        EXPECT_NE(std::string(e.what()).find("statement_timeout de [database] en " + ini.string()),
                  std::string::npos)
            << e.what();
      }
      continue;
    }
    Module m(tempDb(), ui, ModuleOptions{ini.string()});
    EXPECT_EQ(m.db().passThroughTimeout(), std::chrono::seconds(c.seconds));
  }
}

}  // namespace
}  // namespace kapor
