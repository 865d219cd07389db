/*
 * Shows the desktop's dialogs and follows a run in progress: messages, progress, preview, lookups,
 * device and export choices, help and security editing. Dialogs block in exec() and hand back
 * plain values, while the progress window stays open and leaves flags that the run polls through
 * cancelRequested() and helpRequested(). pageFinished() feeds a live preview; closeLive() keeps
 * its place so that preview() can reopen the finished document there. exportWindow() leaves a
 * pending export behind, and whichever comes first, the next message() or the zero timer, takes it
 * and tells the user how it ended.
 */
#include "qt_ui.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include "base/text.hpp"
#include "form_dialog.hpp"
#include "output/export.hpp"
#include "output/export_writers.hpp"
#include "preview_dialog.hpp"

namespace kapor::desktop {

namespace {
// Text outside this layer is UTF-8 in std::string and becomes QString only here; these two helpers
// do the crossing in both directions.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

// In a lookup, typing goes to the search box while the arrow and page keys move in the list,
// so the user narrows and chooses without leaving the keyboard.
class ListKeys : public QObject {
 public:
  ListKeys(QAbstractItemView* view, QObject* parent) : QObject(parent), view_(view) {}

 protected:
  // Installed on the search box. A forwarded key returns true so the line edit does not act on it
  // as well; every other key falls through and is typed or handled as usual.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      switch (static_cast<QKeyEvent*>(e)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
          QCoreApplication::sendEvent(view_, e);
          return true;
        default:
          break;
      }
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  QAbstractItemView* view_;
};
}  // namespace

// The button and shortcuts do no work themselves: they set cancelled_ or help_, and the run
// notices when it next asks. That needs the run to let events through regularly, or the clicks
// stay queued. The window is application modal, so the rest of the program cannot be used while
// the run is going.
ProgressWindow::ProgressWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("progressWindow");
  setWindowModality(Qt::ApplicationModal);
  auto* v = new QVBoxLayout(this);
  text_ = new QLabel(this);
  text_->setMinimumWidth(320);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  auto* cancel = new QPushButton("Cancelar", this);
  cancel->setObjectName("progressCancel");
  connect(cancel, &QPushButton::clicked, this, [this] { cancelled_ = true; });
  for (const QKeySequence& k : {QKeySequence(Qt::ALT | Qt::Key_F11), QKeySequence(Qt::Key_F1)}) {
    auto* help = new QShortcut(k, this);
    connect(help, &QShortcut::activated, this, [this] { help_ = true; });
  }
  v->addWidget(text_);
  v->addWidget(bar_);
  v->addWidget(cancel, 0, Qt::AlignRight);
}

// The bar is held within 0 to 100. An empty text is replaced by the percentage, so 42 with no text
// shows "42 %".
void ProgressWindow::update(const QString& title, int percent, const QString& text) {
  setWindowTitle(title);
  bar_->setValue(std::clamp(percent, 0, 100));
  text_->setText(text.isEmpty() ? QString("%1 %").arg(percent) : text);
}

// Shows a message and waits for the answer. `buttons` is a bit mask of Button values; an empty
// mask still gets an Ok button, so the box can be answered. A pending export is settled first,
// which may put another box before this one or rewrite this one's text and caption.
Button QtUi::message(const std::string& text, const std::string& caption, Icon icon, int buttons) {
  QString shownText = q(text), shownCaption = q(caption);
  if (pendingExport_) {
    // The first message after the export window is the export's failure, unless the file was
    // written, in which case the user hears of it before the unrelated message.
    PendingExport e = *pendingExport_;
    // Cleared before any box opens, because exec() runs an event loop in which the export's zero
    // timer can fire. With the value still set, reportPendingExport() would tell the same export a
    // second time; the copy `e` is what gets used from here on.
    pendingExport_.reset();
    if (exportWritten(e)) {
      tellExport(e, true);
    } else {
      shownText = "No se pudo exportar el informe a " + QString::fromStdString(e.file.string()) +
                  ":\n" + shownText;
      shownCaption = "Exportación";
    }
  }
  // A message that points at a character with a caret on the line under it is shown in a
  // fixed-width font without wrapping (a long expression scrolls), so the caret stands under
  // that character.
  if (shownText.contains(QRegularExpression("\\n *\\^(\\n|$)")))
    return fixedWidthMessage(shownText, shownCaption, icon);
  QMessageBox box(parent_);
  box.setObjectName("messageBox");
  box.setWindowTitle(shownCaption);
  box.setText(shownText);
  switch (icon) {
    case Icon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case Icon::Exclamation:
      box.setIcon(QMessageBox::Warning);
      break;
    case Icon::Question:
      box.setIcon(QMessageBox::Question);
      break;
    case Icon::Hand:
      box.setIcon(QMessageBox::Critical);
      break;
    case Icon::None:
      break;
  }
  const std::pair<Button, QMessageBox::StandardButton> map[] = {
      {Button::Ok, QMessageBox::Ok},        {Button::Yes, QMessageBox::Yes},
      {Button::No, QMessageBox::No},        {Button::Cancel, QMessageBox::Cancel},
      {Button::Abort, QMessageBox::Abort},  {Button::Retry, QMessageBox::Retry},
      {Button::Ignore, QMessageBox::Ignore}};
  QMessageBox::StandardButtons mask;
  // Each bit of `buttons` is translated on its own: Yes and No together give a box with those two.
  // The same table turns the box's result back into a Button below, so a new Button value needs an
  // entry here and one in the table of texts.
  for (auto [b, sb] : map)
    if (buttons & static_cast<int>(b)) mask |= sb;
  box.setStandardButtons(mask ? mask : QMessageBox::Ok);
  // The window's language, whatever translations the machine has.
  const std::pair<QMessageBox::StandardButton, const char*> texts[] = {
      {QMessageBox::Ok, "Aceptar"},    {QMessageBox::Yes, "Sí"},
      {QMessageBox::No, "No"},         {QMessageBox::Cancel, "Cancelar"},
      {QMessageBox::Abort, "Abortar"}, {QMessageBox::Retry, "Reintentar"},
      {QMessageBox::Ignore, "Ignorar"}};
  for (auto [sb, text] : texts)
    if (QAbstractButton* b = box.button(sb)) b->setText(text);
  int r = box.exec();
  for (auto [b, sb] : map)
    if (r == sb) return b;
  // Closed without a button: the most cautious answer offered.
  if (buttons & static_cast<int>(Button::Cancel)) return Button::Cancel;
  if (buttons & static_cast<int>(Button::No)) return Button::No;
  return Button::Ok;
}

