#include "qt_ui.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "form_dialog.hpp"
#include "preview_dialog.hpp"

namespace kapor::desktop {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }
}  // namespace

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
  v->addWidget(text_);
  v->addWidget(bar_);
  v->addWidget(cancel, 0, Qt::AlignRight);
}

void ProgressWindow::update(const QString& title, int percent, const QString& text) {
  setWindowTitle(title);
  bar_->setValue(std::clamp(percent, 0, 100));
  text_->setText(text.isEmpty() ? QString("%1 %").arg(percent) : text);
}

Button QtUi::message(const std::string& text, const std::string& caption, Icon icon,
                     int buttons) {
  QMessageBox box(parent_);
  box.setWindowTitle(q(caption));
  box.setText(q(text));
  switch (icon) {
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::Hand: box.setIcon(QMessageBox::Critical); break;
    case Icon::None: break;
  }
  const std::pair<Button, QMessageBox::StandardButton> map[] = {
      {Button::Ok, QMessageBox::Ok},         {Button::Yes, QMessageBox::Yes},
      {Button::No, QMessageBox::No},         {Button::Cancel, QMessageBox::Cancel},
      {Button::Abort, QMessageBox::Abort},   {Button::Retry, QMessageBox::Retry},
      {Button::Ignore, QMessageBox::Ignore}};
  QMessageBox::StandardButtons mask;
  for (auto [b, sb] : map)
    if (buttons & static_cast<int>(b)) mask |= sb;
  box.setStandardButtons(mask ? mask : QMessageBox::Ok);
  int r = box.exec();
  for (auto [b, sb] : map)
    if (r == sb) return b;
  // Closed without a button: the most cautious answer offered.
  if (buttons & static_cast<int>(Button::Cancel)) return Button::Cancel;
  if (buttons & static_cast<int>(Button::No)) return Button::No;
  return Button::Ok;
}

bool QtUi::stop(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, "Error", q(text), QMessageBox::NoButton, parent_);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPushButton* end = box.addButton("Terminar", QMessageBox::DestructiveRole);
  box.addButton("Continuar", QMessageBox::AcceptRole);
  box.exec();
  return box.clickedButton() == end;
}

void QtUi::progressOpen(const std::string& title) {
  if (!progress_) progress_ = new ProgressWindow(parent_);
  progressTitle_ = q(title);
  progress_->update(progressTitle_, 0, {});
  progress_->show();
  QApplication::processEvents();
}

void QtUi::progress(int percent, const std::string& text) {
  if (!progress_) return;
  progress_->update(progressTitle_, percent, q(text));
  QApplication::processEvents();
}

bool QtUi::cancelRequested() {
  QApplication::processEvents();
  return progress_ && progress_->cancelled();
}

void QtUi::processEvents() { QApplication::processEvents(); }

void QtUi::progressClose() {
  if (progress_) {
    progress_->close();
    progress_->deleteLater();
    progress_ = nullptr;
  }
}

PreviewResult QtUi::preview(const PreviewRequest& request) {
  if (!request.document) return {};
  PreviewDialog dlg(*request.document, request.commands, parent_);
  dlg.exec();
  PreviewResult r;
  // Printing happens in the preview itself; only an extra command goes back.
  r.command = s(dlg.chosenCommand());
  return r;
}

