// The desktop on the offscreen platform, for the provisions and parafiscal contributions: the
// suite shell's menu opens "Informe de Provisiones" for one voucher, which asks for the voucher
// when it is blank, runs "Sumario" and then "Detallado" in turn and stays open; the main window
// runs its four provisions and parafiscal types to their previews. With KAPOR_SCREENSHOTS=DIR
// it also saves two provisions previews.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <vector>

#include "data/database.hpp"
#include "data/import.hpp"
#include "desktop_steps.hpp"
#include "preview_dialog.hpp"
#include "shell.hpp"

namespace kapor::desktop {
namespace {

namespace fs = std::filesystem;
using test_support::post;
using test_support::shot;
using test_support::Steps;

// The press goes through post because OK can open another modal window, and a direct click would
// then keep the calling step from returning. ASSERT_NE only leaves this helper: after a missing
// button the caller goes on.
void click(QWidget* w, const char* name) {
  auto* b = w->findChild<QPushButton*>(name);
  ASSERT_NE(b, nullptr) << name;
  post([b] { b->click(); });
}
// The voucher window and the main window both carry this object name, so a step that matches it
// relies on its place in the sequence to know which state the window is in.
bool isForm(QWidget* w) { return w->objectName() == "formDialog"; }

// The device dialog on "Pantalla", then the preview: its page count, closed.
void toPreview(Steps& s, std::vector<int>& pages, const char* screenshot = nullptr) {
  // A step answers false while the window it is given is not the one it waits for, and true once
  // it has done its part.
  s.add([](QWidget* w) {
    if (w->objectName() != "deviceDialog") return false;
    // The destination has to be chosen before the dialog is accepted, since the next step waits
    // for a PreviewDialog.
    w->findChild<QComboBox*>("destination")->setCurrentText("Pantalla");
    post([w] { static_cast<QDialog*>(w)->accept(); });
    return true;
  });
  // The vector is captured by reference and filled only when the step runs, so it must outlive the
  // sequence. The count is read before reject closes the preview.
  s.add([&pages, screenshot](QWidget* w) {
    auto* p = qobject_cast<PreviewDialog*>(w);
    if (!p) return false;
    pages.push_back(p->pageCount());
    if (screenshot) shot(p, screenshot);
    post([p] { p->reject(); });
    return true;
  });
}

// Gives each test a new folder and database, prepared before the test body builds its Shell. The
// session opened in SetUp is local and ends there, so the shell opens its own.
class ProvisionsDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kapor_desktop_provis_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    db_ = (dir_ / "provis.db").string();
    auto db = data::openDatabase(db_, true);
    data::createSchema(*db);
    // The employees and entities of one fixture, the cost centres and one voucher of another.
    test_support::importFixture(*db, "provis", {"CIA", "CPC", "EMP", "MCN", "PPR"});
    test_support::importFixture(*db, "ppcco", {"CCO", "MCN", "TGE"});
    test_support::grantAll(*db);
    // These two vouchers are the bounds the main window test types for its range.
    for (const char* v : {"000100", "000200"})
      db->exec("INSERT INTO CBT (COMPANIA, COMPROBANTE) VALUES ('01', ?)", {std::string(v)});
  }
  // Runs after a failed ASSERT too, so the folder does not outlive the test.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string db_;
};

