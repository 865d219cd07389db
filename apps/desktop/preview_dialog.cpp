/*
 * Shows a report page by page, whether whole or still being made, and sends it on to a PDF file or
 * a printer. Moving to another page or zoom ends in refresh(), which works out the scale and takes
 * the picture from pageImage(), where screen renderings are kept for reuse. Saving and printing
 * from here both go through writePdf(), so paper gets the same vector pages as a saved file. page_
 * counts from 0, while the page box and the print dialog count from 1. During a live run
 * pagesShown() has to raise the count before a new page can be reached, because pageCount() limits
 * the navigation.
 */
#include "preview_dialog.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include "output/print.hpp"
#include "preview_lines.hpp"
#include "qt_ui.hpp"
#include "runtime/render.hpp"

namespace kapor::desktop {

namespace {

// A file name made of the report's name: no ":" nor "/" nor other characters a file system or
// a person would trip on.
QString fileNameOf(QString name) {
  // Replacing comes before trimming, so a tab at either end turns into "_" while plain spaces
  // there are dropped. "Ventas: 01/02" becomes "Ventas_ 01_02".
  static const QString bad = QStringLiteral(":/\\*?\"<>|");
  for (QChar& c : name)
    if (bad.contains(c) || c.unicode() < 0x20) c = '_';
  name = name.trimmed();
  // A title that is empty or only spaces would leave a bare ".pdf", hence the fixed name.
  return name.isEmpty() ? QStringLiteral("informe") : name;
}

}  // namespace

// The document is held by reference and must outlive the dialog; in a live run its pages grow
// behind that reference. Widgets are built first, then connected, and PreviewLines and the first
// refresh() come last because they use what was built before them.
PreviewDialog::PreviewDialog(const runtime::Document& doc, const std::vector<std::string>& commands,
                             QWidget* parent, std::function<void(const std::string&)> run)
    : QDialog(parent), doc_(doc), run_(std::move(run)) {
  setObjectName("previewDialog");
  setWindowTitle("Vista Previa - " + QString::fromStdString(doc.title));
  resize(900, 760);
  auto* v = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  // Adds the button to the bar at once, so the order of the calls is the order on screen.
  auto tool = [&](const QString& text, const char* name, const QString& tip) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setObjectName(name);
    b->setToolTip(tip);
    bar->addWidget(b);
    return b;
  };
  auto* first = tool("|<", "firstPage", "Primera página (Ctrl+Inicio)");
  auto* prev = tool("<", "previousPage", "Página anterior (RePág)");
  pageBox_ = new QSpinBox(this);
  pageBox_->setObjectName("pageNumber");
  // An empty report still needs a valid range, so the upper end is at least 1.
  pageBox_->setRange(1, std::max(1, pageCount()));
  pageOf_ = new QLabel(this);
  pageOf_->setObjectName("pageCount");
  bar->addWidget(new QLabel("Página", this));
  bar->addWidget(pageBox_);
  bar->addWidget(pageOf_);
  auto* next = tool(">", "nextPage", "Página siguiente (AvPág)");
  auto* last = tool(">|", "lastPage", "Última página (Ctrl+Fin)");
  bar->addSpacing(16);
  zoomBox_ = new QComboBox(this);
  zoomBox_->setObjectName("zoom");
  // The item data is the factor handed to setZoom(): 150 is stored as 1.5. The two fitting entries
  // store their marker constants instead, which refresh() turns into a real factor.
  for (int z : {50, 75, 100, 125, 150, 200}) zoomBox_->addItem(QString("%1 %").arg(z), z / 100.0);
  zoomBox_->addItem("Ancho de página", kFitWidth);
  zoomBox_->addItem("Página completa", kWholePage);
  // Index 2 is 100 %, which agrees with the initial zoom_ of 1.0. The signal is not connected yet,
  // so nothing is rendered here.
  zoomBox_->setCurrentIndex(2);
  bar->addWidget(new QLabel("Zoom", this));
  bar->addWidget(zoomBox_);
  bar->addStretch();
  for (const auto& c : commands) {
    auto* b = new QPushButton(QString::fromStdString(c), this);
    b->setObjectName(QString::fromStdString("command:" + c));
    b->setAutoDefault(false);
    // A copy for the lambda: `c` refers into the caller's vector, which may be gone by the time of
    // the click.
    const std::string name = c;
    connect(b, &QPushButton::clicked, this, [this, name] {
      if (run_) {
        // The command runs over the open preview: cancelling it leaves the pages in view.
        run_(name);
        return;
      }
      // With no run_, the name is left for chosenCommand() and the dialog closes as accepted.
      command_ = QString::fromStdString(name);
      accept();
    });
    bar->addWidget(b);
  }
  auto* pdfButton = new QPushButton("Guardar PDF...", this);
  pdfButton->setObjectName("savePdf");
  auto* printButton = new QPushButton("Imprimir...", this);
  printButton->setObjectName("print");
  printButton->setToolTip("Imprimir (Ctrl+P)");
  auto* close = new QPushButton("Cerrar", this);
  close->setObjectName("closePreview");
  // Return on the page would press the first button: no button takes it by default.
  for (QPushButton* b : {pdfButton, printButton, close}) b->setAutoDefault(false);
  bar->addWidget(pdfButton);
  bar->addWidget(printButton);
  bar->addWidget(close);
  v->addLayout(bar);

