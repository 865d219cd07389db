// The desktop on the offscreen platform: the suite shell opens "Informe del Movimiento
// Contable", the test fills it as a user would (one voucher through its lookup), presses
// "Aceptar" for "Centro de Costo Sumario", answers the device dialog and reaches the preview
// with the report's pages; from the preview of a report that offers it, "Exportacion" goes
// through the export window. With KAPOR_SCREENSHOTS=DIR it also saves what it saw.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "base/ini.hpp"
#include "data/database.hpp"
#include "data/import.hpp"
#include "desktop_steps.hpp"
#include "preview_dialog.hpp"
#include "qt_ui.hpp"
#include "runtime/engine.hpp"
#include "runtime/render.hpp"
#include "shell.hpp"

namespace kapor::desktop {
namespace {

namespace fs = std::filesystem;
using test_support::post;
using test_support::shot;
using test_support::Steps;

// Drives the desktop program as a user would, from its main window through forms, lookups and
// message boxes to preview, export, print and help. A test with modal dialogs queues its steps,
// starts their timer and then makes one blocking call, usually Shell::run; the timer hands the
// active dialog to the next step from inside that call. A step checks that the dialog is the one
// it expects, fills it through this helper, notes what it sees in locals of the test and posts the
// press that moves on. Expectations follow when the call returns. The helper emits editingFinished
// itself because QLineEdit::setText does not.
void type(QWidget* form, const char* control, const QString& text) {
  auto* e = form->findChild<QLineEdit*>(control);
  ASSERT_NE(e, nullptr) << control;
  e->setFocus();
  e->setText(text);
  emit e->editingFinished();
}

// Supplies a fresh database file and configuration directory to each test. SetUp's own handle is
// local to it; the shell, or a test that adds rows, opens the file again by its path.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kapor_desktop_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Redirects per-user settings into the temporary directory, where two tests later read them
    // back: the INI file after a bad filter and the QSettings value after a refused company.
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    db_ = (dir_ / "demo.db").string();
    auto db = data::openDatabase(db_, true);
    data::createSchema(*db);
    test_support::importFixture(*db, "ccosum", {"CCO", "CIA", "CPC", "MCN", "TGE"});
    test_support::grantAll(*db);
    // Two vouchers of March 2026, which serve as the ends of the range the tests type. Their
    // descriptions come out as "Nomina 000100" and "Nomina 000200".
    for (const char* v : {"000100", "000200"})
      db->exec(
          "INSERT INTO CBT (COMPANIA, COMPROBANTE, DESCRIPCION, ANO, MES) "
          "VALUES ('01', ?, ?, '2026', '03')",
          {std::string(v), std::string("Nomina ") + v});
    // A voucher of another period: the lookup of March leaves it out.
    db->exec(
        "INSERT INTO CBT (COMPANIA, COMPROBANTE, DESCRIPCION, ANO, MES) "
        "VALUES ('01', '000900', 'Nomina de abril', '2026', '04')");
  }
  // The Shell is a local of the test body and is gone by now, so the directory is removed after
  // its users.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string db_;
};

TEST_F(DesktopTest, MainWindowRunsCentroDeCostoSumarioToThePreview) {
  Shell shell;
  shell.show();
  // Fatal on failure: without a connection the steps below would wait for windows that do not
  // come.
  ASSERT_TRUE(shell.connectTo(QString::fromStdString(db_), "01"));
  shot(&shell, "shell.png");

  // The flags start false and the counts at -1, so a step that is not reached shows up as a failed
  // expectation and not as a pass.
  bool payrollHidden = false, typeAtOpen = false, copied = false, lookupSeen = false;
  int previewPages = -1, pageAfterNext = -1;
  QString lastVoucher;
  Steps d;
  // The window: check how it opened, then take the first voucher through its lookup.
  d.add([&](QWidget* w) {
    if (w->objectName() != "formDialog") return false;
    // The payroll field has to exist and be invisible. Testing the pointer first makes a renamed
    // control fail the check and not crash the run.
    auto* tipo = w->findChild<QLineEdit*>("?GLO:TIPO_NOM");
    auto* list = w->findChild<QComboBox*>("?GLO:INF_MCN");
    payrollHidden = tipo && !tipo->isVisible();
    typeAtOpen = list && list->currentText() == "Centro de Costo Tercero Detallado";
    // Year and month come before the lookup is opened, since they decide which vouchers it lists.
    // The press is posted because the lookup is a modal dialog of its own.
    type(w, "?glo:ano_a", "2026");
    type(w, "?glo:mes_m", "03");
    auto* b = w->findChild<QPushButton*>("?CallLookup:4");
    post([b] { b->click(); });
    return true;
  });
  d.add([&](QWidget* w) {
    if (w->objectName() != "lookupDialog") return false;
    lookupSeen = true;
    // The search text is set first, so that row 0 is then the voucher 000100. The next step shows
    // whether the right one was taken.
    auto* search = w->findChild<QLineEdit*>("lookupSearch");
    search->setText("000100");
    auto* view = w->findChild<QTableView*>("lookupView");
    view->selectRow(0);
    shot(w, "lookup.png");
    auto* choose = w->findChild<QPushButton*>("lookupSelect");
    post([choose] { choose->click(); });
    return true;
  });
  d.add([&](QWidget* w) {
    if (w->objectName() != "formDialog") return false;
    // Choosing the first voucher also put it into the end of the range. That is read before the
    // next line replaces it with 000200, which makes the range 000100 to 000200.
    copied = w->findChild<QLineEdit*>("?glo:cmp_h")->text() == "000100";
    type(w, "?glo:cmp_h", "000200");
    // The kind of report is changed only now, after the first step has noted which one the window
    // proposed on opening.
    w->findChild<QComboBox*>("?GLO:INF_MCN")->setCurrentText("Centro de Costo Sumario");
    shot(w, "main-window.png");
    auto* ok = w->findChild<QPushButton*>("?OkButton");
    post([ok] { ok->click(); });
    return true;
  });
  d.add([&](QWidget* w) {
    if (w->objectName() != "deviceDialog") return false;
    w->findChild<QComboBox*>("destination")->setCurrentText("Pantalla");
    post([w] { static_cast<QDialog*>(w)->accept(); });
    return true;
  });
  d.add([&](QWidget* w) {
    auto* p = qobject_cast<PreviewDialog*>(w);
    if (!p) return false;
    previewPages = p->pageCount();
    // The zoom is changed for the picture. The click on nextPage is direct and not posted, because
    // it opens no dialog and the page it leads to is read on the next line.
    w->findChild<QComboBox*>("zoom")->setCurrentIndex(1);  // 75 %
    shot(w, "preview.png");
    w->findChild<QToolButton*>("nextPage")->click();
    pageAfterNext = p->currentPage();
    post([p] { p->reject(); });
    return true;
  });
  // Back in the window, which stayed open: the range is still there; close it.
  d.add([&](QWidget* w) {
    if (w->objectName() != "formDialog") return false;
    // Reads the range again after the report, which shows that the window kept its values while
    // the preview was open.
    lastVoucher = w->findChild<QLineEdit*>("?glo:cmp_h")->text();
    auto* cancel = w->findChild<QPushButton*>("?Cancel");
    post([cancel] { cancel->click(); });
    return true;
  });
  // The timer must be running before run(), which returns only when the window has been closed by
  // the last step.
  d.start();
  shell.run("TNLG:WINMCN");

  EXPECT_TRUE(d.finished()) << "stopped waiting after " << d.ticks << " ticks";
  EXPECT_TRUE(payrollHidden);
  EXPECT_TRUE(typeAtOpen);
  EXPECT_TRUE(lookupSeen);
  EXPECT_TRUE(copied);
  ASSERT_GE(previewPages, 1);
  // With a single page nextPage has nowhere to go and the preview stays on page 0; with more it
  // reaches page 1, counting from 0.
  EXPECT_EQ(pageAfterNext, previewPages > 1 ? 1 : 0);
  EXPECT_EQ(lastVoucher, "000200");
  // Fatal, since the lines below dereference the module and later its last document.
  ASSERT_NE(shell.module(), nullptr);
  EXPECT_EQ(shell.module()->sel.INF_MCN, "Centro de Costo Sumario");
  ASSERT_TRUE(shell.module()->lastDocument);
  // The preview must offer as many pages as the document the module kept from the run.
  EXPECT_EQ(static_cast<int>(shell.module()->lastDocument->pages.size()), previewPages);
}