// Used by message() for texts with a caret line. It offers only "Aceptar" and returns Ok however
// the dialog is closed, and any icon other than Hand appears as a warning sign.
Button QtUi::fixedWidthMessage(const QString& text, const QString& caption, Icon icon) {
  QDialog dlg(parent_);
  dlg.setObjectName("expressionMessage");
  dlg.setWindowTitle(caption);
  auto* v = new QVBoxLayout(&dlg);
  auto* row = new QHBoxLayout;
  auto* sign = new QLabel(&dlg);
  const QStyle::StandardPixmap pixmap =
      icon == Icon::Hand ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning;
  sign->setPixmap(dlg.style()->standardIcon(pixmap).pixmap(32, 32));
  sign->setAlignment(Qt::AlignTop);
  auto* body = new QPlainTextEdit(text, &dlg);
  body->setObjectName("messageText");
  body->setReadOnly(true);
  body->setLineWrapMode(QPlainTextEdit::NoWrap);
  body->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  const QFontMetrics fm(body->font());
  // Without wrapping, the width must come from the longest line. 40 pixels are added for margins
  // and the total stops at 900: a line of 300 pixels gives 340, one of 2000 gives 900 and scrolls
  // sideways.
  int widest = 0;
  const QStringList lines = text.split('\n');
  for (const QString& l : lines) widest = std::max(widest, fm.horizontalAdvance(l));
  body->setMinimumWidth(std::min(widest + 40, 900));
  // As tall as its lines, up to ten; more scroll.
  body->setFixedHeight(fm.lineSpacing() * static_cast<int>(std::min<qsizetype>(lines.size(), 10)) +
                       2 * body->frameWidth() + 12);
  row->addWidget(sign);
  row->addWidget(body, 1);
  v->addLayout(row);
  auto* buttons = new QDialogButtonBox(&dlg);
  buttons->addButton("Aceptar", QDialogButtonBox::AcceptRole)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  v->addWidget(buttons);
  dlg.exec();
  return Button::Ok;
}

// True means the user chose "Terminar"; any other outcome returns false and lets the program go
// on. The text can be selected with the mouse so that it can be copied.
bool QtUi::stop(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, "Error", q(text), QMessageBox::NoButton, parent_);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPushButton* end = box.addButton("Terminar", QMessageBox::DestructiveRole);
  box.addButton("Continuar", QMessageBox::AcceptRole);
  box.exec();
  return box.clickedButton() == end;
}

// Reuses the window if one is already open, changing its title and going back to 0. Events are
// processed at once so the window is painted before the run's work occupies the thread.
void QtUi::progressOpen(const std::string& title) {
  if (!progress_) progress_ = new ProgressWindow(parent_);
  progressTitle_ = q(title);
  progress_->update(progressTitle_, 0, {});
  progress_->show();
  QApplication::processEvents();
}

// Does nothing unless progressOpen() came first. The same figures go to the live preview when
// there is one, and processing events here is what keeps both windows painted and their buttons
// working during the run.
void QtUi::progress(int percent, const std::string& text) {
  if (!progress_) return;
  progress_->update(progressTitle_, percent, q(text));
  if (live_) live_->setProgress(percent, q(text));
  QApplication::processEvents();
}