  // The run's progress while the pages come; hidden once the report is whole.
  liveStrip_ = new QWidget(this);
  liveStrip_->setObjectName("liveStrip");
  auto* strip = new QHBoxLayout(liveStrip_);
  strip->setContentsMargins(0, 0, 0, 0);
  liveText_ = new QLabel(liveStrip_);
  liveText_->setObjectName("liveText");
  liveBar_ = new QProgressBar(liveStrip_);
  liveBar_->setRange(0, 100);
  auto* liveCancel = new QPushButton("Cancelar", liveStrip_);
  liveCancel->setObjectName("liveCancel");
  liveCancel->setAutoDefault(false);
  // Only raises a flag. The run goes on until the code that drives it reads cancelRequested() and
  // stops.
  connect(liveCancel, &QPushButton::clicked, this, [this] { cancelRequested_ = true; });
  strip->addWidget(liveText_, 1);
  strip->addWidget(liveBar_);
  strip->addWidget(liveCancel);
  liveStrip_->hide();
  v->addWidget(liveStrip_);

  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignHCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  // Created without a parent because setWidget() below takes ownership of it.
  image_ = new QLabel;
  image_->setObjectName("pageImage");
  scroll_->setWidget(image_);
  v->addWidget(scroll_);

  connect(first, &QToolButton::clicked, this, [this] { showPage(0); });
  connect(prev, &QToolButton::clicked, this, [this] { showPage(page_ - 1); });
  connect(next, &QToolButton::clicked, this, [this] { showPage(page_ + 1); });
  connect(last, &QToolButton::clicked, this, [this] { showPage(pageCount() - 1); });
  // The box is 1-based and showPage() 0-based, so typing 3 shows page index 2.
  connect(pageBox_, &QSpinBox::valueChanged, this, [this](int p) { showPage(p - 1); });
  connect(zoomBox_, &QComboBox::currentIndexChanged, this,
          [this](int i) { setZoom(zoomBox_->itemData(i).toDouble()); });
  connect(printButton, &QPushButton::clicked, this, &PreviewDialog::print);
  connect(pdfButton, &QPushButton::clicked, this, &PreviewDialog::savePdf);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  // The keys of a page viewer; they act wherever the focus is in the preview.
  auto key = [this](QKeySequence seq, std::function<void()> f) {
    auto* s = new QShortcut(seq, this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, std::move(f));
  };
  key(QKeySequence(Qt::Key_PageDown), [this] { showPage(page_ + 1); });
  key(QKeySequence(Qt::Key_PageUp), [this] { showPage(page_ - 1); });
  key(QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { showPage(0); });
  key(QKeySequence(Qt::CTRL | Qt::Key_End), [this] { showPage(pageCount() - 1); });
  key(QKeySequence(Qt::CTRL | Qt::Key_P), [this] { print(); });
  // help_ is read when the key is pressed, so setHelp() may be called after construction; without
  // it the key does nothing.
  key(QKeySequence(Qt::Key_F1), [this] {
    if (help_) help_();
  });
  key(QKeySequence(Qt::ALT | Qt::Key_F11), [this] {
    if (help_) help_();
  });
  // Has to follow the bar and image_: PreviewLines looks up the "print" button to place its own
  // beside it, and lays its frame over the page image.
  lines_ = new PreviewLines(this, doc_, image_, bar);
  refresh();
}

