#pragma once
// The desktop's Ui: message boxes, lookups with a search box, the device dialog, the progress
// window, the print preview, the clipboard, help documents, the control-security editor and
// the windows built from their models' declarations, and the export window.
#include <QDialog>
#include <QObject>
#include <QPointer>

#include <QRect>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "ui/ui.hpp"

class QApplication;
class QLabel;
class QProgressBar;
class QWidget;

namespace kapor::desktop {

class PreviewDialog;

class ProgressWindow : public QDialog {
  Q_OBJECT
 public:
  explicit ProgressWindow(QWidget* parent);
  void update(const QString& title, int percent, const QString& text);
  bool cancelled() const { return cancelled_; }
  // Alt+F11 was pressed since the last call.
  bool takeHelp() { return std::exchange(help_, false); }

 private:
  QLabel* text_;
  QProgressBar* bar_;
  bool cancelled_ = false;
  bool help_ = false;
};

class QtUi : public Ui {
 public:
  explicit QtUi(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

  // The preview saves the report's lines as a spreadsheet and drills down from its footers.
  bool keepsLines() const override { return true; }
  Button message(const std::string& text, const std::string& caption, Icon icon,
                 int buttons) override;
  bool stop(const std::string& text) override;
  void progressOpen(const std::string& title) override;
  void progress(int percent, const std::string& text) override;
  bool cancelRequested() override;
  bool helpRequested() override;
  void processEvents() override;
  void progressClose() override;
  // The preview opens on the first finished page and grows while the run goes on; preview()
  // then shows the whole report where the user left the running one.
  void pageFinished(const runtime::Document& doc, std::size_t page) override;
  PreviewResult preview(const PreviewRequest& request) override;
  // The preview of the running report, while it is open.
  PreviewDialog* livePreview() const;
  std::optional<int> lookup(const LookupList& list) override;
  bool deviceDialog(DeviceChoice& choice) override;
  void setClipboard(const std::string& text) override;
  void showHelp(const std::string& document) override;
  bool runForm(selection::WindowModel& window) override;
  bool editControlSecurity(ControlSecurityEdit& edit) override;
  std::optional<ExportChoice> exportWindow(const ExportRequest& request) override;

 private:
  // The export service writes the file after the window closes and reports a failure through
  // message(); the outcome is told once the export is over, so the user learns where it went.
  struct PendingExport {
    std::filesystem::path file;
    std::optional<std::filesystem::file_time_type> before;  // the file's time, if it existed
  };
  bool exportWritten(const PendingExport& e) const;
  Button fixedWidthMessage(const QString& text, const QString& caption, Icon icon);
  void tellExport(const PendingExport& e, bool written);
  void reportPendingExport();

  QWidget* parent_;
  std::string destination_;  // of the last device dialog
  std::string lastBaseReport_;  // the report whose file base the last device dialog kept
  std::optional<PendingExport> pendingExport_;
  QObject timers_;  // context of the deferred export report: it dies with this Ui
  QPointer<ProgressWindow> progress_;
  QString progressTitle_;

  // The preview of the running report's document, as far as its pages are finished: a window
  // of the progress window's own, so that the progress window's modality leaves it usable
  // during the run.
  void closeLive();
  const runtime::Document* liveDoc_ = nullptr;
  std::size_t livePages_ = 0;
  QPointer<PreviewDialog> live_;
  // Where the user left the running preview, for the whole report's.
  struct LiveView {
    std::size_t pages = 0;
    int page = 0, zoom = -1;
    QRect geometry;
  };
  std::optional<LiveView> liveView_;
};

// Loads Qt's Spanish texts for its own dialogs, when the machine has them.
void installSpanish(QApplication& app);

// Where help documents are looked for: $KAPOR_HELP_DIR, else the pages shipped with the program
// (installed share folder, or the build tree's); the name is matched whatever its case.
QString helpFile(const QString& document);

}  // namespace kapor::desktop
