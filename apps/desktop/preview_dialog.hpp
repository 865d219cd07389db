#pragma once
// The print preview: the report's pages at several zooms (whole page and page width among
// them), page navigation by buttons and keys, printing the PDF renderer's vector pages on the
// printer chosen in the print dialog (preset with the device choice's printer and copies),
// "Guardar PDF", and the report's extra commands ("Exportacion"), run while it stays open.
#include <QDialog>
#include <QImage>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "output/page.hpp"

class QComboBox;
class QLabel;
class QPrinter;
class QProgressBar;
class QScrollArea;
class QSpinBox;

namespace kapor::desktop {

class PreviewLines;

class PreviewDialog : public QDialog {
  Q_OBJECT
 public:
  // `run` runs a command with the preview open; without it a command closes the preview and
  // is told by chosenCommand().
  PreviewDialog(const runtime::Document& doc, const std::vector<std::string>& commands,
                QWidget* parent, std::function<void(const std::string&)> run = {});
  int pageCount() const { return static_cast<int>(std::min(doc_.pages.size(), shown_)); }
  int currentPage() const { return page_; }  // 0-based
  double zoom() const { return zoom_; }
  void showPage(int page);
  // 1.0 = 96 dots per inch; kFitWidth = the page's width in the window; kWholePage = the whole
  // page in the window.
  static constexpr double kFitWidth = 0, kWholePage = -1;
  void setZoom(double zoom);
  QString chosenCommand() const { return command_; }
  // The report prints by itself (destination "Disco" goes to its print file): "Imprimir"
  // then only closes the preview with the request.
  void setPrintByReport(bool byReport) { printByReport_ = byReport; }
  bool printRequested() const { return printRequested_; }
  // What the device dialog chose: the print dialog starts from them.
  void setPrintDefaults(const QString& printer, int copies);
  // The help document of the report (F1).
  void setHelp(std::function<void()> help) { help_ = std::move(help); }
  // While the report still runs: the document is the one being made, of which only the first
  // `pagesShown` pages are finished (pagesShown() tells of more); the count reads as growing,
  // printing and saving wait for the end, and a strip shows the run's progress with its
  // "Cancelar".
  void setLive(bool live);
  bool live() const { return live_; }
  void pagesShown(std::size_t pages);
  void setProgress(int percent, const QString& text);
  // "Cancelar" of the live strip was pressed.
  bool cancelRequested() const { return cancelRequested_; }
  // The zoom box's choice, to open another preview at the same zoom.
  int zoomIndex() const;
  void setZoomIndex(int index);
  // Renders a page at a resolution; cached for the screen zooms.
  QImage pageImage(int page, double dpi);
  // Writes pages first..last (0-based) as the PDF renderer draws them, with a progress window
  // whose "Cancelar" stops it; false when cancelled (nothing is left at `path`).
  bool writePdf(const QString& path, int first, int last);
  // Prints pages first..last on the printer the print dialog set up: to its output file, or
  // through the print service with its copies. false when cancelled.
  bool printTo(QPrinter& printer, int first, int last);
  // The file "Guardar PDF" proposes: the report's name, nothing a file name cannot hold.
  QString proposedPdf() const;
  // "Guardar como Excel" and the drill-down from a footer's line (preview_lines.hpp).
  PreviewLines* lines() const { return lines_; }

 public slots:
  void print();
  void savePdf();

 private:
  void refresh();

  const runtime::Document& doc_;
  std::function<void(const std::string&)> run_;
  std::function<void()> help_;
  QLabel* image_;
  QScrollArea* scroll_;
  QSpinBox* pageBox_;
  QLabel* pageOf_;
  QComboBox* zoomBox_;
  int page_ = 0;
  double zoom_ = 1.0;
  QString command_;
  bool printByReport_ = false;
  bool printRequested_ = false;
  QString printer_;
  int copies_ = 1;
  std::map<std::pair<int, int>, QImage> cache_;
  PreviewLines* lines_ = nullptr;
  bool live_ = false;
  std::size_t shown_ = static_cast<std::size_t>(-1);  // pages finished, while live
  bool cancelRequested_ = false;
  QWidget* liveStrip_ = nullptr;
  QLabel* liveText_ = nullptr;
  QProgressBar* liveBar_ = nullptr;
};

}  // namespace kapor::desktop
