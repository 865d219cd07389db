#include "registry/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "data/traced_database.hpp"
#include "support/database.hpp"
#include "support/run.hpp"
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
  // The module's own reports stand apart from the 36, and are found by name all the same.
  ASSERT_EQ(registry().own().size(), 1u);
  EXPECT_EQ(registry().own()[0].procedure.name, "KAPO:RPTMCNCUADRE");
  EXPECT_FALSE(names.count("KAPO:RPTMCNCUADRE"));
  EXPECT_EQ(registry().find("KAPO:RPTMCNCUADRE"), &registry().own()[0].procedure);

  const test::TempDatabase db("registry_names");
  {
    BatchUi ui;
    Module m(db.open(), ui, registered());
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
}

// The design recorded for a built report is the one it runs: a report of the SQL design sends
// its statements through the pass-through channel, one of the record-view design reads MCN
// through our own queries only. Only reports carry a design.
// The batch Ui that keeps the commands each preview offered.
class PreviewCommands : public BatchUi {
 public:
  PreviewResult preview(const PreviewRequest& r) override {
    commands = r.commands;
    help = r.help;
    return BatchUi::preview(r);
  }
  std::vector<std::string> commands;
  std::string help;
};

// A help page shipped in docs/help for the document, whatever the case of its name.
bool helpPageFor(const std::string& document) {
  std::string want = document;
  for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(KAPOR_SOURCE_DIR) / "docs/help")) {
    std::string name = e.path().stem().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == want && e.path().extension() == ".html") return true;
  }
  return false;
}

TEST(Registry, EachBuiltReportRunsTheDesignItIsRegisteredWith) {
  const test::TempDatabase file("registry");
  {
    auto db = file.open();
    test::allowEverything(*db);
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
    PreviewCommands ui;
    auto m = test::runProcedure(
        std::make_unique<data::TracedDatabase>(file.open(),
                                               [&](data::Channel c, const std::string&) {
                                                 passThrough += c == data::Channel::PassThrough;
                                               }),
        ui, p.name, {}, [](Module& m) {
          // The classified reports run the statement the classification window leaves them.
          m.sel.SENTENCIA = "SELECT * FROM MCN";
        });
    ASSERT_EQ(m->outcome, Outcome::Completed) << p.name << ": " << m->outcomeMessage;
    EXPECT_EQ(passThrough > 0, r.design == Design::Sql) << p.name;
    // What the command line promises before a run is what the preview then offers.
    const bool offers =
        std::find(ui.commands.begin(), ui.commands.end(), "Exportacion") != ui.commands.end();
    EXPECT_EQ(offers, r.exports) << p.name;
    // F1 in its preview finds its page.
    EXPECT_TRUE(helpPageFor(ui.help)) << p.name << ": no docs/help page " << ui.help;
  }
  for (const char* window : {"Tnlg_winMCN", "Tnlg_WinClaMCN", "Tnlg_FrmQCL", "tnlg_WinInfPPMCN"})
    EXPECT_TRUE(helpPageFor(window)) << window;
  EXPECT_EQ(registry().built(Design::RecordView).size() + registry().built(Design::Sql).size(),
            built);
}

}  // namespace
}  // namespace kapor