std::optional<int> QtUi::lookup(const LookupList& list) {
  QDialog dlg(parent_);
  dlg.setObjectName("lookupDialog");
  dlg.setWindowTitle(q(list.title));
  dlg.resize(640, 420);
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
      item->setData(r, Qt::UserRole);
      item->setEditable(false);
      model->setItem(r, c, item);
    }
  }
  auto* proxy = new QSortFilterProxyModel(&dlg);
  proxy->setSourceModel(model);
  proxy->setFilterKeyColumn(-1);
  proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
  auto* view = new QTableView(&dlg);
  view->setObjectName("lookupView");
  view->setModel(proxy);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->horizontalHeader()->setStretchLastSection(true);
  view->verticalHeader()->hide();
  view->resizeColumnsToContents();
  auto* buttons = new QDialogButtonBox(&dlg);
  QPushButton* choose = buttons->addButton("Seleccionar", QDialogButtonBox::AcceptRole);
  choose->setObjectName("lookupSelect");
  choose->setEnabled(list.selectable);
  buttons->addButton("Cerrar", QDialogButtonBox::RejectRole);
  v->addWidget(search);
  v->addWidget(view);
  v->addWidget(buttons);
  QObject::connect(search, &QLineEdit::textChanged, proxy,
                   [proxy](const QString& t) { proxy->setFilterFixedString(t); });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  if (list.selectable)
    QObject::connect(view, &QTableView::doubleClicked, &dlg, &QDialog::accept);
  if (!list.rows.empty()) {
    QModelIndex start = proxy->mapFromSource(model->index(list.initial, 0));
    view->selectRow(start.row());
    view->scrollTo(start, QAbstractItemView::PositionAtCenter);
  }
  view->setFocus();
  if (dlg.exec() != QDialog::Accepted || !list.selectable) return std::nullopt;
  QModelIndex cur = view->currentIndex();
  if (!cur.isValid()) return std::nullopt;
  return proxy->data(cur.siblingAtColumn(0), Qt::UserRole).toInt();
}

bool QtUi::deviceDialog(DeviceChoice& choice) {
  QDialog dlg(parent_);
  dlg.setObjectName("deviceDialog");
  dlg.setWindowTitle("Dispositivo de Salida");
  auto* form = new QFormLayout(&dlg);
  auto* dest = new QComboBox(&dlg);
  dest->setObjectName("destination");
  dest->addItems({"Pantalla", "Impresora", "Disco", "Archivo", "MetaFile", "Email"});
  if (!choice.destination.empty()) dest->setCurrentText(q(choice.destination));
  auto* printer = new QComboBox(&dlg);
  printer->setObjectName("printer");
  printer->setEditable(true);
  printer->addItems(QPrinterInfo::availablePrinterNames());
  printer->setCurrentText(choice.printer.empty() ? QPrinterInfo::defaultPrinterName()
                                                 : q(choice.printer));
  auto* copies = new QSpinBox(&dlg);
  copies->setRange(1, 99);
  copies->setValue(std::max(1, choice.copies));
  auto* fileRow = new QHBoxLayout;
  auto* file = new QLineEdit(q(choice.fileBase), &dlg);
  file->setObjectName("fileBase");
  auto* browse = new QPushButton("...", &dlg);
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
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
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
  if (dlg.exec() != QDialog::Accepted) return false;
  choice.destination = s(dest->currentText());
  choice.printer = s(printer->currentText());
  choice.copies = copies->value();
  choice.fileBase = s(file->text());
  choice.landscape = landscape->isChecked();
  choice.useFont = useFont->isChecked();
  choice.typeface = s(face->currentFont().family());
  choice.fontSize = size->value();
  return true;
}

void QtUi::setClipboard(const std::string& text) {
  QApplication::clipboard()->setText(q(text));
}

QString helpFile(const QString& document) {
  QStringList dirs;
  if (qEnvironmentVariableIsSet("KAPOR_HELP_DIR")) dirs << qEnvironmentVariable("KAPOR_HELP_DIR");
  dirs << QApplication::applicationDirPath() + "/../share/kapor/help";
  for (const QString& d : dirs)
    for (const char* ext : {".html", ".htm", ".txt"}) {
      QString p = QDir(d).filePath(document + ext);
      if (QFileInfo::exists(p)) return p;
    }
  return {};
}

void QtUi::showHelp(const std::string& document) {
  QString path = helpFile(q(document));
  if (path.isEmpty()) {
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

bool QtUi::runForm(selection::WindowModel& window) {
  FormDialog dlg(window, parent_);
  dlg.exec();
  return true;
}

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
  table->setHorizontalHeaderLabels({"Control", "Modo", "Opcion"});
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
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dlg);
  v->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  if (dlg.exec() != QDialog::Accepted) return false;
  edit.group = s(group->text());
  edit.inForce = inForce->isChecked();
  for (int r = 0; r < table->rowCount(); ++r) {
    auto& e = edit.entries[static_cast<std::size_t>(r)];
    e.mode = s(static_cast<QComboBox*>(table->cellWidget(r, 1))->currentData().toString());
    e.option = s(static_cast<QComboBox*>(table->cellWidget(r, 2))->currentData().toString());
  }
  return true;
}

}  // namespace kapor::desktop