// What the user does in the export window; the window is left through a posted action.
struct ExportCase {
  // Shown by SCOPED_TRACE with a failure, to tell which of the cases it belongs to.
  const char* name;
  std::vector<Steps::Step> steps;  // from the export window on
  bool written;                     // the file exists afterwards
  const char* message;              // expected in the message after the export; "" = none
};

// Runs the same report once per case in one shell. The opening steps and the closing ones are
// shared, and the case's own steps go between them from the moment the export window opens.
TEST_F(DesktopTest, ExportacionFromThePreviewWritesTheChosenFile) {
  // Both paths lie in the test's directory. The first contains a space; the folder of the second
  // is not created.
  const fs::path xlsx = dir_ / "cco detallado.xlsx";
  const fs::path missing = dir_ / "no-such-folder" / "cco.txt";
  QString proposed, dialogProposed, fileAfterBrowse, title;
  QStringList formats;
  auto exportWindow = [](QWidget* w) { return w->objectName() == "exportDialog"; };
  // The steps stored here capture the locals above by reference. They may, because those locals
  // live until the test body ends, after the last case has run.
  std::vector<ExportCase> cases;
  cases.push_back(
      {"EXCEL chosen in the save dialog",
       {[&](QWidget* w) {
          if (!exportWindow(w)) return false;
          auto* format = w->findChild<QComboBox*>("exportFormat");
          // The offered formats are collected before one is chosen, and only in this case, so the
          // comparison at the end sees one list and not three in a row.
          for (int i = 0; i < format->count(); ++i) formats << format->itemText(i);
          title = w->findChild<QLabel*>("exportTitle")->text();
          // The format is set before the file name is read, because the proposed extension follows
          // it: EXCEL is expected to give a name ending in .xlsx.
          format->setCurrentText("EXCEL");
          proposed = w->findChild<QLineEdit*>("exportFile")->text();
          shot(w, "export.png");
          auto* browse = w->findChild<QPushButton*>("exportBrowse");
          post([browse] { browse->click(); });
          return true;
        },
        [&](QWidget* w) {
          auto* fd = qobject_cast<QFileDialog*>(w);
          if (!fd) return false;
          // value(0) gives an empty string when nothing is selected, where an index would go out
          // of range. The check at the end then fails on the text.
          dialogProposed = fd->selectedFiles().value(0);
          // Typed as a user would: the name box has the focus.
          fd->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(xlsx.string()));
          // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call
          // is virtual, so the file dialog's own handling still runs.
          post([fd] { static_cast<QDialog*>(fd)->accept(); });
          return true;
        },
        [&](QWidget* w) {
          if (!exportWindow(w)) return false;
          // Back in the export window, its field must now hold the path typed in the save dialog
          // and not the one first proposed.
          fileAfterBrowse = w->findChild<QLineEdit*>("exportFile")->text();
          auto* ok = w->findChild<QPushButton*>("exportAccept");
          post([ok] { ok->click(); });
          return true;
        }},
       true,
       "El informe se exportó a"});
  cases.push_back(
      {"a folder that does not exist",
       {[&](QWidget* w) {
         if (!exportWindow(w)) return false;
         w->findChild<QComboBox*>("exportFormat")->setCurrentText("ASCII");
         // Typed straight into the field, without the save dialog, so that the failure comes from
         // writing the file and is told by the export itself.
         w->findChild<QLineEdit*>("exportFile")->setText(QString::fromStdString(missing.string()));
         auto* ok = w->findChild<QPushButton*>("exportAccept");
         post([ok] { ok->click(); });
         return true;
       }},
       false,
       "No se pudo exportar el informe a"});
  // Leaving the window by reject must write nothing and say nothing; the empty message stands for
  // that.
  cases.push_back({"cancelled",
                   {[&](QWidget* w) {
                     if (!exportWindow(w)) return false;
                     post([w] { static_cast<QDialog*>(w)->reject(); });
                     return true;
                   }},
                   false,
                   ""});

  Shell shell;
  shell.show();
  ASSERT_TRUE(shell.connectTo(QString::fromStdString(db_), "01"));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the workbook of an earlier case, so that its existence afterwards speaks for this
    // case alone. Removing a file that is not there is no error.
    fs::remove(xlsx);
    bool exportOffered = false;
    QStringList messages;
    // A new Steps for each case starts again at its first step and with its tick count at zero.
    Steps d;
    d.add([&](QWidget* w) {
      if (w->objectName() != "formDialog") return false;
      type(w, "?glo:ano_a", "2026");
      type(w, "?glo:mes_m", "03");
      type(w, "?glo:cmp_d", "000100");
      type(w, "?glo:cmp_h", "000200");
      w->findChild<QComboBox*>("?GLO:INF_MCN")->setCurrentText("Centro de Costo Detallado");
      auto* ok = w->findChild<QPushButton*>("?OkButton");
      post([ok] { ok->click(); });
      return true;
    });
    d.add([&](QWidget* w) {
      if (w->objectName() != "deviceDialog") return false;
      w->findChild<QComboBox*>("destination")->setCurrentText("Pantalla");
      post([w] { static_cast<QDialog*>(w)->accept(); });
      return true;
    });
    d.add([&](QWidget* w) {
      if (!qobject_cast<PreviewDialog*>(w)) return false;
      // The extra command's button carries the command's name after "command:". Without it the
      // preview is closed, and exportOffered stays false for the check after the run.
      auto* b = w->findChild<QPushButton*>("command:Exportacion");
      exportOffered = b && b->isVisible();
      if (!b)
        post([w] { static_cast<QDialog*>(w)->reject(); });
      else
        post([b] { b->click(); });
      return true;
    });
    // add() takes its step by value, so the case keeps its own copies.
    for (auto& step : c.steps) d.add(step);
    // Any message on the way back is kept and closed; the preview, still open after the
    // export whatever became of it, is closed; then the window, still open too.
    bool previewAfter = false, openButtons = false;
    // Declared outside the step because the step may run several times: once for a message box,
    // returning false, and again for the preview beneath it.
    d.add([&](QWidget* w) {
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        messages << box->windowTitle() + ": " + box->text();
        // The two buttons have to be in the same box. The flag is carried on with ||, so a later
        // box without them does not clear it.
        openButtons = openButtons || (box->findChild<QPushButton*>("openExport") &&
                                      box->findChild<QPushButton*>("openExportFolder"));
        post([box] { box->accept(); });
        return false;
      }
      auto* p = qobject_cast<PreviewDialog*>(w);
      if (!p) return false;
      previewAfter = true;
      post([p] { p->reject(); });
      return true;
    });
    // Closes the selection window. run() then returns and the next case can open it anew.
    d.add([&](QWidget* w) {
      if (w->objectName() != "formDialog") return false;
      auto* cancel = w->findChild<QPushButton*>("?Cancel");
      post([cancel] { cancel->click(); });
      return true;
    });
    d.start();
    shell.run("TNLG:WINMCN");

    EXPECT_TRUE(d.finished()) << "stopped waiting after " << d.ticks << " ticks";
    EXPECT_TRUE(exportOffered);
    EXPECT_TRUE(previewAfter);
    // After a written export the message offers to open the file or its folder.
    EXPECT_EQ(openButtons, c.written);
    // An empty text means that no message is expected, which holds for the cancelled case.
    if (*c.message) {
      // Fatal, because messages[0] is read next and needs one entry.
      ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
      EXPECT_TRUE(messages[0].startsWith(QString("Exportación: ") + c.message))
          << messages[0].toStdString();
      // The message names the file, and a failure says why.
      const fs::path where = c.written ? xlsx : missing;
      EXPECT_TRUE(messages[0].contains(QString::fromStdString(where.string())))
          << messages[0].toStdString();
    } else {
      EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    }
    // Checked in all three cases: the workbook exists after the first and after neither of the
    // others.
    EXPECT_EQ(fs::exists(xlsx), c.written);
    EXPECT_FALSE(fs::exists(missing));
    if (c.written) {
      // An .xlsx is a zip archive.
      std::ifstream in(xlsx, std::ios::binary);
      // Starts as zeros, so a file shorter than four bytes cannot match the zip signature by
      // accident.
      char magic[4] = {};
      in.read(magic, 4);
      EXPECT_EQ(std::string(magic, 4), std::string("PK\x03\x04", 4));
    }
  }
  EXPECT_EQ(formats, QStringList({"HTML", "EXCEL", "WORD", "ASCII", "XML"}));
  EXPECT_EQ(title, "Report the CPC");
  // The name comes from the report and the extension from EXCEL, the format that was selected when
  // the field was read.
  EXPECT_TRUE(proposed.endsWith("/tnlg_RptMCNCCodet.xlsx")) << proposed.toStdString();
  EXPECT_TRUE(dialogProposed.endsWith("/tnlg_RptMCNCCodet.xlsx")) << dialogProposed.toStdString();
  EXPECT_EQ(fileAfterBrowse.toStdString(), xlsx.string());
}

