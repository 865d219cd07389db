#include "preview_dialog.hpp"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include "preview_lines.hpp"
#include "runtime/render.hpp"

namespace kapor::desktop {

PreviewDialog::PreviewDialog(const runtime::Document& doc,
                             const std::vector<std::string>& commands, QWidget* parent)
    : QDialog(parent), doc_(doc) {
  setObjectName("previewDialog");
  setWindowTitle("Vista Previa - " + QString::fromStdString(doc.title));
  resize(900, 760);
  auto* v = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto tool = [&](const QString& text, const char* name) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setObjectName(name);
    bar->addWidget(b);
    return b;
  };
  auto* first = tool("|<", "firstPage");
  auto* prev = tool("<", "previousPage");
  pageBox_ = new QSpinBox(this);
  pageBox_->setObjectName("pageNumber");
  pageBox_->setRange(1, std::max(1, pageCount()));
  pageOf_ = new QLabel(this);
  bar->addWidget(new QLabel("Pagina", this));
  bar->addWidget(pageBox_);
  bar->addWidget(pageOf_);
  auto* next = tool(">", "nextPage");
  auto* last = tool(">|", "lastPage");
  bar->addSpacing(16);
  zoomBox_ = new QComboBox(this);
  zoomBox_->setObjectName("zoom");
  for (int z : {50, 75, 100, 125, 150, 200}) zoomBox_->addItem(QString("%1 %").arg(z), z / 100.0);
  zoomBox_->addItem("Ancho de pagina", 0.0);
  zoomBox_->setCurrentIndex(2);
  bar->addWidget(new QLabel("Zoom", this));
  bar->addWidget(zoomBox_);
  bar->addStretch();
  for (const auto& c : commands) {
    auto* b = new QPushButton(QString::fromStdString(c), this);
    b->setObjectName(QString::fromStdString("command:" + c));
    QString name = QString::fromStdString(c);
    connect(b, &QPushButton::clicked, this, [this, name] {
      command_ = name;
      accept();
    });
    bar->addWidget(b);
  }
  auto* printButton = new QPushButton("Imprimir...", this);
  printButton->setObjectName("print");
  auto* close = new QPushButton("Cerrar", this);
  close->setObjectName("closePreview");
  bar->addWidget(printButton);
  bar->addWidget(close);
  v->addLayout(bar);

  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignHCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  image_ = new QLabel;
  image_->setObjectName("pageImage");
  scroll_->setWidget(image_);
  v->addWidget(scroll_);

  connect(first, &QToolButton::clicked, this, [this] { showPage(0); });
  connect(prev, &QToolButton::clicked, this, [this] { showPage(page_ - 1); });
  connect(next, &QToolButton::clicked, this, [this] { showPage(page_ + 1); });
  connect(last, &QToolButton::clicked, this, [this] { showPage(pageCount() - 1); });
  connect(pageBox_, &QSpinBox::valueChanged, this, [this](int p) { showPage(p - 1); });
  connect(zoomBox_, &QComboBox::currentIndexChanged, this,
          [this](int i) { setZoom(zoomBox_->itemData(i).toDouble()); });
  connect(printButton, &QPushButton::clicked, this, &PreviewDialog::print);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  lines_ = new PreviewLines(this, doc_, image_, bar);
  refresh();
}

QImage PreviewDialog::pageImage(int page, double dpi) {
  auto key = std::make_pair(page, static_cast<int>(dpi * 10));
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  QTemporaryDir dir;
  QString path = dir.filePath("page.png");
  runtime::renderPng(doc_, page, path.toStdString(), dpi);
  QImage img(path);
  if (dpi <= 200) cache_[key] = img;
  return img;
}

void PreviewDialog::showPage(int page) {
  if (pageCount() == 0) return;
  page = std::clamp(page, 0, pageCount() - 1);
  if (page == page_ && !image_->pixmap().isNull()) return;
  page_ = page;
  refresh();
}

void PreviewDialog::setZoom(double zoom) {
  zoom_ = zoom;
  refresh();
}

void PreviewDialog::refresh() {
  pageOf_->setText(QString("de %1").arg(pageCount()));
  {
    QSignalBlocker b(pageBox_);
    pageBox_->setValue(page_ + 1);
  }
  if (pageCount() == 0) {
    image_->setText("El informe no tiene paginas");
    image_->adjustSize();
    return;
  }
  double z = zoom_;
  if (z <= 0) {
    // Fit the width of the visible area.
    int avail = scroll_->viewport()->width() - 24;
    z = std::max(0.2, avail / (doc_.paperWidth / 1000.0 * 96.0));
  }
  QImage img = pageImage(page_, 96.0 * z);
  image_->setPixmap(QPixmap::fromImage(img));
  image_->adjustSize();
}

void PreviewDialog::printTo(QPrinter& printer, int first, int last) {
  printer.setPageOrientation(doc_.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  QPainter painter;
  if (!painter.begin(&printer)) throw std::runtime_error("the printer could not be opened");
  const double dpi = std::min(300, printer.resolution());
  for (int p = first; p <= last && p < pageCount(); ++p) {
    if (p > first) printer.newPage();
    QImage img = pageImage(p, dpi);
    QRect target = painter.viewport();
    QSize size = img.size().scaled(target.size(), Qt::KeepAspectRatio);
    painter.setViewport(target.x(), target.y(), size.width(), size.height());
    painter.setWindow(img.rect());
    painter.drawImage(0, 0, img);
    painter.setViewport(target);
    painter.setWindow(target);
  }
  painter.end();
}

void PreviewDialog::print() {
  if (printByReport_) {
    printRequested_ = true;
    accept();
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QString::fromStdString(doc_.title));
  QPrintDialog dlg(&printer, this);
  dlg.setMinMax(1, std::max(1, pageCount()));
  dlg.setOption(QAbstractPrintDialog::PrintPageRange);
  dlg.setOption(QAbstractPrintDialog::PrintCurrentPage);
  if (dlg.exec() != QDialog::Accepted) return;
  int first = 0, last = pageCount() - 1;
  if (printer.printRange() == QPrinter::PageRange) {
    first = printer.fromPage() - 1;
    last = printer.toPage() - 1;
  } else if (printer.printRange() == QPrinter::CurrentPage) {
    first = last = page_;
  }
  try {
    printTo(printer, first, last);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, "Imprimir", QString::fromStdString(e.what()));
  }
}

}  // namespace kapor::desktop
