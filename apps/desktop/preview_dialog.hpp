#pragma once
// The print preview: the report's pages at several zooms, page navigation, printing to a
// printer chosen in the print dialog, and the report's extra commands ("Exportacion").
#include <QDialog>
#include <QImage>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "output/page.hpp"

class QComboBox;
class QLabel;
class QPrinter;
class QScrollArea;
class QSpinBox;

namespace kapor::desktop {

class PreviewLines;

class PreviewDialog : public QDialog {
  Q_OBJECT
 public:
  PreviewDialog(const runtime::Document& doc, const std::vector<std::string>& commands,
                QWidget* parent);
  int pageCount() const { return static_cast<int>(doc_.pages.size()); }
  int currentPage() const { return page_; }  // 0-based
  double zoom() const { return zoom_; }
  void showPage(int page);
  void setZoom(double zoom);  // 1.0 = 96 dots per inch; 0 = fit the width
  QString chosenCommand() const { return command_; }
  // The report prints by itself (destination "Disco" goes to its print file): "Imprimir"
  // then only closes the preview with the request.
  void setPrintByReport(bool byReport) { printByReport_ = byReport; }
  bool printRequested() const { return printRequested_; }
  // Renders a page at a resolution; cached for the screen zooms.
  QImage pageImage(int page, double dpi);
  // Prints pages first..last (0-based) on an already set up printer.
  void printTo(QPrinter& printer, int first, int last);
  // "Guardar como Excel" and the drill-down from a footer's line (preview_lines.hpp).
  PreviewLines* lines() const { return lines_; }

 private:
  void print();
  void refresh();

  const runtime::Document& doc_;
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
  std::map<std::pair<int, int>, QImage> cache_;
  PreviewLines* lines_ = nullptr;
};

}  // namespace kapor::desktop
