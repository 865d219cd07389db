// The desktop's "Paquetes de cierre" on the offscreen platform: the main window's selection
// saved under a name with a relative period, a pack of it with its outputs, both read back from
// KAPOR.INI, and kept when the module writes its own entries afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>

#include "base/ini.hpp"
#include "data/database.hpp"
#include "pack_dialog.hpp"
#include "selection/named_selection.hpp"
#include "shell.hpp"

namespace kapor::desktop {
namespace {

namespace fs = std::filesystem;

// Finds a descendant by object name and by type W. A missing child is recorded as a failure with
// its name, but EXPECT does not stop the test, so null is still returned and a caller that uses it
// at once would crash.
template <class W>
W* child(QWidget& w, const char* name) {
  auto* c = w.findChild<W*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

TEST(PackDialog, SavesTheSelectionAndAPackThatReadBack) {
  // The process id keeps test programs running side by side in separate folders, and the removal
  // clears what an earlier run with the same id left behind.
  const fs::path dir = fs::temp_directory_path() / ("kapor_desktop_pack_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Set before the shell exists, so that settings looked up through this variable land in the
  // test's folder and not among the user's own.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  const std::string dbPath = (dir / "e.db").string();
  {
    // The inner block ends this session before the shell opens the same file.
    auto db = data::openDatabase(dbPath, true);
    data::createSchema(*db);
    db->exec("INSERT INTO CIA (COMPANIA, NOMBRE, NIT) VALUES ('01', 'Prueba', '900')");
  }
  Shell shell;
  ASSERT_TRUE(shell.connectTo(QString::fromStdString(dbPath), "01"));
  GlobalSelection& sel = shell.module()->sel;
  // The checks at the end trace back to these values: 000100 and 000200 return as the range
  // "000100-000200", and CCOB = 1 returns as blankCostCentres.
  sel.INF_MCN = "Cuenta Sumario";
  sel.ANO_A = "2026";
  sel.MES_M = "03";
  sel.CMP_D = "000100";
  sel.CMP_H = "000200";
  sel.CCOB = 1;

  PackDialog d(*shell.module());
  d.show();
  child<QLineEdit>(d, "selectionName")->setText("cuentas");
  // The period comes from the dialog and not from ANO_A and MES_M, so "mes anterior" is what gets
  // stored, not 2026 and 03.
  child<QComboBox>(d, "selectionPeriod")->setCurrentText("mes anterior");
  child<QPushButton>(d, "saveSelection")->click();
  EXPECT_EQ(child<QComboBox>(d, "savedSelections")->currentText(), "cuentas");

  child<QComboBox>(d, "packName")->setCurrentText("cierre");
  // No pdf box is ticked below, yet the expected row lists pdf first: a report added to the pack
  // starts with that output.
  child<QPushButton>(d, "addReport")->click();
  child<QCheckBox>(d, "output:text")->setChecked(true);
  child<QCheckBox>(d, "output:delimited")->setChecked(true);
  child<QCheckBox>(d, "output:xlsx")->setChecked(true);
  child<QCheckBox>(d, "packEmail")->setChecked(true);
  EXPECT_EQ(child<QListWidget>(d, "packReports")->item(0)->text(),
            "cuentas  (pdf, text, delimited, xlsx)");
  child<QPushButton>(d, "savePack")->click();

  // The module writes its own entries later: what the window saved stays.
  IniFile& own = shell.module()->ownIniManager().file();
  // This goes through the module's own IniFile object, not the one read below. Saving it must not
  // write back a state from before the dialog stored its sections.
  own.set("INFORME", "ultimo", "Cuenta Sumario");
  own.save();

  // A separate IniFile reads the file again, so the checks see what was saved and not what a
  // dialog holds in memory.
  IniFile ini(userConfigPath("KAPOR.INI"));
  const auto s = selection::loadSelection(ini, "cuentas");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->type, "Cuenta Sumario");
  EXPECT_EQ(s->period, "mes anterior");
  EXPECT_EQ(s->vouchers, "000100-000200");
  EXPECT_TRUE(s->blankCostCentres);
  const auto p = selection::loadPack(ini, "cierre");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->items.size(), 1u);
  EXPECT_EQ(p->items[0].selection, "cuentas");
  EXPECT_EQ(p->items[0].outputs,
            (std::vector<selection::PackOutput>{
                selection::PackOutput::Pdf, selection::PackOutput::Text,
                selection::PackOutput::Delimited, selection::PackOutput::Xlsx}));
  EXPECT_TRUE(p->email);

  // Opened again, the window shows the pack saved.
  PackDialog again(*shell.module());
  // The lines-csv box was not ticked before saving, so it shows that the outputs are restored one
  // by one and not all switched on.
  EXPECT_EQ(child<QComboBox>(again, "packName")->currentText(), "cierre");
  EXPECT_EQ(child<QListWidget>(again, "packReports")->count(), 1);
  EXPECT_TRUE(child<QCheckBox>(again, "output:delimited")->isChecked());
  EXPECT_TRUE(child<QCheckBox>(again, "output:xlsx")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(again, "output:lines-csv")->isChecked());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kapor::desktop
