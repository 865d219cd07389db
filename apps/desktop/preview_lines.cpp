/*
 * Lets the user pick a footer line on the previewed page and open the movements behind it, and
 * exports the report's recorded lines to Excel. Mouse events on the page image and the Alt+arrow
 * keys both end in choose(), which keeps the chosen line, its frame and the Enter keys in step.
 * footers() holds the lines that can be opened on the current page and drops the choice when the
 * page changes. Line positions are in thousandths of an inch and are converted through the width
 * of the pixmap in view, so they follow the zoom.
 */
#include "preview_lines.hpp"

#include <QBoxLayout>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>

#include "drill_down_dialog.hpp"
#include "output/line_writers.hpp"
#include "preview_dialog.hpp"

namespace kapor::desktop {

// Being a child of the preview, this object is destroyed with it. Whether the Excel button exists
// is settled here, once, by whether the document has recorded lines.
PreviewLines::PreviewLines(PreviewDialog* preview, const runtime::Document& doc, QLabel* image,
                           QBoxLayout* bar)
    : QObject(preview), preview_(preview), doc_(doc), image_(image) {
  setObjectName("previewLines");
  if (doc_.lines.recorded()) {
    auto* save = new QPushButton("Guardar como Excel", preview);
    save->setObjectName("saveExcel");
    // Beside the report's own commands, before printing.
    const int at = bar->indexOf(preview->findChild<QPushButton*>("print"));
    // `at` is negative when the bar has no print button; the new one then goes to the end.
    bar->insertWidget(at < 0 ? bar->count() : at, save);
    connect(save, &QPushButton::clicked, this, &PreviewLines::saveExcelAsked);
  }
  // The chosen footer, framed on the page.
  frame_ = new QFrame(image_);
  frame_->setObjectName("chosenLine");
  frame_->setFrameShape(QFrame::Box);
  frame_->setStyleSheet("QFrame { border: 2px solid #1f6fd1; background: rgba(31,111,209,30); }");
  // The frame lies over the line under the pointer; if it took the mouse, the moves and clicks
  // would no longer reach image_ and its filter.
  frame_->setAttribute(Qt::WA_TransparentForMouseEvents);
  frame_->hide();
  // Without tracking, a label gets move events only while a button is held down.
  image_->setMouseTracking(true);
  image_->installEventFilter(this);
  // Shortcuts are stored in the order they are made. choose() switches keys_[0] and keys_[1], so
  // the two Enter keys must be registered before the others.
  auto key = [&](QKeySequence k, auto f) {
    auto* s = new QShortcut(k, preview);
    connect(s, &QShortcut::activated, this, f);
    keys_.push_back(s);
    return s;
  };
  // Enter opens the chosen footer; only while one is chosen, so that Enter keeps its use in
  // the page and zoom boxes otherwise.
  for (auto k : {Qt::Key_Return, Qt::Key_Enter})
    key(QKeySequence(k), [this] {
      if (chosen_) drillDown(*chosen_);
    })->setEnabled(false);
  key(QKeySequence(Qt::ALT | Qt::Key_Down), [this] { step(1); });
  key(QKeySequence(Qt::ALT | Qt::Key_Up), [this] { step(-1); });
}

// Screen dots per thousandth of an inch: a pixmap 816 dots wide for paper of 8500 gives 0.096. The
// result is 0 while no page is shown, which footerAt() checks before dividing.
double PreviewLines::dotsPerThousandth() const {
  const int w = image_->pixmap().width();
  return w > 0 && doc_.paperWidth > 0 ? static_cast<double>(w) / doc_.paperWidth : 0;
}

const std::vector<runtime::Line>& PreviewLines::footers() {
  const int page = preview_->currentPage();
  // The list is rebuilt only when the page changes; mouse moves within a page reuse it.
  if (page != page_) {
    page_ = page;
    footers_.clear();
    if (doc_.drillDown)
      for (runtime::Line& l : doc_.lines.onPage(page))
        if (doc_.drillDown->offers(l)) footers_.push_back(std::move(l));
    // The old choice belongs to the page just left, so its frame and the Enter keys go with it.
    choose(std::nullopt);
  }
  return footers_;
}

QRect PreviewLines::lineRect(const runtime::Line& line) const {
  const double k = dotsPerThousandth();
  // Spans the full page width. At 0.096, a line at 2000 with height 167 starts at dot 192 and is
  // 16 high; a very thin one still gets one dot.
  return QRect(0, static_cast<int>(line.y * k), image_->pixmap().width(),
               std::max(1, static_cast<int>(line.height * k)));
}

std::optional<runtime::Line> PreviewLines::footerAt(QPoint p) {
  const double k = dotsPerThousandth();
  if (k <= 0) return std::nullopt;
  // Only the height counts, so pointing anywhere across the line finds it. Dot 200 at 0.096 is
  // about 2083, inside a line from 2000 to 2167. The lower edge is excluded, so of two touching
  // lines just one matches.
  const double y = p.y() / k;
  for (const runtime::Line& l : footers())
    if (y >= l.y && y < l.y + l.height) return l;
  return std::nullopt;
}

// Takes the line by value, so callers may pass chosen_ itself or an element of footers_.
void PreviewLines::choose(std::optional<runtime::Line> line) {
  chosen_ = std::move(line);
  for (QShortcut* s : {keys_[0], keys_[1]}) s->setEnabled(chosen_.has_value());
  if (!chosen_) {
    frame_->hide();
    image_->unsetCursor();
    return;
  }
  frame_->setGeometry(lineRect(*chosen_));
  frame_->show();
  frame_->raise();
  image_->setCursor(Qt::PointingHandCursor);
  image_->setToolTip("Clic o Enter: los movimientos de " + lineText(*chosen_));
}

void PreviewLines::step(int by) {
  // Must come before chosen_ is read: after a page change this call clears the old choice.
  const auto& f = footers();
  if (f.empty()) return;
  int at = -1;
  for (std::size_t i = 0; chosen_ && i < f.size(); ++i)
    if (f[i].row == chosen_->row) at = static_cast<int>(i);
  // With nothing chosen, Alt+Down starts at the first footer and Alt+Up at the last. Otherwise the
  // step stops at the ends: from index 2 of three, one more stays at 2.
  at = at < 0 ? (by > 0 ? 0 : static_cast<int>(f.size()) - 1)
              : std::clamp(at + by, 0, static_cast<int>(f.size()) - 1);
  choose(f[static_cast<std::size_t>(at)]);
}

bool PreviewLines::eventFilter(QObject* watched, QEvent* event) {
  if (watched != image_) return false;
  switch (event->type()) {
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(event);
      auto line = footerAt(m->position().toPoint());
      // Leaving a footer clears the choice, including one made with the keys; with no line before
      // or after there is nothing to update.
      if (line || chosen_) choose(line);
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(event);
      if (m->button() != Qt::LeftButton) break;
      if (auto line = footerAt(m->position().toPoint())) {
        choose(line);
        drillDown(*line);
        // The click is used up here; other events return false and go on to the label.
        return true;
      }
      break;
    }
    case QEvent::Resize:  // a new zoom: the frame follows its line
      // The preview sets the new pixmap before resizing the label, so the frame is measured at the
      // new scale. A choice from another page is left for footers() to drop.
      if (chosen_ && page_ == preview_->currentPage()) choose(chosen_);
      break;
    default:
      break;
  }
  return false;
}