// Events are processed before the flags are read, so a click still waiting in the queue counts in
// this very call. Either window can cancel: the progress window or the live preview.
bool QtUi::cancelRequested() {
  QApplication::processEvents();
  return (progress_ && progress_->cancelled()) || (live_ && live_->cancelRequested());
}

bool QtUi::helpRequested() { return progress_ && progress_->takeHelp(); }

void QtUi::processEvents() { QApplication::processEvents(); }

void QtUi::progressClose() {
  // The run's reading is over: its preview goes with the progress window it belongs to.
  closeLive();
  if (progress_) {
    // deleteLater() leaves the deletion to the event loop, so a handler of this window that is
    // still running does not lose its object. The pointer is cleared now, so calls to progress()
    // in the meantime do nothing and a new progressOpen() builds a fresh window.
    progress_->close();
    progress_->deleteLater();
    progress_ = nullptr;
  }
}

// Called by the run as each page is completed. Page 0 starts a new live preview and drops the one
// before; later pages only raise the number of pages it may show. The preview reads `doc` itself,
// so the document must outlive it, up to closeLive().
void QtUi::pageFinished(const runtime::Document& doc, std::size_t page) {
  if (page == 0) {
    closeLive();
    // This has to follow closeLive(), which stores the place of the window it closes. Here that
    // place belongs to an earlier run and must not be applied to the report now starting.
    liveView_.reset();
    liveDoc_ = &doc;
    livePages_ = 0;
    // The progress window is application modal and blocks windows that do not descend from it.
    // Owned by it, the live preview stays usable during the run.
    QWidget* owner = progress_ ? static_cast<QWidget*>(progress_) : parent_;
    live_ = new PreviewDialog(doc, {}, owner);
    live_->setWindowFlag(Qt::Window);
    live_->setWindowTitle("Vista Previa - " + progressTitle_);
    live_->pagesShown(0);
    live_->setLive(true);
    live_->show();
  }
  // A run followed from its start only.
  if (!live_ || liveDoc_ != &doc || page != livePages_) return;
  // livePages_ is both the count of finished pages and the number of the next one expected. After
  // pages 0, 1 and 2 it is 3, so page 3 is accepted, while a repeated 2 or a jump to 5 is ignored.
  livePages_ = page + 1;
  live_->pagesShown(livePages_);
  // The first page is painted now; later ones whenever the run lets events through.
  if (page == 0) QApplication::processEvents();
}

PreviewDialog* QtUi::livePreview() const { return live_; }

// Ends the live preview, if there is one, and resets the tracking of its document. With no live
// window, liveView_ keeps what it had, so calling this twice does not lose the stored place.
void QtUi::closeLive() {
  if (live_) {
    // Page, zoom and geometry are read from the window, so this must come before the delete. The
    // page count is stored with them so that preview() can tell whether the report is still the
    // same length.
    liveView_ = LiveView{livePages_, live_->currentPage(), live_->zoomIndex(), live_->geometry()};
    delete live_.data();
  }
  liveDoc_ = nullptr;
  livePages_ = 0;
}

// Shows a finished report modally and returns what the user asked for: printing, a command, or
// neither. Without a document it returns an empty result at once. Any live preview is closed
// first, which also stores the place picked up below.
PreviewResult QtUi::preview(const PreviewRequest& request) {
  if (!request.document) return {};
  closeLive();
  // The report seen while it ran: the whole one opens where the user left it.
  std::optional<LiveView> left = std::exchange(liveView_, std::nullopt);
  // The place is used only if the live preview had shown as many pages as the document now has.
  // With 12 shown and 12 in the document it is restored; with 12 shown and 15 in the document the
  // preview opens with its defaults.
  if (left && left->pages != request.document->pages.size()) left.reset();
  // A command runs over the open preview; what goes wrong in it is told, and the preview stays.
  std::function<void(const std::string&)> run;
  if (request.run)
    run = [this, &request](const std::string& command) {
      // Commands run from inside the dialog's event loop, and Qt does not support exceptions
      // passing through it, so they are caught here. If an export window has just left a pending
      // export that was not written, message() presents this text as that export's failure.
      try {
        request.run(command);
      } catch (const std::exception& e) {
        message(e.what(), command == "Exportacion" ? "Exportación" : command, Icon::Hand,
                static_cast<int>(Button::Ok));
      }
    };
  PreviewDialog dlg(*request.document, request.commands, parent_, run);
  // "Disco" prints into the report's print file; other destinations print from the preview.
  dlg.setPrintByReport(clip(destination_) == "Disco");
  dlg.setPrintDefaults(q(request.printer), request.copies);
  if (!request.help.empty()) dlg.setHelp([this, doc = request.help] { showHelp(doc); });
  if (left) {
    dlg.setGeometry(left->geometry);
    dlg.setZoomIndex(left->zoom);
    dlg.showPage(left->page);
  }
  dlg.exec();
  PreviewResult r;
  r.print = dlg.printRequested();
  r.command = s(dlg.chosenCommand());
  return r;
}

