// The preview's drill-down on the offscreen platform: "Centro de Costo Sumario" reaches the
// preview; a click on a cost-centre line opens the window of its movements, whose totals are
// the line's; it exports them, and a double-click shows one whole; Enter on a line chosen with
// Alt+Down opens it too; "Guardar como Excel" saves the report. A classified report run from
// the classification window on Area then CCosto offers its break values' lines the same way.
// With KAPOR_SCREENSHOTS=DIR it saves the drill-down windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#ifdef KAPOR_HAVE_QTEST
#include <QTest>
#endif
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <tuple>
#include <vector>

#include "data/database.hpp"
#include "data/import.hpp"
#include "desktop_steps.hpp"
#include "drill_down_dialog.hpp"
#include "frame/module.hpp"
#include "preview_dialog.hpp"
#include "preview_lines.hpp"
#include "qt_ui.hpp"
#include "registry/registry.hpp"

namespace kapor::desktop {
namespace {

namespace fs = std::filesystem;
using test_support::post;
using test_support::shot;
using test_support::Steps;

// Runs reports into the real preview on Qt's offscreen platform and checks that a clicked line
// leads to the movements behind its amounts. The call that runs the report blocks inside the
// dialogs' event loops, so the test queues its steps first. The timer of Steps then hands them the
// active modal dialog, and a step that returns false is tried again on a later tick. Steps write
// what they see into locals of the test body, which the expectations read once the call returns.
// Actions that open or close a dialog are posted: run inside a step, a nested dialog would hold
// Steps busy and stop it from ticking.
long long cents(double v) { return std::llround(v * 100); }

// Gives each test a private directory holding a loaded database file. Tests open that file again
// through their own Module, so data reaches them by way of the file and not through the handle
// SetUp used.
class DrillDownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time apart. remove_all
    // clears what an earlier process with the same id may have left, so the database starts from
    // nothing.
    dir_ = fs::temp_directory_path() / ("kapor_drill_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Points the per-user configuration at the temporary directory, so settings saved during a
    // test go there and not to the account running it. It must be set before the objects under
    // test are built.
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    db_ = (dir_ / "ccosum.db").string();
    auto db = data::openDatabase(db_, true);
    data::createSchema(*db);
    test_support::importFixture(*db, "ccosum", {"CCO", "CIA", "CPC", "MCN", "TGE"});
    test_support::grantAll(*db);
  }
  // Runs after the test body has returned, also when an ASSERT ended it early, so the Module local
  // to the body has been destroyed before the directory goes.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string db_;
};

// Sends a left press and release straight to the widget, with `at` in the widget's own
// coordinates. sendEvent returns only when the handler has, so a click that opens a modal dialog
// would not return until that dialog closes; the steps therefore post the call.
void click(QWidget* on, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, on->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(on, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, on->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(on, &release);
}

TEST_F(DrillDownTest, ACostCentreLineOpensItsMovements) {
  QWidget top;
  QtUi ui(&top);
  Module m(data::openDatabase(db_), ui, registered());
  m.init(nullptr, nullptr);
  // Fills the selection directly, with no form in between: company 01, March 2026, vouchers 000100
  // to 000200.
  m.sel.CIAUSR = "01";
  m.sel.ANO_A = "2026";
  m.sel.MES_M = "03";
  m.sel.CMP_D = "000100";
  m.sel.CMP_H = "000200";

  const fs::path movementsXlsx = dir_ / "movimientos.xlsx", reportXlsx = dir_ / "informe.xlsx";
  PreviewDialog* preview = nullptr;
  std::optional<runtime::Line> line;    // the cost-centre line clicked
  std::pair<double, double> printed{};  // its debit and credit
  std::size_t movements = 0, rowsShown = 0;
  // The starting values are ones a good run cannot leave behind. If the drill-down step is not
  // reached, -1 fails against the printed amounts and the non-empty exportError fails its check
  // too.
  double debit = -1, credit = -1;
  bool matches = false, savedReport = false, enterOpened = false, movementWhole = false;
  QString exportError = "not tried", drillTitle;
  Steps s;
  s.add([&](QWidget* w) {
    if (w->objectName() != "deviceDialog") return false;
    w->findChild<QComboBox*>("destination")->setCurrentText("Pantalla");
    post([w] { static_cast<QDialog*>(w)->accept(); });
    return true;
  });
  // The preview: a click on the first cost-centre line.
  s.add([&](QWidget* w) {
    preview = qobject_cast<PreviewDialog*>(w);
    if (!preview) return false;
    PreviewLines* lines = preview->lines();
    // Takes the first footer of level 1 and keeps it, since `!line` stops later ones from
    // replacing it. The line is copied, so the checks after the run can still read its key when
    // the preview is gone.
    for (const runtime::Line& l : lines->footers())
      if (l.level == 1 && !line) line = l;
    // With no such line there is nothing to click. Closing the preview lets the run return at
    // once, and the ASSERT on `line` then names the cause in place of a wait for the tick limit.
    if (!line) {
      post([w] { static_cast<QDialog*>(w)->reject(); });
      return true;
    }
    // Reads the amounts from the finished document, apart from the dialog, so that the later
    // comparison has two sources. Without amounts the pair stays 0 and 0.
    printed = lineAmounts(m.lastDocument->lines, *line).value_or(printed);
    auto* image = w->findChild<QLabel*>("pageImage");
    // The centre of the line's rectangle is used as a point of the page image label. Both are
    // captured by value because the step's locals are gone when the posted click runs.
    const QPoint at = lines->lineRect(*line).center();
    post([image, at] { click(image, at); });
    return true;
  });
  // Its movements: totals, export, and a double-click on the first.
  s.add([&](QWidget* w) {
    auto* d = qobject_cast<DrillDownDialog*>(w);
    if (!d) return false;
    drillTitle = d->windowTitle();
    movements = d->movementCount();
    debit = d->debit();
    credit = d->credit();
    matches = d->matchesLine();
    // Counts the rows of the table's model beside the dialog's own movementCount(), so a list
    // showing fewer movements than were read would be noticed.
    rowsShown =
        static_cast<std::size_t>(d->findChild<QTableView*>("movements")->model()->rowCount());
    // Returns an error text, empty on success. It runs inside the step, not posted, because its
    // result has to be stored before the dialog goes.
    exportError = d->exportTo(QString::fromStdString(movementsXlsx.string()));
    shot(d, "drill-down.png");
    post([d] { d->showMovement(0); });
    return true;
  });
  s.add([&](QWidget* w) {
    if (w->objectName() != "movementDialog") return false;
    auto* t = w->findChild<QTableWidget*>("movementFields");
    // More than 30 rows starting with the field ID tell the full record from the few columns of
    // the movement list. The null test comes first, so a missing table gives false and not a
    // crash.
    movementWhole = t && t->rowCount() > 30 && t->item(0, 0)->text() == "ID";
    post([w] { static_cast<QDialog*>(w)->reject(); });
    return true;
  });
  // With the movement's dialog closed, the drill-down is the active modal dialog again. Accepting
  // it uncovers the preview that stayed open beneath.
  s.add([&](QWidget* w) {
    auto* d = qobject_cast<DrillDownDialog*>(w);
    if (!d) return false;
    post([d] { d->accept(); });
    return true;
  });
  // Back in the preview: Alt+Down chooses a line, Enter opens it.
  s.add([&](QWidget* w) {
    // Compares with the pointer recorded earlier: it has to be the same preview, still open, and
    // not a new one.
    if (w != preview) return false;
    savedReport =
        preview->lines()->saveExcelTo(QString::fromStdString(reportXlsx.string())).isEmpty();
#ifdef KAPOR_HAVE_QTEST
    // Both keys go in one posted action, in this order, because Enter opens the line that Alt+Down
    // has chosen.
    post([w] {
      // The offscreen platform gives the window back no activation after a dialog closes.
      QApplication::setActiveWindow(w);
      QTest::keyClick(w, Qt::Key_Down, Qt::AltModifier);
      QTest::keyClick(w, Qt::Key_Return);
    });
#else
    // Without QTest the same two operations are called directly: choose a line, then open the
    // chosen one. front() has a line to return, since an earlier step found one among these
    // footers.
    post([&preview] {
      PreviewLines* lines = preview->lines();
      lines->choose(lines->footers().front());
      lines->drillDown(*lines->chosen());
    });
#endif
    return true;
  });
  s.add([&](QWidget* w) {
    auto* d = qobject_cast<DrillDownDialog*>(w);
    if (!d) return false;
    enterOpened = true;
    post([d] { d->accept(); });
    return true;
  });
  s.add([&](QWidget* w) {
    if (w != preview) return false;
    post([w] { static_cast<QDialog*>(w)->reject(); });
    return true;
  });
  // Started before the call, because call() does not return until the dialogs have been dealt
  // with. The timer fires from within their event loops.
  s.start();
  m.call("TNLG:RPTMCNCCO");

  EXPECT_TRUE(s.finished());
  EXPECT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
  // Fatal, because the next check dereferences `line`.
  ASSERT_TRUE(line) << "no cost-centre line offered its movements";
  EXPECT_TRUE(drillTitle.contains(QString::fromStdString(line->key.back())))
      << drillTitle.toStdString();
  // Excludes the empty case, in which the equal row counts below would prove nothing.
  EXPECT_GT(movements, 0u);
  EXPECT_EQ(rowsShown, movements);
  EXPECT_EQ(cents(debit), cents(printed.first));
  EXPECT_EQ(cents(credit), cents(printed.second));
  EXPECT_TRUE(matches);
  EXPECT_TRUE(exportError.isEmpty()) << exportError.toStdString();
  EXPECT_GT(fs::file_size(movementsXlsx), 0u);
  EXPECT_TRUE(movementWhole);
  EXPECT_TRUE(savedReport);
  EXPECT_TRUE(enterOpened);
}

// The classified fixture of the golden reports, with coded values for the ranges typed in the
// range form (so that it asks for no lookup).
class ClassifiedDrillDown : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kapor_cladrill_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    db_ = (dir_ / "classified.db").string();
    auto db = data::openDatabase(db_, true);
    data::createSchema(*db);
    const fs::path fixture = fs::path(KAPOR_SOURCE_DIR) / "tests/fixtures/classified";
    for (const auto& entry : fs::directory_iterator(fixture)) {
      // Each fixture file is read whole, its @USER@ marks are replaced by the database's session
      // user (6 is the length of the mark), and a copy is written for the import. The fixture
      // itself stays untouched.
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      std::string csv = text.str();
      for (auto at = csv.find("@USER@"); at != std::string::npos; at = csv.find("@USER@"))
        csv.replace(at, 6, db->sessionUser());
      const fs::path copy = dir_ / entry.path().filename();
      // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
      // copy before importCsv opens it by path.
      std::ofstream(copy) << csv;
      data::importCsv(*db, data::table(entry.path().stem().string()), copy.string());
    }
    // Holds the four range ends typed later: A and A2 for Area, 100 and 200 for CCosto. A itself
    // need not be an area in use; as text A1 sorts between A and A2, so its lines fall in the
    // range.
    for (auto [table, code] : {std::pair{"Area", "A"}, std::pair{"Area", "A2"},
                               std::pair{"CCosto", "100"}, std::pair{"CCosto", "200"}})
      db->exec("INSERT INTO DTS (TABLA, CODIGO, DESCRIPCION) VALUES (?, ?, ?)",
               {std::string(table), std::string(code), std::string(code)});
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string db_;
};

// Types into a named field. setText alone does not emit editingFinished, so it is emitted by hand
// for whatever reacts to a completed edit. A missing field fails the test but returns only from
// this helper.
void type(QWidget* form, const char* control, const QString& text) {
  auto* e = form->findChild<QLineEdit*>(control);
  ASSERT_NE(e, nullptr) << control;
  e->setFocus();
  e->setText(text);
  emit e->editingFinished();
}

// Self-assessment postings per employee within Area then CCosto: a click on the line of area
// A1 and cost centre 100 lists that group's three postings, and no other, with its totals.
TEST_F(ClassifiedDrillDown, ABreakValueLineOfAClassifiedReportOpensItsPostings) {
  QWidget top;
  QtUi ui(&top);
  Module m(data::openDatabase(db_), ui, registered());
  m.init(nullptr, nullptr);
  m.sel.CIAUSR = "01";
  m.sel.ANO_A = "2026";
  m.sel.MES_M = "03";
  m.sel.CMP_D = "000100";
  m.sel.CMP_H = "000200";

  const char* const kWindow = "Seleccion de Campos de Clasificacion";
  const char* const kForm = "Registro de Asignacion de Clasificacion";
  // Both windows are called formDialog, so the title decides which of them a step has before it.
  auto titled = [](QWidget* w, const char* title) {
    return w->objectName() == "formDialog" && w->windowTitle() == title;
  };
  const fs::path movementsXlsx = dir_ / "movimientos.xlsx";
  std::optional<runtime::Line> line;    // the break value's line clicked
  std::pair<double, double> printed{};  // its debit and credit
  std::size_t movements = 0;
  double debit = -1, credit = -1;
  bool matches = false;
  QString exportError = "not tried", drillTitle;
  std::vector<QString> shown;  // per movement listed: voucher and cost centre
  std::vector<std::string> messages;
  Steps s;
  // Sets the source and the kind of report and posts nothing. The window stays open, and the next
  // step finds it again on a later tick.
  s.add([&](QWidget* w) {
    if (!titled(w, kWindow)) return false;
    w->findChild<QComboBox*>("?GLO:FUENTE")->setCurrentText("Autoliquidacion");
    w->findChild<QComboBox*>("?GLO:INFORME")->setCurrentText("Empleado Resumido");
    return true;
  });
  // A dimension of the list into the range form, and its priority and range there.
  for (auto [dimension, priority, from, to] :
       {std::tuple{"Area", "1", "A", "A2"}, std::tuple{"CCosto", "2", "100", "200"}}) {
    // The init capture copies `dimension` into the step, which runs long after this loop has
    // ended; a reference to the loop's variable would be dead by then.
    s.add([&, dimension = dimension](QWidget* w) {
      if (!titled(w, kWindow)) return false;
      auto* list = w->findChild<QTableWidget*>("?List");
      for (int r = 0; r < list->rowCount(); ++r)
        if (list->item(r, 1)->text() == dimension) list->setCurrentCell(r, 0);
      auto* button = w->findChild<QPushButton*>("?Button2");
      post([button] { button->click(); });
      return true;
    });
    // Types priority and range, so Area becomes 1 with A to A2 and CCosto becomes 2 with 100 to
    // 200. Area is therefore the outer group.
    s.add([&, priority = priority, from = from, to = to](QWidget* w) {
      if (!titled(w, kForm)) return false;
      type(w, "?QCL:CNS", priority);
      type(w, "?QCL:DESDE", from);
      type(w, "?QCL:HASTA", to);
      auto* ok = w->findChild<QPushButton*>("?Button2");
      post([ok] { ok->click(); });
      return true;
    });
  }
  s.add([&](QWidget* w) {
    if (!titled(w, kWindow)) return false;
    auto* go = w->findChild<QPushButton*>("?Button3");
    post([go] { go->click(); });
    return true;
  });
  s.add([&](QWidget* w) {
    if (w->objectName() != "deviceDialog") return false;
    w->findChild<QComboBox*>("destination")->setCurrentText("Pantalla");
    post([w] { static_cast<QDialog*>(w)->accept(); });
    return true;
  });
  // The preview: a click on the line of A1 and 100.
  s.add([&](QWidget* w) {
    // A message box in the way is recorded and closed, and false keeps this same step waiting for
    // the preview. The recorded text fails the check on `messages` after the run.
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      messages.push_back(box->text().toStdString());
      post([box] { box->accept(); });
      return false;
    }
    auto* preview = qobject_cast<PreviewDialog*>(w);
    if (!preview) return false;
    PreviewLines* lines = preview->lines();
    // Looks for the group's line by its key, A1 and 100 each ended by the byte 1F. The literal is
    // split because a hex escape takes in all hex digits after it, so \x1f100 would be read as one
    // number.
    for (const runtime::Line& l : lines->footers())
      if (l.level == 0 &&
          l.key.front() ==
              "A1\x1f"
              "100\x1f" &&
          !line)
        line = l;
    if (!line) {
      post([w] { static_cast<QDialog*>(w)->reject(); });
      return true;
    }
    printed = lineAmounts(m.lastDocument->lines, *line).value_or(printed);
    auto* image = w->findChild<QLabel*>("pageImage");
    const QPoint at = lines->lineRect(*line).center();
    post([image, at] { click(image, at); });
    return true;
  });
  s.add([&](QWidget* w) {
    auto* d = qobject_cast<DrillDownDialog*>(w);
    if (!d) return false;
    drillTitle = d->windowTitle();
    movements = d->movementCount();
    debit = d->debit();
    credit = d->credit();
    matches = d->matchesLine();
    const QAbstractItemModel* model = d->findChild<QTableView*>("movements")->model();
    // Copies the cells while the dialog is still open. Columns 1 and 3 give voucher and cost
    // centre, as in "000150 100".
    for (int r = 0; r < model->rowCount(); ++r)
      shown.push_back(model->index(r, 1).data().toString() + " " +
                      model->index(r, 3).data().toString());
    exportError = d->exportTo(QString::fromStdString(movementsXlsx.string()));
    shot(d, "drill-down-classified.png");
    post([d] { d->accept(); });
    return true;
  });
  s.add([&](QWidget* w) {
    if (!qobject_cast<PreviewDialog*>(w)) return false;
    post([w] { static_cast<QDialog*>(w)->reject(); });
    return true;
  });
  s.add([&](QWidget* w) {
    if (!titled(w, kWindow)) return false;
    auto* cancel = w->findChild<QPushButton*>("?Cancel");
    post([cancel] { cancel->click(); });
    return true;
  });
  s.start();
  m.call("TNLG:WINCLAMCN");