// The buttons are found by object name because "saveExcel" is made by PreviewLines, and only for a
// report with recorded lines; a missing one is skipped. The closing refresh() rewrites the page
// count with or without its "generando" mark.
void PreviewDialog::setLive(bool live) {
  live_ = live;
  liveStrip_->setVisible(live);
  // The report is not whole yet: what would print or save it waits for the end.
  for (const char* name : {"print", "savePdf", "saveExcel"})
    if (auto* b = findChild<QPushButton*>(name)) b->setEnabled(!live);
  refresh();
}

// The pixmap tells whether a page is already in view: until then refresh() has put a text in the
// label, which leaves it without one. Later calls touch only the count, so the page being read is
// not rendered again.
void PreviewDialog::pagesShown(std::size_t pages) {
  shown_ = pages;
  pageBox_->setRange(1, std::max(1, pageCount()));
  // The first page shows as soon as it is there; later ones only grow the count.
  if (image_->pixmap().isNull()) {
    refresh();
  } else {
    pageOf_->setText(live_ ? QString("de %1 (generando...)").arg(pageCount())
                           : QString("de %1").arg(pageCount()));
  }
}

void PreviewDialog::setProgress(int percent, const QString& text) {
  // Progress outside 0..100 is held to the ends of the bar. An empty text falls back to the
  // percent, so 40 reads "40 %".
  liveBar_->setValue(std::clamp(percent, 0, 100));
  liveText_->setText(text.isEmpty() ? QString("%1 %").arg(percent) : text);
}

int PreviewDialog::zoomIndex() const { return zoomBox_->currentIndex(); }

void PreviewDialog::setZoomIndex(int index) {
  // An index outside the list is ignored. A real change reaches setZoom() through the box's
  // signal, so the page is redrawn without a call here.
  if (index >= 0 && index < zoomBox_->count()) zoomBox_->setCurrentIndex(index);
}

void PreviewDialog::setPrintDefaults(const QString& printer, int copies) {
  printer_ = printer;
  // Zero or negative copies count as one. An empty printer name is kept and makes print() leave
  // the printer as QPrinter chose it.
  copies_ = std::max(1, copies);
}

QImage PreviewDialog::pageImage(int page, double dpi) {
  // The resolution is keyed in tenths of a dot so that it compares as an integer: 96 dpi gives
  // 960, 144 dpi gives 1440.
  auto key = std::make_pair(page, static_cast<int>(dpi * 10));
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  QTemporaryDir dir;
  QString path = dir.filePath("page.png");
  runtime::renderPng(doc_, page, path.toStdString(), dpi);
  // The image must be loaded before returning, since the temporary folder and its PNG are removed
  // with `dir`.
  QImage img(path);
  // The largest fixed zoom, 200 %, needs 192 dpi and is kept; finer renderings are large and are
  // made anew each time. Entries are not dropped when a page changes, so a page should be finished
  // before it is asked for.
  if (dpi <= 200) cache_[key] = img;
  return img;
}