// "Clasificado" in the main window opens the classification window; a range on "Area" and one
// on "CCosto" (through the range form with its lookup) nest two dimensions, and "Continuar con
// Informe" runs the classified provision report of the source and kind to its preview.
TEST_F(DesktopTest, ClassificationWindowTakesRangesThroughTheFormAndReachesItsReport) {
  {
    // The enclosing block ends this handle's life before the shell connects, so the rows are in
    // place when the windows first read them.
    auto db = data::openDatabase(db_, false);
    // Registers CCosto with POR_CIA 1, a dimension whose codes are held per company. Its codes
    // below therefore go to DTX with company 01, while those of Area go to DTS, which is given no
    // company. The entry's POR_CIA is checked at the end.
    db->exec("INSERT INTO DTR (NOMBRE, CAPTION, POR_CIA) VALUES ('CCosto', 'Centros', 1)");
    for (auto [code, name] : {std::pair{"C100", "Administracion"}, std::pair{"C200", "Ventas"}})
      db->exec(
          "INSERT INTO DTX (TABLA, CODIGO, COMPANIA, DESCRIPCION) VALUES ('CCosto', ?, '01', ?)",
          {std::string(code), std::string(name)});
    // Each area is entered twice: as a coded value in DTS, so that typing it in the range form
    // needs no lookup, and in ARE with the same description.
    for (auto [code, name] : {std::pair{"A1", "Administrativa"}, std::pair{"A2", "Comercial"}}) {
      db->exec("INSERT INTO DTS (TABLA, CODIGO, DESCRIPCION) VALUES ('Area', ?, ?)",
               {std::string(code), std::string(name)});
      db->exec("INSERT INTO ARE (AREA, DESCRIPCION) VALUES (?, ?)",
               {std::string(code), std::string(name)});
    }
    db->exec(
        "INSERT INTO PPR (ID_PPR, TIPO_PPR, CODIGO_PPR, DESCRIPCION, PORCENTAJE) VALUES "
        "(201, 'P', '201', 'Fondo de Pensiones', '12'), (401, 'P', '401', 'Caja de "
        "Compensacion', '4')");
    // Code, surnames and given names. The three employees are the ones the postings below refer
    // to.
    const char* employees[][3] = {
        {"E001", "Perez Gomez", "Ana Maria"}, {"E002", "Rojas", "Carlos"}, {"E003", "Diaz", "Luz"}};
    for (const auto& e : employees)
      db->exec("INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES) VALUES (?, ?, ?)",
               {std::string(e[0]), std::string(e[1]), std::string(e[2])});
    // Parafiscal postings: both areas in C200, and one in C100 that the range leaves out.
    const char* rows[][6] = {{"A1", "C200", "E001", "201", "DB", "120000"},
                             {"A1", "C200", "E001", "401", "DB", "40000"},
                             {"A1", "C200", "E002", "201", "DB", "96000"},
                             {"A2", "C200", "E003", "201", "DB", "180000"},
                             {"A2", "C200", "E003", "401", "CR", "60000"},
                             {"A1", "C100", "E002", "201", "DB", "5000"}};
    // Columns of a row: area, cost centre, employee, concept code, DB or CR, amount. The code is
    // stored twice, as the text CODIGO_PPR and as the number ID_PPR, and BASE is eight times the
    // amount: 120000 gets a base of 960000. Voucher 000150 lies within the range 000100 to 000200
    // typed below.
    for (const auto& r : rows)
      db->exec(
          "INSERT INTO MCN (ANO, MES, COMPROBANTE, COD_CONTABLE, AREA, CCOSTO, EMPLEADO, "
          "CONCEPTO, TIPO, VALOR, BASE, TIPO_PPR, CODIGO_PPR, ID_PPR) VALUES ('2026', '03', "
          "'000150', '510570', ?, ?, ?, '0301', ?, ?, ?, 'P', ?, ?)",
          {std::string(r[0]), std::string(r[1]), std::string(r[2]), std::string(r[4]),
           std::stod(r[5]), std::stod(r[5]) * 8, std::string(r[3]),
           static_cast<std::int64_t>(std::stoi(r[3]))});
  }
  Shell shell;
  shell.show();
  ASSERT_TRUE(shell.connectTo(QString::fromStdString(db_), "01"));
  // The main window, the classification window and the range form share the object name
  // formDialog, so the title has to tell them apart.
  auto titled = [](QWidget* w, const char* title) {
    return w->objectName() == "formDialog" && w->windowTitle() == title;
  };
  const char* const kMain = "Informe del Movimiento Contable";
  const char* const kWindow = "Seleccion de Campos de Clasificacion";
  const char* const kForm = "Registro de Asignacion de Clasificacion";
  int dimensions = 0, lookupRows = 0, previewPages = 0;
  QString headings, desdeAfterLookup, listedRange;
  std::vector<std::string> messages;
  Steps d;
  d.add([&](QWidget* w) {
    if (!titled(w, kMain)) return false;
    type(w, "?glo:ano_a", "2026");
    type(w, "?glo:mes_m", "03");
    type(w, "?glo:cmp_d", "000100");
    type(w, "?glo:cmp_h", "000200");
    // With "Clasificado" chosen, Aceptar leads to the classification window and not straight to
    // the device dialog.
    w->findChild<QComboBox*>("?GLO:INF_MCN")->setCurrentText("Clasificado");
    auto* ok = w->findChild<QPushButton*>("?OkButton");
    post([ok] { ok->click(); });
    return true;
  });
  // A dimension of the list into the range form.
  auto edit = [&](const char* dimension) {
    // `dimension` is captured by value because the parameter ends when edit() returns. The other
    // captures refer to locals of the test, which are still there when the step runs.
    return [&, dimension](QWidget* w) {
      if (!titled(w, kWindow)) return false;
      auto* list = w->findChild<QTableWidget*>("?List");
      dimensions = list->rowCount();
      // Cleared first because this step is played twice, for Area and for CCosto; otherwise the
      // headings would be collected twice over.
      headings.clear();
      for (int c = 0; c < list->columnCount(); ++c)
        headings += list->horizontalHeaderItem(c)->text() + "|";
      // Finds the row by the name in column 1 and makes it current, so that ?Button2 opens the
      // range form for that dimension.
      for (int r = 0; r < list->rowCount(); ++r)
        if (list->item(r, 1)->text() == dimension) list->setCurrentCell(r, 0);
      if (std::string(dimension) == "CCosto") shot(w, "classification-window.png");
      auto* button = w->findChild<QPushButton*>("?Button2");
      post([button] { button->click(); });
      return true;
    };
  };
  d.add(edit("Area"));
  d.add([&](QWidget* w) {
    if (!titled(w, kForm)) return false;
    // Priority 1 makes Area the outer group; CCosto gets 2 below and nests within it.
    type(w, "?QCL:CNS", "1");
    type(w, "?QCL:DESDE", "A1");  // held by the coded values: no lookup
    type(w, "?QCL:HASTA", "A2");
    auto* ok = w->findChild<QPushButton*>("?Button2");
    post([ok] { ok->click(); });
    return true;
  });
  d.add(edit("CCosto"));
  d.add([&](QWidget* w) {
    if (!titled(w, kForm)) return false;
    type(w, "?QCL:CNS", "2");
    // On this form ?Button3 opens the lookup, whereas on the classification window the button of
    // the same name runs the report. The steps check the title before pressing either.
    auto* more = w->findChild<QPushButton*>("?Button3");
    post([more] { more->click(); });
    return true;
  });
  d.add([&](QWidget* w) {
    if (w->objectName() != "lookupDialog") return false;
    auto* view = w->findChild<QTableView*>("lookupView");
    // Counted before the search text is set, so it gives the whole list, C100 and C200. Searching
    // for "Ventas" then has to leave C200 in row 0.
    lookupRows = view->model()->rowCount();
    w->findChild<QLineEdit*>("lookupSearch")->setText("Ventas");
    view->selectRow(0);
    auto* choose = w->findChild<QPushButton*>("lookupSelect");
    post([choose] { choose->click(); });
    return true;
  });
  d.add([&](QWidget* w) {
    if (!titled(w, kForm)) return false;
    // Shows the value the lookup brought into the form: the code C200, not the description that
    // was searched for.
    desdeAfterLookup = w->findChild<QLineEdit*>("?QCL:DESDE")->text();
    type(w, "?QCL:HASTA", "C200");  // held by the table: no lookup
    shot(w, "range-form.png");
    auto* ok = w->findChild<QPushButton*>("?Button2");
    post([ok] { ok->click(); });
    return true;
  });
  d.add([&](QWidget* w) {
    if (!titled(w, kWindow)) return false;
    auto* list = w->findChild<QTableWidget*>("?List");
    // currentRow() is -1 when no row is current; listedRange then stays empty and its expectation
    // fails, with no access to a missing item. A good run gives "2 CCosto C200..C200".
    const int r = list->currentRow();
    if (r >= 0)
      listedRange = list->item(r, 0)->text() + " " + list->item(r, 1)->text() + " " +
                    list->item(r, 2)->text() + ".." + list->item(r, 3)->text();
    auto* go = w->findChild<QPushButton*>("?Button3");
    post([go] { go->click(); });
    return true;
  });
  d.add([&](QWidget* w) {
    if (w->objectName() != "deviceDialog") return false;
    w->findChild<QComboBox*>("destination")->setCurrentText("Pantalla");
    post([w] { static_cast<QDialog*>(w)->accept(); });
    return true;
  });
  d.add([&](QWidget* w) {
    // A message on the way is recorded and closed, and the step goes on waiting for the preview.
    // The run can thus finish, and the message is shown by the check on `messages`.
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      messages.push_back((box->windowTitle() + ": " + box->text()).toStdString());
      post([box] { box->accept(); });
      return false;
    }
    auto* p = qobject_cast<PreviewDialog*>(w);
    if (!p) return false;
    previewPages = p->pageCount();
    w->findChild<QComboBox*>("zoom")->setCurrentIndex(1);  // 75 %
    shot(w, "preview-classified.png");
    post([p] { p->reject(); });
    return true;
  });
  // Two closing steps in the order the windows uncover each other: the classification window on
  // top, then the main window beneath it. `title` is copied into each step because the loop
  // variable is gone when they run.
  for (const char* title : {kWindow, kMain})
    d.add([&, title](QWidget* w) {
      if (!titled(w, title)) return false;
      auto* cancel = w->findChild<QPushButton*>("?Cancel");
      post([cancel] { cancel->click(); });
      return true;
    });
  d.start();
  shell.run("TNLG:WINMCN");

  EXPECT_TRUE(d.finished()) << "stopped waiting after " << d.ticks << " ticks";
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(dimensions, 16);
  // Each heading is followed by a bar, so the two bars at the end stand for a fifth column without
  // a heading.
  EXPECT_EQ(headings, "Prioridad|Clasificacion|Desde|Hasta||");
  EXPECT_EQ(lookupRows, 2);
  EXPECT_EQ(desdeAfterLookup, "C200");
  EXPECT_EQ(listedRange, "2 CCosto C200..C200");
  EXPECT_EQ(previewPages, 1);
  Module* m = shell.module();
  ASSERT_NE(m, nullptr);
  // The entry last in the queue is CCosto, edited after Area.
  EXPECT_EQ(m->QCL.entries.back().CLASIFICA, "CCosto");
  EXPECT_EQ(m->QCL.entries.back().POR_CIA, 1);
  // The report grouped by area, then cost centre; C100 stayed out.
  ASSERT_TRUE(m->lastDocument);
  // The pages are turned into plain text so that the groups can be searched for. A group shows its
  // codes run together, as in A1C200, and its descriptions joined by a comma, as in
  // "Administrativa,Ventas".
  const std::string pages = runtime::renderText(*m->lastDocument);
  for (const char* group : {"A1C200", "A2C200", "Administrativa,Ventas", "Comercial,Ventas"})
    EXPECT_NE(pages.find(group), std::string::npos) << group << "\n" << pages;
  // The range C200 to C200 leaves out the one posting of 5000 in C100, so that code must not
  // appear anywhere on the pages.
  EXPECT_EQ(pages.find("C100"), std::string::npos) << pages;
}