void PreviewLines::drillDown(const runtime::Line& footer) {
  // Checked again here so that a line with nothing to open does not bring up an empty dialog.
  if (!doc_.drillDown || !doc_.drillDown->offers(footer)) return;
  try {
    DrillDownDialog dlg(*doc_.drillDown, doc_.lines, footer, preview_);
    dlg.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(
        preview_, "Movimientos",
        "No se pudieron leer los movimientos: " + QString::fromStdString(e.what()));
  }
}

// Shows no message itself: an empty result means the file was written, otherwise it is the error
// text for saveExcelAsked() to display.
QString PreviewLines::saveExcelTo(const QString& path) {
  try {
    runtime::writeLinesXlsx(doc_.lines, path.toStdString());
  } catch (const std::exception& e) {
    return QString::fromStdString(e.what());
  }
  return {};
}

void PreviewLines::saveExcelAsked() {
  QString name = QString::fromStdString(doc_.title).replace(':', '_');
  QString path = QFileDialog::getSaveFileName(preview_, "Guardar como Excel", name + ".xlsx",
                                              "Libro de Excel (*.xlsx)");
  if (path.isEmpty()) return;
  // "informe" becomes "informe.xlsx", while "informe.XLSX" is kept as typed.
  if (!path.endsWith(".xlsx", Qt::CaseInsensitive)) path += ".xlsx";
  const QString error = saveExcelTo(path);
  if (error.isEmpty())
    QMessageBox::information(preview_, "Guardar como Excel", "El informe se guardo en " + path);
  else
    QMessageBox::critical(preview_, "Guardar como Excel", "No se pudo guardar: " + error);
}

}  // namespace kapor::desktop