  EXPECT_TRUE(s.finished());
  // front() is evaluated only when the expectation fails, that is when there is a message to
  // print.
  EXPECT_TRUE(messages.empty()) << messages.front();
  ASSERT_TRUE(line) << "no line of A1 and 100 offered its postings";
  EXPECT_TRUE(drillTitle.contains("Administrativa,Gerencia")) << drillTitle.toStdString();
  // The group's postings: 320.50, 400.25 and 160.00, all debits.
  EXPECT_EQ(cents(printed.first), 88075);
  EXPECT_EQ(cents(printed.second), 0);
  EXPECT_EQ(movements, 3u);
  EXPECT_EQ(shown, std::vector<QString>(3, "000150 100"));
  EXPECT_EQ(cents(debit), cents(printed.first));
  EXPECT_EQ(cents(credit), cents(printed.second));
  EXPECT_TRUE(matches);
  EXPECT_TRUE(exportError.isEmpty()) << exportError.toStdString();
  // The buffer starts as zeros, so a missing or empty file compares unequal to PK and fails
  // cleanly.
  std::ifstream xlsx(movementsXlsx, std::ios::binary);
  char magic[2] = {};
  xlsx.read(magic, 2);
  EXPECT_EQ(std::string(magic, 2), "PK");  // a zip: the workbook
}

}  // namespace
}  // namespace kapor::desktop