// Returns the chosen row as an index into list.rows, or nothing when the dialog is cancelled, no
// row is current, or the list is only for viewing.
std::optional<int> QtUi::lookup(const LookupList& list) {
  QDialog dlg(parent_);
  dlg.setObjectName("lookupDialog");
  dlg.setWindowTitle(q(list.title));
  auto* v = new QVBoxLayout(&dlg);
  auto* search = new QLineEdit(&dlg);
  search->setObjectName("lookupSearch");
  search->setPlaceholderText("Buscar...");
  search->setClearButtonEnabled(true);
  auto* model = new QStandardItemModel(static_cast<int>(list.rows.size()),
                                       static_cast<int>(list.columns.size()), &dlg);
  for (int c = 0; c < static_cast<int>(list.columns.size()); ++c)
    model->setHeaderData(c, Qt::Horizontal, q(list.columns[static_cast<std::size_t>(c)]));
  for (int r = 0; r < static_cast<int>(list.rows.size()); ++r) {
    const auto& row = list.rows[static_cast<std::size_t>(r)];
    for (int c = 0; c < static_cast<int>(row.size()); ++c) {
      auto* item = new QStandardItem(q(row[static_cast<std::size_t>(c)]));
      // Each cell carries its row number in the original list. Filtering changes the positions in
      // the view: if only row 7 matches, it is shown at position 0 but still yields 7, which is
      // what the function returns.
      item->setData(r, Qt::UserRole);
      item->setEditable(false);
      model->setItem(r, c, item);
    }
  }
  auto* proxy = new QSortFilterProxyModel(&dlg);
  proxy->setSourceModel(model);
  // Column -1 makes the filter look in all columns, so a row stays if any of its cells contains
  // the typed text.
  proxy->setFilterKeyColumn(-1);
  proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
  auto* view = new QTableView(&dlg);
  view->setObjectName("lookupView");
  view->setModel(proxy);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->horizontalHeader()->setStretchLastSection(true);
  view->verticalHeader()->hide();
  auto* buttons = new QDialogButtonBox(&dlg);
  QPushButton* choose = buttons->addButton("Seleccionar", QDialogButtonBox::AcceptRole);
  choose->setObjectName("lookupSelect");
  choose->setEnabled(list.selectable);
  buttons->addButton("Cerrar", QDialogButtonBox::RejectRole);
  v->addWidget(search);
  v->addWidget(view);
  v->addWidget(buttons);
  QObject::connect(search, &QLineEdit::textChanged, proxy, [proxy, view](const QString& t) {
    proxy->setFilterFixedString(t);
    // The row under the cursor may be filtered out: the first match is then the choice.
    if (!view->currentIndex().isValid() && proxy->rowCount() > 0) view->selectRow(0);
  });
  search->installEventFilter(new ListKeys(view, &dlg));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  if (list.selectable) QObject::connect(view, &QTableView::doubleClicked, &dlg, &QDialog::accept);
  if (!list.rows.empty()) {
    // list.initial counts rows of the source list, while the view works with the proxy's rows, so
    // the index is mapped before it is selected and scrolled to.
    QModelIndex start = proxy->mapFromSource(model->index(list.initial, 0));
    view->selectRow(start.row());
    view->scrollTo(start, QAbstractItemView::PositionAtCenter);
  }
  // As wide as the columns need, within reach; measured on the texts, since the view sizes its
  // columns on the few rows it has laid out.
  QFont bold = view->horizontalHeader()->font();
  bold.setBold(true);
  const QFontMetrics cell(view->font()), head(bold);
  int width = view->verticalScrollBar()->sizeHint().width() + 2 * view->frameWidth() + 24;
  // Each column takes the wider of its bold heading and its cells, plus 18 pixels of padding: a
  // widest text of 100 gives a column of 118. Only the first 500 rows are measured, which bounds
  // the time spent on long lists. The sum sets the dialog's width, kept between 480 and 1100.
  for (std::size_t c = 0; c < list.columns.size(); ++c) {
    int w = head.horizontalAdvance(q(list.columns[c]));
    for (std::size_t r = 0; r < list.rows.size() && r < 500; ++r)
      if (c < list.rows[r].size()) w = std::max(w, cell.horizontalAdvance(q(list.rows[r][c])));
    view->setColumnWidth(static_cast<int>(c), w + 18);
    width += w + 18;
  }
  dlg.resize(std::clamp(width + 22, 480, 1100), 420);
  search->setFocus();
  if (dlg.exec() != QDialog::Accepted || !list.selectable) return std::nullopt;
  QModelIndex cur = view->currentIndex();
  if (!cur.isValid()) return std::nullopt;
  return proxy->data(cur.siblingAtColumn(0), Qt::UserRole).toInt();
}

