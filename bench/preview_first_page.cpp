// When the desktop's preview shows page 1 of a report that is still running: the report runs
// as the desktop runs it, to the screen, and at its first finished page, once the preview has
// painted it, the preview window is saved as an image and the time is told. Then the run goes
// on to its end and the whole preview it opens is closed.
//
//   preview_first_page --db DB --shot FILE.png [--procedure TNLG:RPTMCNCPTD] [--month 6]
//
// Prints the seconds from the start of the program and from the start of the report until
// page 1 was painted, the run's end, and the pages. Run it under Xvfb (xvfb-run) or with
// QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/database.hpp"
#include "frame/module.hpp"
#include "preview_dialog.hpp"
#include "qt_ui.hpp"
#include "registry/registry.hpp"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point programStart = Clock::now();

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

class WatchedUi : public kapor::desktop::QtUi {
 public:
  using QtUi::QtUi;
  std::string shot;
  Clock::time_point runStart;
  double firstFromProgram = -1, firstFromRun = -1;
  bool painted = false, saved = false;

  void pageFinished(const kapor::runtime::Document& doc, std::size_t page) override {
    QtUi::pageFinished(doc, page);  // page 0 opens the preview and paints it
    if (page != 0 || firstFromRun >= 0) return;
    firstFromProgram = since(programStart);
    firstFromRun = since(runStart);
    if (kapor::desktop::PreviewDialog* live = livePreview()) {
      auto* image = live->findChild<QLabel*>("pageImage");
      painted = live->isVisible() && image && !image->pixmap().isNull();
      saved = live->grab().save(QString::fromStdString(shot));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string db, shot, procedure = "TNLG:RPTMCNCPTD";
  int month = 6;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--db")) db = argv[i + 1];
    else if (!std::strcmp(argv[i], "--shot")) shot = argv[i + 1];
    else if (!std::strcmp(argv[i], "--procedure")) procedure = argv[i + 1];
    else if (!std::strcmp(argv[i], "--month")) month = std::atoi(argv[i + 1]);
  }
  if (db.empty() || shot.empty()) {
    std::fprintf(stderr,
                 "usage: preview_first_page --db DB --shot FILE.png [--procedure P] [--month M]\n");
    return 2;
  }

  QWidget top;
  WatchedUi ui(&top);
  ui.shot = shot;
  kapor::Module m(kapor::data::openDatabase(db), ui, kapor::registered());
  m.init(nullptr, nullptr);
  m.sel.CIAUSR = "01";
  m.sel.ANO_A = "2026";
  char mm[3];
  std::snprintf(mm, sizeof mm, "%02d", month);
  m.sel.MES_M = mm;
  m.sel.CMP_D = "000000";
  m.sel.CMP_H = "999999";

  // The user's answers: the screen as destination, and the whole preview closed once seen.
  double end = -1;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (w->objectName() == "deviceDialog") {
        w->findChild<QComboBox*>("destination")->setCurrentText("Pantalla");
        static_cast<QDialog*>(w)->accept();
      } else if (auto* p = qobject_cast<kapor::desktop::PreviewDialog*>(w);
                 p && !p->live() && p != ui.livePreview()) {
        if (end < 0) end = since(ui.runStart);
        p->reject();
      }
    }
  });
  answer.start(5);

  ui.runStart = Clock::now();
  m.call(procedure);
  if (end < 0) end = since(ui.runStart);
  std::printf("page 1 painted in the preview: %.3f s from the program's start, %.3f s from the "
              "report's; run ended %.3f s from the report's start; %zu pages; %s %s\n",
              ui.firstFromProgram, ui.firstFromRun, end,
              m.lastDocument ? m.lastDocument->pages.size() : std::size_t{0},
              ui.painted ? "painted," : "NOT painted,",
              ui.saved ? ("saved in " + shot).c_str() : "no image saved");
  if (m.outcome != kapor::Outcome::Completed) {
    std::fprintf(stderr, "preview_first_page: the run ended %d: %s\n",
                 static_cast<int>(m.outcome), m.outcomeMessage.c_str());
    return 1;
  }
  return ui.painted && ui.saved ? 0 : 1;
}