// The shell's menu entry of "Cuadre del Periodo": a period refused until it is one, then the
// check through the device dialog to its preview.
TEST_F(DesktopTest, CuadreDelPeriodoFromTheMenuReachesThePreview) {
  Shell shell;
  shell.show();
  ASSERT_TRUE(shell.connectTo(QString::fromStdString(db_), "01"));
  // Found by object name and required to be enabled, because trigger() on a disabled action does
  // nothing and the steps would wait in vain.
  auto* entry = shell.findChild<QAction*>("menu:KAPO:RPTMCNCUADRE");
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->isEnabled());

  QString refused;
  int previewPages = -1;
  auto accept = [](QWidget* w) {
    // The button is found by its text. The click is posted because it may open a message box or
    // the device dialog, each with its own event loop.
    for (auto* b : w->findChildren<QPushButton*>())
      if (b->text() == "Aceptar") post([b] { b->click(); });
  };
  Steps d;
  d.add([&](QWidget* w) {
    if (w->objectName() != "checkDialog") return false;
    type(w, "year", "2026");
    // Month 13 is just past the valid range of 1 to 12, so the dialog has to answer with a message
    // and stay open.
    type(w, "month", "13");
    accept(w);
    return true;
  });
  d.add([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return false;
    refused = box->text();
    post([box] { box->accept(); });
    return true;
  });
  d.add([&](QWidget* w) {
    if (w->objectName() != "checkDialog") return false;
    // Only the month is typed again; the year is still in the dialog that stayed open. The 3 is
    // expected in the session as "03".
    type(w, "month", "3");
    accept(w);
    return true;
  });
  d.add([&](QWidget* w) {
    if (w->objectName() != "deviceDialog") return false;
    w->findChild<QComboBox*>("destination")->setCurrentText("Pantalla");
    post([w] { static_cast<QDialog*>(w)->accept(); });
    return true;
  });
  d.add([&](QWidget* w) {
    auto* p = qobject_cast<PreviewDialog*>(w);
    if (!p) return false;
    previewPages = p->pageCount();
    post([p] { p->reject(); });
    return true;
  });
  d.start();
  // trigger() runs the action's handler before returning, so the whole sequence of dialogs takes
  // place inside this line, and the steps have to be started before it.
  entry->trigger();

  EXPECT_TRUE(d.finished()) << "stopped waiting after " << d.ticks << " ticks";
  EXPECT_EQ(refused, "Indique el mes contable, de 1 a 12");
  ASSERT_GE(previewPages, 1);
  ASSERT_NE(shell.module(), nullptr);
  EXPECT_EQ(shell.module()->sel.MES_M, "03");
  ASSERT_TRUE(shell.module()->lastDocument);
  // Joins the texts of all pages, one to a line, so that the title and the result can be looked
  // for wherever the layout put them.
  std::string texts;
  for (const auto& page : shell.module()->lastDocument->pages)
    for (const auto& t : page.texts) texts += t.text + "\n";
  EXPECT_NE(texts.find("Cuadre del Periodo"), std::string::npos);
  EXPECT_NE(texts.find("Resultado : "), std::string::npos) << texts;
}