// Edits the output settings in place. `choice` is written only after the dialog is accepted, so
// cancelling returns false and leaves it untouched. The accepted destination is also remembered in
// destination_, which preview() reads to decide how its print button works.
bool QtUi::deviceDialog(DeviceChoice& choice) {
  QDialog dlg(parent_);
  dlg.setObjectName("deviceDialog");
  dlg.setWindowTitle("Dispositivo de Salida");
  auto* form = new QFormLayout(&dlg);
  auto* dest = new QComboBox(&dlg);
  dest->setObjectName("destination");
  dest->addItems({"Pantalla", "Impresora", "Disco", "Archivo", "MetaFile", "Email"});
  // This combo box is not editable, so a destination that is not in the list changes nothing and
  // "Pantalla" stays selected. The printer box is editable and takes a name that is not installed
  // here.
  if (!choice.destination.empty()) dest->setCurrentText(q(choice.destination));
  auto* printer = new QComboBox(&dlg);
  printer->setObjectName("printer");
  printer->setEditable(true);
  printer->addItems(QPrinterInfo::availablePrinterNames());
  printer->setCurrentText(choice.printer.empty() ? QPrinterInfo::defaultPrinterName()
                                                 : q(choice.printer));
  auto* copies = new QSpinBox(&dlg);
  copies->setObjectName("copies");
  copies->setRange(1, 99);
  copies->setValue(std::max(1, choice.copies));
  auto* fileRow = new QHBoxLayout;
  // The base of the files is the report's own: the last report's name is never taken silently
  // for another report; its folder is kept.
  QString base = q(choice.fileBase);
  // When the base was last accepted for another report, its folder is kept and the name is rebuilt
  // from this report's, with spaces and characters that file names may not hold turned into "_".
  // For example "/tmp/ventas" and the report "stock:mes" give "/tmp/stock_mes".
  if (!base.isEmpty() && !choice.report.empty() && lastBaseReport_ != choice.report) {
    const QString folder = QFileInfo(base).path();
    QString name = q(choice.report);
    for (QChar& c : name)
      if (QStringLiteral(":/\\*?\"<>| ").contains(c)) c = '_';
    base = QDir(folder).filePath(name);
  }
  auto* file = new QLineEdit(base, &dlg);
  file->setObjectName("fileBase");
  file->setToolTip(
      "Base del nombre de los archivos de \"Archivo\", \"MetaFile\" y \"Email\" "
      "(ZUL:TMPFILE); \"Disco\" imprime en este archivo");
  auto* browse = new QPushButton("...", &dlg);
  browse->setFixedWidth(browse->fontMetrics().horizontalAdvance("....") + 16);
  fileRow->addWidget(file);
  fileRow->addWidget(browse);
  QObject::connect(browse, &QPushButton::clicked, &dlg, [&] {
    QString f = QFileDialog::getSaveFileName(&dlg, "Archivo de salida", file->text());
    if (!f.isEmpty()) file->setText(f);
  });
  auto* landscape = new QCheckBox("Horizontal", &dlg);
  landscape->setChecked(choice.landscape);
  auto* useFont = new QCheckBox("Usar esta fuente en todo el informe", &dlg);
  useFont->setChecked(choice.useFont);
  auto* face = new QFontComboBox(&dlg);
  if (!choice.typeface.empty()) face->setCurrentFont(QFont(q(choice.typeface)));
  auto* size = new QSpinBox(&dlg);
  size->setRange(4, 72);
  size->setValue(choice.fontSize > 0 ? choice.fontSize : 10);
  auto* buttons = new QDialogButtonBox(&dlg);
  buttons->addButton("Aceptar", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton("Cancelar", QDialogButtonBox::RejectRole);
  form->addRow("Destino :", dest);
  form->addRow("Impresora :", printer);
  form->addRow("Copias :", copies);
  form->addRow("Archivo :", fileRow);
  form->addRow("", landscape);
  form->addRow("", useFont);
  form->addRow("Fuente :", face);
  form->addRow("Tamaño :", size);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::disconnect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  // The dialog closes only through the accept() at the end. Each failed check warns, puts the
  // focus on the field at fault and returns, so what the user entered is kept for correction.
  // "Pantalla" and "Impresora" pass without a file name.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    // A printer name the session cannot hold whole is refused, never cut to another printer.
    if (printer->currentText().size() > 30) {
      QMessageBox::warning(&dlg, "Dispositivo de Salida",
                           "El nombre de la impresora admite hasta 30 caracteres.");
      printer->setFocus();
      return;
    }
    const QString d = dest->currentText();
    if (file->text().trimmed().isEmpty() &&
        (d == "Disco" || d == "Archivo" || d == "MetaFile" || d == "Email")) {
      QMessageBox::warning(&dlg, "Dispositivo de Salida",
                           "El destino \"" + d + "\" necesita el nombre del archivo.");
      file->setFocus();
      return;
    }
    dlg.accept();
  });
  if (dlg.exec() != QDialog::Accepted) return false;
  choice.destination = s(dest->currentText());
  destination_ = choice.destination;
  // Remembered only on acceptance: the next time the dialog opens for this same report, the base
  // name it is given is proposed unchanged.
  lastBaseReport_ = choice.report;
  choice.printer = s(printer->currentText());
  choice.copies = copies->value();
  choice.fileBase = s(file->text());
  choice.landscape = landscape->isChecked();
  choice.useFont = useFont->isChecked();
  choice.typeface = s(face->currentFont().family());
  choice.fontSize = size->value();
  return true;
}