// The windows come in a fixed order: form, message box, form, device dialog, preview, form, device
// dialog, preview, form. Each step records what it saw in locals, and the checks are made once the
// menu action has returned.
TEST_F(ProvisionsDesktop, MenuOpensTheVoucherWindowThatRunsBothReportsInTurn) {
  Shell shell;
  shell.show();
  ASSERT_TRUE(shell.connectTo(QString::fromStdString(db_), "01"));
  // The payroll period the suite holds when it opens the window.
  GlobalSelection& sel = shell.module()->sel;
  sel.TIPO_NOM = "01";
  sel.CLASE_NOM = "02";
  sel.ANO = "2026";
  sel.MES = "03";
  sel.PRD = "02";
  sel.ANO_A = "2026";
  sel.MES_M = "03";

  QString title, typeAtOpen, asked;
  std::vector<int> pages;
  bool openAfterBoth = false;
  Steps s;
  // The type is read here because a later step changes it to "Detallado". Pressing OK without a
  // voucher is what brings up the message box of the next step.
  s.add([&](QWidget* w) {
    if (!isForm(w)) return false;
    title = w->windowTitle();
    typeAtOpen = w->findChild<QComboBox*>("?GLO:INF_PRV")->currentText();
    click(w, "?OkButton");  // no voucher yet
    return true;
  });
  s.add([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return false;
    asked = box->text();
    post([box] { box->accept(); });
    return true;
  });
  s.add([&](QWidget* w) {
    if (!isForm(w)) return false;
    auto* voucher = w->findChild<QLineEdit*>("?GLO:COMPROBANTE");
    voucher->setText("000504");
    // setText does not emit editingFinished, which Qt sends when a user presses Enter or leaves
    // the field. It is emitted by hand so that the window takes the voucher as typed.
    emit voucher->editingFinished();
    click(w, "?OkButton");
    return true;
  });
  toPreview(s, pages, "provisions-window-preview.png");
  s.add([&](QWidget* w) {
    if (!isForm(w)) return false;
    // Only the type changes: the voucher entered for the first run is expected to be still in the
    // window.
    w->findChild<QComboBox*>("?GLO:INF_PRV")->setCurrentText("Detallado");
    click(w, "?OkButton");
    return true;
  });
  toPreview(s, pages);
  // Meeting the form again after the second preview is the proof that it stayed open. Cancel then
  // ends the window.
  s.add([&](QWidget* w) {
    if (!isForm(w)) return false;
    openAfterBoth = true;
    click(w, "?Cancel");
    return true;
  });
  // The steps must be waiting before the action is triggered, because they are what answers the
  // windows it opens.
  s.start();
  QAction* entry = shell.findChild<QAction*>("menu:TNLG:WININFPPMCN:Provisiones");
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->isEnabled());
  entry->trigger();

  EXPECT_TRUE(s.finished()) << "stopped waiting after " << s.ticks << " ticks";
  EXPECT_EQ(title, "Informe de Provisiones");
  EXPECT_EQ(typeAtOpen, "Sumario");
  EXPECT_EQ(asked, "Indique Comprobante ");
  // One entry from each toPreview: a single page for "Sumario" and a single page for "Detallado".
  EXPECT_EQ(pages, (std::vector<int>{1, 1}));
  EXPECT_TRUE(openAfterBoth);
  EXPECT_EQ(sel.DSCPRV, "Provisiones");
  ASSERT_TRUE(shell.module()->lastDocument);
}

// Each type takes four steps: choose it and press OK, device dialog, preview, then read the title.
// With the closing Cancel that makes 4 x 4 + 1 = 17 steps queued before the window opens.
TEST_F(ProvisionsDesktop, MainWindowRunsTheFourProvisionsTypes) {
  Shell shell;
  shell.show();
  ASSERT_TRUE(shell.connectTo(QString::fromStdString(db_), "01"));
  const char* types[] = {"Parafiscales Sumario", "Provisiones Sumario", "Parafiscales Detallado",
                         "Provisiones Detallado"};
  std::vector<int> pages;
  std::vector<std::string> titles;
  Steps s;
  // The period and voucher range are typed for the first type only; the other three runs reuse
  // what the window holds.
  bool first = true;
  for (const char* type : types) {
    // type is captured by value because the loop has moved on by the time the step runs, while
    // first is shared by reference so that one step can clear it for the rest.
    s.add([&, type](QWidget* w) {
      if (!isForm(w)) return false;
      if (first) {
        for (auto [name, text] :
             {std::pair{"?glo:ano_a", "2026"}, std::pair{"?glo:mes_m", "03"},
              std::pair{"?glo:cmp_d", "000100"}, std::pair{"?glo:cmp_h", "000200"}}) {
          auto* e = w->findChild<QLineEdit*>(name);
          e->setText(text);
          emit e->editingFinished();
        }
        first = false;
      }
      w->findChild<QComboBox*>("?GLO:INF_MCN")->setCurrentText(type);
      click(w, "?OkButton");
      return true;
    });
    toPreview(s, pages,
              std::string(type) == "Parafiscales Detallado" ? "provisions-preview.png" : nullptr);
    s.add([&](QWidget* w) {
      // The report has returned: its title is the last document's.
      if (!isForm(w)) return false;
      // The title is looked for by its prefix among the first page's texts; if several match, the
      // last one is kept, and if none does an empty string is recorded and the comparison at the
      // end fails.
      const auto& doc = *shell.module()->lastDocument;
      std::string t;
      for (const auto& run : doc.pages[0].texts)
        if (run.text.rfind("Informe de ", 0) == 0) t = run.text;
      titles.push_back(t);
      // Nothing is pressed here, so the same form remains for the next type's first step or for
      // the final Cancel.
      return true;
    });
  }
  s.add([&](QWidget* w) {
    if (!isForm(w)) return false;
    click(w, "?Cancel");
    return true;
  });
  s.start();
  shell.run("TNLG:WINMCN");

  EXPECT_TRUE(s.finished()) << "stopped waiting after " << s.ticks << " ticks";
  EXPECT_EQ(pages, (std::vector<int>{1, 1, 1, 1}));
  // The titles are not just "Informe de " before the type: "Provisiones Detallado" prints as
  // "Informe de Provisiones Detallada".
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "Informe de Parafiscales Sumario", "Informe de Provisiones Sumario",
                        "Informe de Parafiscales Detallado", "Informe de Provisiones Detallada"}));
}

}  // namespace
}  // namespace kapor::desktop
