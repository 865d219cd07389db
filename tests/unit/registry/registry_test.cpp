#include "registry/registry.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "data/traced_database.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

TEST(Registry, ProceduresInExportOrderAndUnbuiltOnesSaySo) {
  const auto& e = registry().entries();
  ASSERT_EQ(e.size(), 36u);
  EXPECT_EQ(e[0].procedure.name, "KAPOR:INIT");
  EXPECT_EQ(e[7].procedure.name, "TNLG:RPTMCNCCO");
  EXPECT_EQ(e[35].procedure.name, "KAPO:RPTMCNCCORES");
  std::set<std::string> names;
  for (const auto& r : e) EXPECT_TRUE(names.insert(r.procedure.name).second) << r.procedure.name;

  const auto path = std::filesystem::temp_directory_path() /
                    ("kapor_registry_names_" + std::to_string(getpid()) + ".db");
  {
    BatchUi ui;
    Module m(data::openDatabase(path.string(), true), ui, registered());
    EXPECT_THROW(m.call("TNLG:NOSUCH"), ProcedureError);
    EXPECT_THROW(m.call("tnlg:rptmcncco"), ProcedureError);  // names are exact
    for (const auto& r : e) {
      if (r.procedure.run) continue;
      try {
        m.call(r.procedure.name);
        ADD_FAILURE() << r.procedure.name << " ran without being built";
      } catch (const ProcedureError& err) {
        EXPECT_NE(std::string(err.what()).find(r.procedure.name), std::string::npos);
      }
    }
  }
  for (const char* suffix : {"", "-wal", "-shm"})
    std::filesystem::remove(path.string() + suffix);
}

// The design recorded for a built report is the one it runs: a report of the SQL design sends
// its statements through the pass-through channel, one of the record-view design reads MCN
// through our own queries only. Only reports carry a design.
TEST(Registry, EachBuiltReportRunsTheDesignItIsRegisteredWith) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("kapor_registry_" + std::to_string(getpid()) + ".db");
  {
    auto db = data::openDatabase(path.string(), true);
    data::createSchema(*db);
    db->exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')",
             {db->sessionUser()});
    db->exec("INSERT INTO CIA (COMPANIA, NOMBRE, NIT) VALUES ('01', 'Prueba', '900')");
    db->exec("INSERT INTO CPC (COMPANIA, ANO, MES) VALUES ('01', '2026', '03')");
    // The system table drives some reports once per row: it holds exactly one.
    db->exec("INSERT INTO VSY (APLICACION, VERSION) VALUES ('KAPOR', '1')");
    db->exec("INSERT INTO MCN (ANO, MES, COMPROBANTE, COD_CONTABLE, CCOSTO, CONCEPTO, TIPO, "
             "VALOR) VALUES ('2026', '03', '000100', '510506', 'C100', '0001', 'DB', 10)");
  }
  std::size_t built = 0;
  for (const auto& r : registry().entries()) {
    const Procedure& p = r.procedure;
    if (p.kind != "report") {
      EXPECT_EQ(r.design, Design::None) << p.name;
      continue;
    }
    ASSERT_NE(r.design, Design::None) << p.name;
    if (!p.run) continue;
    ++built;
    int passThrough = 0;
    BatchUi ui;
    Module m(std::make_unique<data::TracedDatabase>(
                 data::openDatabase(path.string()),
                 [&](data::Channel c, const std::string&) {
                   passThrough += c == data::Channel::PassThrough;
                 }),
             ui, registered());
    m.init(nullptr, nullptr);
    m.sel.CIAUSR = "01";
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "03";
    m.sel.CMP_D = "000000";
    m.sel.CMP_H = "999999";
    m.call(p.name);
    ASSERT_EQ(m.outcome, Outcome::Completed) << p.name << ": " << m.outcomeMessage;
    EXPECT_EQ(passThrough > 0, r.design == Design::Sql) << p.name;
  }
  EXPECT_EQ(registry().built(Design::RecordView).size() + registry().built(Design::Sql).size(),
            built);
  for (const char* suffix : {"", "-wal", "-shm"})
    std::filesystem::remove(path.string() + suffix);
}

}  // namespace
}  // namespace kapor