// Uses the progress window alone, without a run or Steps. It is shown and not executed, so the
// click can be made directly and cancelled() read right after it.
TEST_F(DesktopTest, ProgressWindowShowsPercentAndTakesCancel) {
  ProgressWindow p(nullptr);
  p.update("tnlg:RptMCNCCo", 45, "Leyendo movimientos 45 %");
  p.show();
  QApplication::processEvents();
  shot(&p, "progress.png");
  EXPECT_FALSE(p.cancelled());
  p.findChild<QPushButton*>("progressCancel")->click();
  EXPECT_TRUE(p.cancelled());
}

// Runs a shell command and returns what it writes to standard output, read in blocks of up to 4096
// bytes. If the command cannot be started or prints nothing there, the result is empty and the
// caller's search for a text fails.
std::string output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// A report of `pages` pages of numbered lines, as the engine lays it out.
runtime::Document manyPages(int pages, const std::string& title) {
  runtime::Layout l;
  // The last number is the height the lines have to share: 9000, against 300 for a detail line,
  // makes 30 lines to a page. The loop below counts on that.
  l.detailArea = {354, 1000, 7781, 9000};
  runtime::Control head;
  head.x = 1200;
  head.y = 300;
  head.text = title;
  l.pageHeader = runtime::Band{1000, false, {head}};
  runtime::Control line;
  line.kind = runtime::Control::Kind::Value;
  line.x = 1000;
  // A static can be used by the lambda without a capture. It is set back to 0 on each call, so
  // that every document starts at "Linea 1".
  static int n = 0;
  n = 0;
  // Called for each printed line, which gives the lines consecutive numbers.
  line.value = [] { return "Linea " + std::to_string(++n); };
  l.detail = runtime::Band{300, false, {line}};
  runtime::ReportEngine engine(l);
  // Five lines short of full pages, so that the last page is begun but not filled: for 5 pages 145
  // lines are printed, four pages of 30 and one of 25.
  for (int i = 0; i < pages * 30 - 5; ++i) engine.printDetail();
  runtime::Document doc = engine.takeDocument();
  doc.title = title;
  return doc;
}