void QtUi::setClipboard(const std::string& text) { QApplication::clipboard()->setText(q(text)); }

void installSpanish(QApplication& app) {
  // Qt's own dialogs (file, print) and context menus speak the window's language too.
  auto* qt = new QTranslator(&app);
  // Installing a translator does not hand over its ownership; the application object is its parent
  // and keeps it alive. If the Spanish catalogue is not found, Qt's own texts stay as they were.
  if (qt->load(QLocale(QLocale::Spanish), "qtbase", "_",
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(qt);
  else
    delete qt;
}

// Returns the path of the help page for a document, or an empty string if no folder has it.
// Folders are tried in order and the first match wins, so a page in KAPOR_HELP_DIR takes the place
// of an installed one with the same name.
QString helpFile(const QString& document) {
  QStringList dirs;
  if (qEnvironmentVariableIsSet("KAPOR_HELP_DIR")) dirs << qEnvironmentVariable("KAPOR_HELP_DIR");
  const QString app = QApplication::applicationDirPath();
  // Installed (bin/../share), in the build tree (apps/desktop/../../share), then where the
  // installation put them.
  dirs << app + "/../share/kapor/help" << app + "/../../share/kapor/help" << KAPOR_HELP_INSTALLED;
  for (const QString& d : dirs) {
    const QDir dir(d);
    if (!dir.exists()) continue;
    // Display names differ in case from one caller to another ("tnlg_RptMCNCCo"): the page
    // is found whatever case the name comes in.
    for (const QString& f : dir.entryList({"*.html", "*.htm", "*.txt"}, QDir::Files))
      if (QFileInfo(f).completeBaseName().compare(document, Qt::CaseInsensitive) == 0)
        return dir.filePath(f);
  }
  return {};
}

void QtUi::showHelp(const std::string& document) {
  QString path = helpFile(q(document));
  if (path.isEmpty()) {
    // Going through message() means that a pending export is settled here too, before the user
    // reads that there is no help.
    message("No hay documento de ayuda \"" + document + "\"", "Ayuda", Icon::Information,
            static_cast<int>(Button::Ok));
    return;
  }
  QDialog dlg(parent_);
  dlg.setObjectName("helpDialog");
  dlg.setWindowTitle("Ayuda - " + q(document));
  dlg.resize(640, 480);
  auto* v = new QVBoxLayout(&dlg);
  auto* browser = new QTextBrowser(&dlg);
  browser->setSource(QUrl::fromLocalFile(path));
  v->addWidget(browser);
  dlg.exec();
}

// Returns true however the dialog was closed, so the return value does not tell a caller whether
// the user confirmed.
bool QtUi::runForm(selection::WindowModel& window) {
  FormDialog dlg(window, parent_);
  dlg.exec();
  return true;
}

// Edits a copy held in the widgets and writes it to `edit` only on "Guardar"; cancelling returns
// false with `edit` unchanged. Rows are neither added nor moved, so table row r stands for
// edit.entries[r] both when filling and when reading back.
bool QtUi::editControlSecurity(ControlSecurityEdit& edit) {
  QDialog dlg(parent_);
  dlg.setObjectName("securityEditor");
  dlg.setWindowTitle("Seguridad de Controles - " + q(edit.procedure));
  dlg.resize(520, 520);
  auto* v = new QVBoxLayout(&dlg);
  auto* form = new QFormLayout;
  auto* group = new QLineEdit(q(edit.group), &dlg);
  group->setMaxLength(4);
  auto* inForce = new QCheckBox("Seguridad de controles en vigor", &dlg);
  inForce->setChecked(edit.inForce);
  form->addRow("Grupo :", group);
  form->addRow("", inForce);
  v->addLayout(form);
  auto* table = new QTableWidget(static_cast<int>(edit.entries.size()), 3, &dlg);
  table->setHorizontalHeaderLabels({"Control", "Modo", "Opción"});
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->hide();
  for (int r = 0; r < table->rowCount(); ++r) {
    const auto& e = edit.entries[static_cast<std::size_t>(r)];
    auto* name = new QTableWidgetItem(q(e.control));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    table->setItem(r, 0, name);
    auto* mode = new QComboBox(table);
    mode->addItem("", "");
    mode->addItem("1 Siempre", "1");
    mode->addItem("2 Al cambiar", "2");
    // findData() gives -1 for a mode that is not in the list, and max() turns that into 0, the
    // blank choice.
    mode->setCurrentIndex(std::max(0, mode->findData(q(e.mode))));
    table->setCellWidget(r, 1, mode);
    auto* option = new QComboBox(table);
    option->addItem("Ocultar", "");
    option->addItem("D Deshabilitar", "D");
    option->setCurrentIndex(e.option == "D" || e.option == "d" ? 1 : 0);
    table->setCellWidget(r, 2, option);
  }
  table->resizeColumnsToContents();
  v->addWidget(table);
  auto* buttons = new QDialogButtonBox(&dlg);
  buttons->addButton("Guardar", QDialogButtonBox::AcceptRole);
  buttons->addButton("Cancelar", QDialogButtonBox::RejectRole);
  v->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  if (dlg.exec() != QDialog::Accepted) return false;
  edit.group = s(group->text());
  edit.inForce = inForce->isChecked();
  for (int r = 0; r < table->rowCount(); ++r) {
    auto& e = edit.entries[static_cast<std::size_t>(r)];
    // The stored codes travel as item data, separate from the labels: "2 Al cambiar" saves "2" and
    // "Ocultar" saves an empty option. The casts rely on columns 1 and 2 holding the combo boxes
    // set above.
    e.mode = s(static_cast<QComboBox*>(table->cellWidget(r, 1))->currentData().toString());
    e.option = s(static_cast<QComboBox*>(table->cellWidget(r, 2))->currentData().toString());
  }
  return true;
}

namespace {
QString extensionOf(const QString& format) { return q(runtime::exportExtension(s(format))); }

// The file with the format's extension: added when it has none, swapped when it has another
// format's; any other extension the user typed is kept.
QString withExtension(const QString& file, const QString& format) {
  // The extension comes with its dot while suffix() comes without, hence the extra 1 taken off
  // below. With ".xlsx" as the new extension, "informe.html" loses 4 + 1 characters and becomes
  // "informe.xlsx", "informe" gains it, and "ventas.2024" stays as it is.
  const QString ext = extensionOf(format);
  if (file.isEmpty() || ext.isEmpty()) return file;
  const QString suffix = QFileInfo(file).suffix();
  if (suffix.isEmpty()) return file + ext;
  static const QStringList known = {"html", "htm", "xlsx", "docx", "txt", "xml"};
  if (known.contains(suffix.toLower())) return file.left(file.size() - suffix.size() - 1) + ext;
  return file;
}

// The filter offered by the file dialog, matched without regard to case. A format not in the table
// gets only the entry for all files.
QString fileFilter(const QString& format) {
  static const std::pair<const char*, const char*> names[] = {
      {"HTML", "Página HTML (*.html *.htm)"},
      {"EXCEL", "Libro de Excel (*.xlsx)"},
      {"WORD", "Documento de Word (*.docx)"},
      {"ASCII", "Texto delimitado (*.txt)"},
      {"XML", "Documento XML (*.xml)"}};
  for (auto [f, filter] : names)
    if (format.compare(f, Qt::CaseInsensitive) == 0)
      return QString(filter) + ";;Todos los archivos (*)";
  return "Todos los archivos (*)";
}
}  // namespace

// Asks for format and file, and returns nothing if the user cancels. It does not export: it
// returns the choice for the caller to act on, and records what is needed to find out afterwards
// whether the file was written.
std::optional<ExportChoice> QtUi::exportWindow(const ExportRequest& request) {
  QDialog dlg(parent_);
  dlg.setObjectName("exportDialog");
  dlg.setWindowTitle("Exportación");
  auto* form = new QFormLayout(&dlg);
  auto* title = new QLabel(q(request.title), &dlg);
  title->setObjectName("exportTitle");
  title->setWordWrap(true);
  auto* format = new QComboBox(&dlg);
  format->setObjectName("exportFormat");
  for (const auto& f : request.formats.empty() ? runtime::exportFormats() : request.formats)
    format->addItem(q(f));
  auto* file = new QLineEdit(&dlg);
  file->setObjectName("exportFile");
  file->setMinimumWidth(420);
  auto* browse = new QPushButton("...", &dlg);
  browse->setObjectName("exportBrowse");
  browse->setFixedWidth(browse->fontMetrics().horizontalAdvance("....") + 16);
  browse->setToolTip("Elegir el archivo de destino");
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(file);
  fileRow->addWidget(browse);
  const QString proposed =
      request.file.empty() ? QDir::current().filePath("informe") : q(request.file);
  file->setText(withExtension(proposed, format->currentText()));
  auto* buttons = new QDialogButtonBox(&dlg);
  QPushButton* ok = buttons->addButton("Exportar", QDialogButtonBox::AcceptRole);
  ok->setObjectName("exportAccept");
  ok->setDefault(true);
  buttons->addButton("Cancelar", QDialogButtonBox::RejectRole);
  form->addRow("Título :", title);
  form->addRow("Formato :", format);
  form->addRow("Archivo :", fileRow);
  form->addRow(buttons);

  // Changing the format changes the extension of the name already in the box, so the two stay in
  // step while the user tries formats.
  QObject::connect(format, &QComboBox::currentTextChanged, &dlg,
                   [file](const QString& f) { file->setText(withExtension(file->text(), f)); });
  QObject::connect(browse, &QPushButton::clicked, &dlg, [&] {
    const QString f = format->currentText();
    QString chosen = QFileDialog::getSaveFileName(
        &dlg, "Exportar a", withExtension(file->text().trimmed(), f), fileFilter(f));
    if (chosen.isEmpty()) return;
    file->setText(withExtension(chosen, f));
    file->setProperty("confirmed", file->text());
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    const QString path = withExtension(file->text().trimmed(), format->currentText());
    if (path.isEmpty()) {
      QMessageBox::warning(&dlg, "Exportación", "Indique el archivo de destino.");
      file->setFocus();
      return;
    }
    if (QFileInfo(path).isDir()) {
      QMessageBox::warning(&dlg, "Exportación", path + " es una carpeta.");
      file->setFocus();
      return;
    }
    // A typed name is checked here; one chosen with "..." was confirmed by the file dialog.
    if (QFileInfo::exists(path) && path != file->property("confirmed").toString() &&
        QMessageBox::question(&dlg, "Exportación",
                              "El archivo " + path + " ya existe.\n¿Desea reemplazarlo?") !=
            QMessageBox::Yes)
      return;
    dlg.accept();
  });
  format->setFocus();
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;

  ExportChoice choice;
  choice.format = s(format->currentText());
  // The name is made absolute here, so the file handed to the caller and the one checked
  // afterwards are the same, even when the user typed a relative path.
  const QFileInfo target(withExtension(file->text().trimmed(), format->currentText()));
  choice.file = s(target.absoluteFilePath());
  PendingExport pending{target.filesystemAbsoluteFilePath(), std::nullopt};
  std::error_code ec;
  // The file's time has to be read before the caller writes. The error code overload reports a
  // missing file without throwing, and then `before` stays empty.
  auto time = std::filesystem::last_write_time(pending.file, ec);
  if (!ec) pending.before = time;
  pendingExport_ = pending;
  // The service writes the file as soon as this returns; the next turn of the event loop
  // comes after it, unless a failure message takes the news first.
  QTimer::singleShot(0, &timers_, [this] { reportPendingExport(); });
  return choice;
}

// Written means that the file exists now and either did not exist before or has a different
// modification time. A file from 10:00:00 that now says 10:00:05 counts as written; one still at
// 10:00:00 does not, nor does a file that cannot be read.
bool QtUi::exportWritten(const PendingExport& e) const {
  std::error_code ec;
  auto time = std::filesystem::last_write_time(e.file, ec);
  return !ec && (!e.before || time != *e.before);
}

void QtUi::tellExport(const PendingExport& e, bool written) {
  const QString where = QString::fromStdString(e.file.string());
  QMessageBox box(
      written ? QMessageBox::Information : QMessageBox::Warning, "Exportación",
      written ? "El informe se exportó a\n" + where : "No se pudo exportar el informe a " + where,
      QMessageBox::Ok, parent_);
  box.setObjectName("exportMessage");
  QPushButton* openFile = nullptr;
  QPushButton* openFolder = nullptr;
  if (written) {
    openFile = box.addButton("Abrir archivo", QMessageBox::ActionRole);
    openFile->setObjectName("openExport");
    openFolder = box.addButton("Abrir carpeta", QMessageBox::ActionRole);
    openFolder->setObjectName("openExportFolder");
  }
  if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->setText("Aceptar");
  box.exec();
  // The box closes on any button, so the choice is examined after exec(). Testing `written` first
  // matters: after a failure both button pointers are null, and so is clickedButton() when no
  // button was pressed, which would otherwise compare equal.
  if (written && box.clickedButton() == openFile)
    QDesktopServices::openUrl(QUrl::fromLocalFile(where));
  else if (written && box.clickedButton() == openFolder)
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(where).absolutePath()));
}

// Called by the zero timer that exportWindow() starts. It finds nothing to do when message() has
// already told the export, and it clears the value before opening its own box so that a message
// raised meanwhile does not report it again.
void QtUi::reportPendingExport() {
  if (!pendingExport_) return;
  PendingExport e = *pendingExport_;
  pendingExport_.reset();
  tellExport(e, exportWritten(e));
}

}  // namespace kapor::desktop