void PreviewDialog::showPage(int page) {
  if (pageCount() == 0) return;
  // Callers may pass page_ - 1 or page_ + 1 unchecked: on the last of 10 pages, index 10 becomes 9
  // again and the next line returns without redrawing.
  page = std::clamp(page, 0, pageCount() - 1);
  if (page == page_ && !image_->pixmap().isNull()) return;
  page_ = page;
  refresh();
}

void PreviewDialog::setZoom(double zoom) {
  // Changes the scale only; the zoom box keeps its entry, so zoomIndex() follows the box and not
  // this value.
  zoom_ = zoom;
  refresh();
}

void PreviewDialog::refresh() {
  pageOf_->setText(live_ ? QString("de %1 (generando...)").arg(pageCount())
                         : QString("de %1").arg(pageCount()));
  {
    // Without the blocker, setting the box would emit valueChanged and enter showPage() again from
    // inside the redraw.
    QSignalBlocker b(pageBox_);
    pageBox_->setValue(page_ + 1);
  }
  if (pageCount() == 0) {
    image_->setText(live_ ? "Generando el informe..." : "El informe no tiene páginas");
    image_->adjustSize();
    return;
  }
  double z = zoom_;
  // Paper sizes are in thousandths of an inch: 8500 is 8.5 inches, or 816 dots at 96 per inch.
  // With 816 dots available the width fits at 1.0; if the height allows only 0.5, the whole page
  // uses 0.5 and is rendered at 48 dpi. The lower limits keep a tiny window from giving a zero or
  // negative scale.
  const double inchW = doc_.paperWidth / 1000.0, inchH = doc_.paperHeight / 1000.0;
  const int availW = scroll_->viewport()->width() - 24;
  const int availH = scroll_->viewport()->height() - 24;
  if (z == kFitWidth) {
    z = std::max(0.2, availW / (inchW * 96.0));
  } else if (z == kWholePage) {
    // The whole page in view: the smaller of the two fits.
    z = std::max(0.1, std::min(availW / (inchW * 96.0), availH / (inchH * 96.0)));
  }
  QImage img = pageImage(page_, 96.0 * z);
  image_->setPixmap(QPixmap::fromImage(img));
  // The scroll area does not resize its widget, so the label has to take the pixmap's size itself.
  // That resize is also what makes PreviewLines move its frame, and it must come after
  // setPixmap(), whose width PreviewLines measures.
  image_->adjustSize();
}

bool PreviewDialog::writePdf(const QString& path, int first, int last) {
  // Bounds outside the report are pulled in and `last` is never below `first`. With no pages both
  // become 0 and the document is passed on whole.
  first = std::clamp(first, 0, std::max(0, pageCount() - 1));
  last = std::clamp(last, first, std::max(0, pageCount() - 1));
  // The pages asked for; the whole report is written as it is.
  runtime::Document part;
  const runtime::Document* doc = &doc_;
  // Of 10 pages, 2..4 copies three pages into `part`, with the paper and title they need. `part`
  // is declared outside this block because `doc` may point to it until renderPdf() returns.
  if (first > 0 || last < pageCount() - 1) {
    part.paperWidth = doc_.paperWidth;
    part.paperHeight = doc_.paperHeight;
    part.landscape = doc_.landscape;
    part.title = doc_.title;
    for (int p = first; p <= last; ++p)
      part.pages.push_back(doc_.pages[static_cast<std::size_t>(p)]);
    doc = &part;
  }
  ProgressWindow progress(this);
  progress.update("Escribiendo " + QString::fromStdString(doc_.title), 0, {});
  progress.show();
  QApplication::processEvents();
  runtime::PdfOptions options;
  // Called as pages are written; returning false asks the renderer to stop. Handling events here
  // is what lets a click on "Cancelar" arrive while this method is still busy. Page 3 of 8 shows
  // as 37 percent.
  options.progress = [&](std::size_t done, std::size_t total) {
    progress.update("Escribiendo " + QString::fromStdString(doc_.title),
                    static_cast<int>(done * 100 / std::max<std::size_t>(1, total)),
                    QString("Escribiendo página %1 de %2").arg(done).arg(total));
    QApplication::processEvents();
    return !progress.cancelled();
  };
  return runtime::renderPdf(*doc, path.toStdString(), options);
}