// The preview's keys move through the pages wherever the focus is; "Página completa" shows the
// whole page; "Guardar PDF" proposes the report's name as a file name.
TEST(DesktopPreview, PageKeysWholePageZoomAndTheProposedFile) {
  const runtime::Document doc = manyPages(5, "Centro de Costo: Sumario/Marzo");
  // Fatal, because the key table below is written for exactly five pages, numbered 0 to 4.
  ASSERT_EQ(doc.pages.size(), 5u);
  PreviewDialog p(doc, {}, nullptr);
  p.resize(900, 760);
  p.show();
  QApplication::processEvents();
  EXPECT_EQ(p.windowTitle(), "Vista Previa - Centro de Costo: Sumario/Marzo");
  // Puts the focus on the scroll area, which has a use of its own for the page keys; they must
  // turn pages even from there.
  p.findChild<QScrollArea*>()->setFocus();
  // A key with its modifiers and the page expected after it. The entries build on one another: two
  // pages forward, one back, to the end, to the start. Page Down on page 4 and Page Up on page 0
  // must stay where they are.
  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int page;
  } keys[] = {{Qt::Key_PageDown, Qt::NoModifier, 1}, {Qt::Key_PageDown, Qt::NoModifier, 2},
              {Qt::Key_PageUp, Qt::NoModifier, 1},   {Qt::Key_End, Qt::ControlModifier, 4},
              {Qt::Key_PageDown, Qt::NoModifier, 4}, {Qt::Key_Home, Qt::ControlModifier, 0},
              {Qt::Key_PageUp, Qt::NoModifier, 0}};
  for (const auto& k : keys) {
    QTest::keyClick(&p, k.key, k.mods);
    EXPECT_EQ(p.currentPage(), k.page) << k.key;
    // The number box counts from 1 and currentPage() from 0, hence the added one.
    EXPECT_EQ(p.findChild<QSpinBox*>("pageNumber")->value(), k.page + 1);
  }
  auto* zoom = p.findChild<QComboBox*>("zoom");
  zoom->setCurrentText("Página completa");
  // Lets the pending layout and paint events run before the sizes are measured.
  QApplication::processEvents();
  const QSize shown = p.findChild<QLabel*>("pageImage")->pixmap().size();
  const QSize room = p.findChild<QScrollArea*>()->viewport()->size();
  EXPECT_LE(shown.height(), room.height());
  EXPECT_LE(shown.width(), room.width());
  // The lower bound catches an image that fits merely because it is small. In a viewport 600 high,
  // the image has to be between 451 and 600 high.
  EXPECT_GT(shown.height(), room.height() * 3 / 4);  // as large as fits, not a thumbnail
  // The colon and the slash of the title each become an underscore, while the space after the
  // colon stays. A slash left in would be read as a folder.
  EXPECT_TRUE(p.proposedPdf().endsWith("/Centro de Costo_ Sumario_Marzo.pdf"))
      << p.proposedPdf().toStdString();
}

