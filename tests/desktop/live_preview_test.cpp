// The preview while the report runs, on the offscreen platform: "Centro de Costo Sumario" over
// three pages. A Ui that stops at each finished page (the run is held there) finds the preview
// open on page 1 before the run has ended, its count growing, navigation working and printing
// waiting for the end; the whole report then opens where the user left it, as the preview of
// the finished run. "Cancelar" in the running preview ends the run as cancelled, with no
// preview left open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <vector>

#include "data/database.hpp"
#include "data/import.hpp"
#include "desktop_steps.hpp"
#include "frame/module.hpp"
#include "preview_dialog.hpp"
#include "qt_ui.hpp"
#include "registry/registry.hpp"

namespace kapor::desktop {
namespace {

namespace fs = std::filesystem;
using test_support::post;
using test_support::Steps;

// Stops the run at each finished page, after the desktop has taken it.
class HeldUi : public QtUi {
 public:
  using QtUi::QtUi;
  std::function<void(std::size_t)> atPage;
  void pageFinished(const runtime::Document& doc, std::size_t page) override {
    QtUi::pageFinished(doc, page);
    if (atPage) atPage(page);
  }
};

class LivePreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kapor_live_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    db_ = (dir_ / "pages.db").string();
    auto db = data::openDatabase(db_, true);
    data::createSchema(*db);
    test_support::importFixture(*db, "ccosum_pages", {"CCO", "CIA", "CPC", "MCN"});
    test_support::grantAll(*db);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void select(Module& m) {
    m.init(nullptr, nullptr);
    m.sel.CIAUSR = "01";
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "03";
    m.sel.CMP_D = "000000";
    m.sel.CMP_H = "999999";
  }
  static void screen(Steps& s) {
    s.add([](QWidget* w) {
      if (w->objectName() != "deviceDialog") return false;
      w->findChild<QComboBox*>("destination")->setCurrentText("Pantalla");
      post([w] { static_cast<QDialog*>(w)->accept(); });
      return true;
    });
  }

  fs::path dir_;
  std::string db_;
};

TEST_F(LivePreviewTest, ThePreviewShowsTheFirstPageWhileTheRunGoesOn) {
  QWidget top;
  HeldUi ui(&top);
  Module m(data::openDatabase(db_), ui, registered());
  select(m);

  struct Seen {
    bool open = false, image = false, runStillGoing = false, printWaits = false;
    int pages = -1, current = -1;
    QString count;
  };
  std::vector<Seen> seen;
  ui.atPage = [&](std::size_t page) {
    Seen s;
    PreviewDialog* live = ui.livePreview();
    s.runStillGoing = !m.lastDocument;
    if (live) {
      s.open = live->isVisible() && live->live();
      s.image = !live->findChild<QLabel*>("pageImage")->pixmap().isNull();
      s.printWaits = !live->findChild<QPushButton*>("print")->isEnabled();
      s.count = live->findChild<QLabel*>("pageCount")->text();
      // The user turns the page while the report is still being made: a click as the window
      // system delivers it, which the progress window's modality would stop were the preview
      // not its own.
      if (page == 1) {
        auto* next = live->findChild<QToolButton*>("nextPage");
        QTest::mouseClick(live->windowHandle(), Qt::LeftButton, {},
                          next->mapTo(live, next->rect().center()));
      }
      s.pages = live->pageCount();
      s.current = live->currentPage();
    }
    seen.push_back(s);
  };

  PreviewDialog* whole = nullptr;
  int wholePages = -1, wholeCurrent = -1;
  bool wholeIsFinal = false;
  Steps s;
  screen(s);
  s.add([&](QWidget* w) {
    whole = qobject_cast<PreviewDialog*>(w);
    if (!whole) return false;
    wholePages = whole->pageCount();
    wholeCurrent = whole->currentPage();
    wholeIsFinal = !whole->live() && whole->findChild<QPushButton*>("print")->isEnabled() &&
                   ui.livePreview() == nullptr;
    post([w] { static_cast<QDialog*>(w)->reject(); });
    return true;
  });
  s.start();
  m.call("TNLG:RPTMCNCCO");

  EXPECT_TRUE(s.finished());
  EXPECT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
  ASSERT_TRUE(m.lastDocument);
  const int pages = static_cast<int>(m.lastDocument->pages.size());
  ASSERT_GE(pages, 3);
  ASSERT_EQ(static_cast<int>(seen.size()), pages);
  for (int i = 0; i < pages; ++i) {
    SCOPED_TRACE(i);
    const Seen& at = seen[static_cast<std::size_t>(i)];
    EXPECT_TRUE(at.runStillGoing);
    EXPECT_TRUE(at.open);
    EXPECT_TRUE(at.image);
    EXPECT_TRUE(at.printWaits);
    EXPECT_EQ(at.pages, i + 1);
    EXPECT_EQ(at.count, QString("de %1 (generando...)").arg(i + 1));
    EXPECT_EQ(at.current, i == 0 ? 0 : 1);
  }
  // The whole report, from the page the user had turned to.
  EXPECT_TRUE(wholeIsFinal);
  EXPECT_EQ(wholePages, pages);
  EXPECT_EQ(wholeCurrent, 1);
  EXPECT_EQ(ui.livePreview(), nullptr);
}

TEST_F(LivePreviewTest, CancelInTheRunningPreviewEndsTheRun) {
  QWidget top;
  HeldUi ui(&top);
  Module m(data::openDatabase(db_), ui, registered());
  select(m);
  std::size_t told = 0;
  ui.atPage = [&](std::size_t page) {
    ++told;
    if (page == 0) ui.livePreview()->findChild<QPushButton*>("liveCancel")->click();
  };
  bool previewShown = false;
  Steps s;
  screen(s);
  s.add([&](QWidget* w) {
    if (!qobject_cast<PreviewDialog*>(w)) return false;
    previewShown = true;
    post([w] { static_cast<QDialog*>(w)->reject(); });
    return true;
  });
  s.start();
  m.call("TNLG:RPTMCNCCO");

  EXPECT_EQ(m.outcome, Outcome::Cancelled);
  EXPECT_FALSE(previewShown);
  EXPECT_LT(told, 3u);  // the run stopped before its last page
  EXPECT_EQ(ui.livePreview(), nullptr);
}

}  // namespace
}  // namespace kapor::desktop