bool PreviewDialog::printTo(QPrinter& printer, int first, int last) {
  // An output file name means the user chose to print to a file, so the pages are written there
  // and no printer is involved.
  if (!printer.outputFileName().isEmpty()) return writePdf(printer.outputFileName(), first, last);
  // The folder lives until this method returns, so the PDF is there for the whole printPdf() call.
  // No page range is passed on because the PDF holds just the pages wanted.
  QTemporaryDir dir;
  const QString pdf = dir.filePath("informe.pdf");
  if (!writePdf(pdf, first, last)) return false;
  // The pages go to the print service as the vector PDF, with the copies asked for.
  runtime::printPdf(printer.printerName().toStdString(), pdf.toStdString(), doc_.title,
                    printer.copyCount());
  return true;
}

QString PreviewDialog::proposedPdf() const {
  return QDir::current().filePath(fileNameOf(QString::fromStdString(doc_.title)) + ".pdf");
}

void PreviewDialog::print() {
  // The report does its own printing, so the preview closes and its caller finds the request in
  // printRequested().
  if (printByReport_) {
    printRequested_ = true;
    accept();
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QString::fromStdString(doc_.title));
  // The report's paper (letter) and orientation, the printer and copies of the device choice.
  printer.setPageSize(QPageSize(QPageSize::Letter));
  printer.setPageOrientation(doc_.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  if (!printer_.isEmpty()) printer.setPrinterName(printer_);
  printer.setCopyCount(copies_);
  QPrintDialog dlg(&printer, this);
  dlg.setObjectName("printDialog");
  dlg.setWindowTitle("Imprimir - " + QString::fromStdString(doc_.title));
  dlg.setMinMax(1, std::max(1, pageCount()));
  dlg.setOption(QAbstractPrintDialog::PrintPageRange);
  dlg.setOption(QAbstractPrintDialog::PrintCurrentPage);
  dlg.setOption(QAbstractPrintDialog::PrintToFile);
  if (dlg.exec() != QDialog::Accepted) return;
  // The whole report unless the dialog says otherwise. Its range counts from 1, so pages 2 to 5
  // become 1..4 here.
  int first = 0, last = pageCount() - 1;
  if (printer.printRange() == QPrinter::PageRange) {
    first = printer.fromPage() - 1;
    last = printer.toPage() - 1;
  } else if (printer.printRange() == QPrinter::CurrentPage) {
    first = last = page_;
  }
  // Errors from rendering or the print service are shown here, because an exception must not leave
  // a slot and pass through Qt's event loop.
  try {
    if (!printTo(printer, first, last))
      QMessageBox::information(this, "Imprimir", "Impresión cancelada: no se imprimió nada.");
  } catch (const std::exception& e) {
    QMessageBox::critical(this, "Imprimir", QString::fromStdString(e.what()));
  }
}

void PreviewDialog::savePdf() {
  const QString path =
      QFileDialog::getSaveFileName(this, "Guardar PDF", proposedPdf(), "Documento PDF (*.pdf)");
  // An empty path means the file dialog was cancelled. Cancelling later, in the progress window,
  // makes writePdf() return false and also ends without a message.
  if (path.isEmpty()) return;
  try {
    if (writePdf(path, 0, pageCount() - 1))
      QMessageBox::information(this, "Guardar PDF", "El informe se guardó en\n" + path);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, "Guardar PDF", QString::fromStdString(e.what()));
  }
}

}  // namespace kapor::desktop