// From the main window: the device dialog's printer and copies preset the print dialog, the
// pages print as the PDF renderer's vector pages (text, letter paper), and Ctrl+P prints.
TEST_F(DesktopTest, PrintingSendsTheVectorPagesOnLetterWithTheDeviceChoice) {
  // The file the print dialog is made to write to; it is examined with the PDF tools after the
  // run.
  const fs::path printed = dir_ / "impreso.pdf";
  Shell shell;
  shell.show();
  ASSERT_TRUE(shell.connectTo(QString::fromStdString(db_), "01"));
  int copiesShown = -1;
  bool viaKey = false;
  Steps d;
  d.add([&](QWidget* w) {
    if (w->objectName() != "formDialog") return false;
    type(w, "?glo:ano_a", "2026");
    type(w, "?glo:mes_m", "03");
    type(w, "?glo:cmp_d", "000100");
    type(w, "?glo:cmp_h", "000200");
    w->findChild<QComboBox*>("?GLO:INF_MCN")->setCurrentText("Centro de Costo Sumario");
    auto* ok = w->findChild<QPushButton*>("?OkButton");
    post([ok] { ok->click(); });
    return true;
  });
  d.add([&](QWidget* w) {
    if (w->objectName() != "deviceDialog") return false;
    w->findChild<QComboBox*>("destination")->setCurrentText("Pantalla");
    // The printer's name and the 3 copies are given here and nowhere later, so finding 3 in the
    // print dialog shows that the choice was carried through the preview.
    w->findChild<QComboBox*>("printer")->setCurrentText("Contabilidad");
    w->findChild<QSpinBox*>("copies")->setValue(3);
    shot(w, "device-dialog.png");
    post([w] { static_cast<QDialog*>(w)->accept(); });
    return true;
  });
  d.add([&](QWidget* w) {
    auto* p = qobject_cast<PreviewDialog*>(w);
    if (!p) return false;
    viaKey = true;
    // Sent as a key and not as a click on the button, to cover the shortcut. It is posted because
    // the print dialog it opens is modal.
    post([p] { QTest::keyClick(p, Qt::Key_P, Qt::ControlModifier); });
    return true;
  });
  d.add([&](QWidget* w) {
    auto* pd = qobject_cast<QPrintDialog*>(w);
    if (!pd) return false;
    // Reads the copies from the dialog's own box when it has one, and otherwise from the printer
    // object it was opened with.
    copiesShown = w->findChild<QSpinBox*>("copies") ? w->findChild<QSpinBox*>("copies")->value()
                                                    : pd->printer()->copyCount();
    // No print server here: the pages go to a file, as the dialog offers.
    if (auto* printers = w->findChild<QComboBox*>("printers"))
      for (int i = 0; i < printers->count(); ++i)
        if (printers->itemText(i).contains("PDF")) printers->setCurrentIndex(i);
    // Follows the choice of the PDF entry, so that the name typed here is the file the pages go
    // to.
    if (auto* file = w->findChild<QLineEdit*>("filename"))
      file->setText(QString::fromStdString(printed.string()));
    // The options show the copies the device dialog chose.
    for (auto* b : w->findChildren<QPushButton*>())
      if (b->text().contains(">>")) b->click();
    // Lets the unfolded options take effect before the picture. The timer of Steps may fire during
    // this call; its busy flag keeps this step from being entered a second time.
    QApplication::processEvents();
    w->adjustSize();
    shot(w, "print-dialog.png");
    post([pd] { pd->accept(); });
    return true;
  });
  // The preview is the active dialog again once printing is done, and it has to be closed for the
  // run to go on.
  d.add([&](QWidget* w) {
    auto* p = qobject_cast<PreviewDialog*>(w);
    if (!p) return false;
    post([p] { p->reject(); });
    return true;
  });
  d.add([&](QWidget* w) {
    if (w->objectName() != "formDialog") return false;
    auto* cancel = w->findChild<QPushButton*>("?Cancel");
    post([cancel] { cancel->click(); });
    return true;
  });
  d.start();
  shell.run("TNLG:WINMCN");

  EXPECT_TRUE(d.finished()) << "stopped waiting after " << d.ticks << " ticks";
  EXPECT_TRUE(viaKey);
  EXPECT_EQ(copiesShown, 3);
  // Fatal, because the checks below read the file; fs::file_size would throw if it were missing.
  ASSERT_TRUE(fs::exists(printed));
  // The quotes keep the path one argument to the shell. Letter is 8.5 by 11 inches, at 72 points
  // to the inch 612 by 792.
  const std::string info = output("pdfinfo '" + printed.string() + "'");
  EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         KAPOR"), std::string::npos) << info;
  // Text, not pictures of pages: the words come back out of the file.
  const std::string text = output("pdftotext -layout '" + printed.string() + "' -");
  EXPECT_NE(text.find("Centro de Costo Sumario"), std::string::npos) << text;
  EXPECT_NE(text.find("Total General"), std::string::npos) << text;
  // A bound on the size, beside the text found above: searchable words alone would not rule out
  // large page images in the same file.
  EXPECT_LT(fs::file_size(printed), 200000u);
}

// A filter that does not parse is told at "Aceptar", before the device dialog: in Spanish, the
// caret under the character in a fixed-width font; no progress window is left and the bad
// filter is not kept in the INI.
TEST_F(DesktopTest, ABadFilterIsToldAtAceptarAndNothingIsLeftOrKept) {
  Shell shell;
  shell.show();
  ASSERT_TRUE(shell.connectTo(QString::fromStdString(db_), "01"));
  QString said;
  // progressLeft starts true and is cleared only by the step that looks for the window, so a run
  // that does not get there fails the check.
  bool fixedPitch = false, deviceShown = false, progressLeft = true;
  Steps d;
  d.add([&](QWidget* w) {
    if (w->objectName() != "formDialog") return false;
    type(w, "?glo:ano_a", "2026");
    type(w, "?glo:mes_m", "03");
    type(w, "?glo:cmp_d", "000100");
    type(w, "?glo:cmp_h", "000200");
    w->findChild<QComboBox*>("?GLO:INF_MCN")->setCurrentText("Clasificado por el Usuario");
    w->findChild<QCheckBox*>("?LOC:INI")->setChecked(true);
    // The filter has a second "=" where a value belongs. Counted from 1 it is character 11: seven
    // for MCN:Ano, a space, the first "=", a space, then this one.
    type(w, "?glo:filtro", "MCN:Ano = = glo:Ano_a");
    auto* ok = w->findChild<QPushButton*>("?OkButton");
    post([ok] { ok->click(); });
    return true;
  });
  d.add([&](QWidget* w) {
    // A device dialog here would mean that the filter was accepted. It is noted, and the step
    // still returns false, since only the message is the right answer.
    if (w->objectName() == "deviceDialog") deviceShown = true;
    if (w->objectName() != "expressionMessage") return false;
    auto* text = w->findChild<QPlainTextEdit*>("messageText");
    said = w->windowTitle() + ": " + text->toPlainText();
    // A caret placed by counting characters points at the right one only if all characters are
    // equally wide and the source line is not wrapped, so both are checked.
    fixedPitch =
        QFontInfo(text->font()).fixedPitch() && text->lineWrapMode() == QPlainTextEdit::NoWrap;
    shot(w, "bad-filter.png");
    post([w] { static_cast<QDialog*>(w)->accept(); });
    return true;
  });
  d.add([&](QWidget* w) {
    if (w->objectName() != "formDialog") return false;
    // Looks through all top-level widgets, because a progress window left behind need not be the
    // active dialog the step was given.
    progressLeft = false;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->objectName() == "progressWindow" && t->isVisible()) progressLeft = true;
    auto* cancel = w->findChild<QPushButton*>("?Cancel");
    post([cancel] { cancel->click(); });
    return true;
  });
  d.start();
  shell.run("TNLG:WINMCN");

  EXPECT_TRUE(d.finished()) << "stopped waiting after " << d.ticks << " ticks";
  EXPECT_FALSE(deviceShown);
  EXPECT_FALSE(progressLeft);
  EXPECT_TRUE(fixedPitch);
  ASSERT_TRUE(said.startsWith("Revise: Expresión de filtro (GLO:FILTRO) no válida:\n"))
      << said.toStdString();
  // The caret's column is the second "=" of the source line.
  const QStringList lines = said.split('\n');
  // Four lines: the heading, the reason, the filter as typed and the caret. Fatal, because they
  // are indexed below.
  ASSERT_EQ(lines.size(), 4) << said.toStdString();
  EXPECT_EQ(lines[1], "se esperaba un valor y se encontró '=' (posición 11):");
  // The text "= glo:Ano_a" begins at the second "=", as the first is followed by another "=".
  // Comparing columns within the message holds whatever indentation both lines share.
  EXPECT_EQ(lines[3].indexOf('^'), lines[2].indexOf("= glo:Ano_a")) << said.toStdString();
  // The path lies under the directory that SetUp made the configuration home, so it is the file
  // this test's shell would have written.
  const IniFile ini((dir_ / "kapor" / "KAPOR.INI").string());
  EXPECT_FALSE(ini.has("INFORME", "FILTRO"));
}

// The connection dialog's company must be one the database holds: else it is refused with the
// list of those it does, and nothing changes.
TEST_F(DesktopTest, AnUnknownCompanyIsRefusedWithTheCompaniesThereAre) {
  Shell shell;
  shell.show();
  ASSERT_TRUE(shell.connectTo(QString::fromStdString(db_), "01"));
  // Remembered so that the refusal can be shown to leave the module in place: the same object
  // afterwards, not an equal one built again.
  Module* before = shell.module();
  QString said;
  Steps d;
  d.add([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return false;
    said = box->windowTitle() + ": " + box->text();
    post([box] { box->accept(); });
    return true;
  });
  // Needed before connectTo() this time, because the refusal is a modal message and the call
  // returns only when the step has closed it.
  d.start();
  EXPECT_FALSE(shell.connectTo(QString::fromStdString(db_), "99"));
  EXPECT_TRUE(d.finished());
  EXPECT_TRUE(said.startsWith("Compañía: La compañía \"99\" no existe en esta base de datos."))
      << said.toStdString();
  EXPECT_TRUE(said.contains("Las compañías son:\n01  ")) << said.toStdString();
  EXPECT_EQ(shell.module(), before);
  EXPECT_EQ(shell.module()->sel.CIAUSR, "01");
  // The stored company must still be the one of the first connection, so that a refused one is not
  // proposed at the next start.
  EXPECT_EQ(QSettings("kapor", "kapor-desktop").value("company").toString(), "01");
}

// F1 (and Alt+F11) opens the window's help page, shipped with the program: no setting needed.
TEST_F(DesktopTest, F1OpensTheHelpPageOfTheWindow) {
  // Removes a setting the environment may carry, so that the page found is the one that comes with
  // the program.
  unsetenv("KAPOR_HELP_DIR");
  Shell shell;
  shell.show();
  ASSERT_TRUE(shell.connectTo(QString::fromStdString(db_), "01"));
  QString title, page;
  Steps d;
  d.add([&](QWidget* w) {
    if (w->objectName() != "formDialog") return false;
    // Posted because the help page opens as a dialog with its own event loop over the form.
    post([w] { QTest::keyClick(w, Qt::Key_F1); });
    return true;
  });
  d.add([&](QWidget* w) {
    if (w->objectName() != "helpDialog") return false;
    title = w->windowTitle();
    page = w->findChild<QTextBrowser*>()->toPlainText();
    post([w] { static_cast<QDialog*>(w)->accept(); });
    return true;
  });
  d.add([&](QWidget* w) {
    if (w->objectName() != "formDialog") return false;
    auto* cancel = w->findChild<QPushButton*>("?Cancel");
    post([cancel] { cancel->click(); });
    return true;
  });
  d.start();
  shell.run("TNLG:WINMCN");
  EXPECT_TRUE(d.finished()) << "stopped waiting after " << d.ticks << " ticks";
  EXPECT_EQ(title, "Ayuda - Tnlg_winMCN");
  EXPECT_TRUE(page.contains("Informe del Movimiento Contable")) << page.toStdString();
  EXPECT_TRUE(page.contains("Ejemplo")) << page.toStdString();
}

// Three kinds of connection text: in the key=value form the whole password pair goes, in the URL
// form the part from the colon up to the @, and a plain file path comes back unchanged.
TEST(DesktopSettings, ConnectionTextsAreKeptWithoutPasswords) {
  EXPECT_EQ(withoutPassword("host=db dbname=kapor password=s3cret user=ana"),
            "host=db dbname=kapor user=ana");
  EXPECT_EQ(withoutPassword("postgresql://ana:s3cret@db/kapor"), "postgresql://ana@db/kapor");
  EXPECT_EQ(withoutPassword("/home/ana/kapor.db"), "/home/ana/kapor.db");
}

}  // namespace
}  // namespace kapor::desktop

// A main of its own, because a QApplication must exist before the first widget and outlive the
// tests. It and InitGoogleTest each take their own options out of the argument list.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kapor::desktop::installSpanish(app);  // as the program does: Qt's own dialogs in Spanish
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
