/*
 * Edits a pack as a working copy, pack_, which the widgets show and change; the stored pack stays
 * as it was until savePack writes it. A selection captured from the main window, by contrast, is
 * stored at once and then offered for adding to the pack. List rows and pack_.items share their
 * indexes, so each change to the items is followed by refreshItems. While showing_ is set, the
 * code itself is changing widgets, and the handlers for the pack's name and the outputs ignore the
 * signals this causes.
 */
#include "pack_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <iterator>

#include "base/text.hpp"
#include "selection/named_selection.hpp"

namespace kapor::desktop {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The index in this table is also the index in outputs_, and its order is the order in which
// ticked outputs are stored.
constexpr selection::PackOutput kOutputs[] = {
    selection::PackOutput::Pdf, selection::PackOutput::Text, selection::PackOutput::Delimited,
    selection::PackOutput::Xlsx, selection::PackOutput::LinesCsv};
constexpr std::size_t kOutputCount = std::size(kOutputs);

std::string describe(const selection::PackItem& i) {
  std::string s = i.selection + "  (";
  for (std::size_t k = 0; k < i.outputs.size(); ++k)
    s += (k ? ", " : "") + std::string(selection::outputName(i.outputs[k]));
  return s + ")";
}

}  // namespace

PackDialog::PackDialog(Module& m, QWidget* parent) : QDialog(parent), m_(m) {
  setObjectName("packDialog");
  setWindowTitle("Paquetes de cierre");
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Paquete:"));
  packs_ = new QComboBox;
  packs_->setObjectName("packName");
  packs_->setEditable(true);
  top->addWidget(packs_, 1);
  layout->addLayout(top);

  items_ = new QListWidget;
  items_->setObjectName("packReports");
  layout->addWidget(items_);

  auto* add = new QHBoxLayout;
  selections_ = new QComboBox;
  selections_->setObjectName("savedSelections");
  add->addWidget(selections_, 1);
  auto* addButton = new QPushButton("Agregar");
  addButton->setObjectName("addReport");
  auto* removeButton = new QPushButton("Quitar");
  removeButton->setObjectName("removeReport");
  add->addWidget(addButton);
  add->addWidget(removeButton);
  layout->addLayout(add);

  // Stops the build when an output is added to the table without enlarging the header's array of
  // check boxes.
  static_assert(sizeof(outputs_) / sizeof(outputs_[0]) == kOutputCount);
  auto* outs = new QHBoxLayout;
  outs->addWidget(new QLabel("Salidas:"));
  for (std::size_t k = 0; k < kOutputCount; ++k) {
    outputs_[k] = new QCheckBox(q(std::string(selection::outputName(kOutputs[k]))));
    outputs_[k]->setObjectName(q("output:" + std::string(selection::outputName(kOutputs[k]))));
    outs->addWidget(outputs_[k]);
    connect(outputs_[k], &QCheckBox::toggled, this, [this] { outputsChanged(); });
  }
  layout->addLayout(outs);
  email_ = new QCheckBox("Enviar por correo a los destinatarios de la compania");
  email_->setObjectName("packEmail");
  layout->addWidget(email_);

  auto* saveSel = new QGroupBox("Guardar la seleccion actual de la ventana principal");
  auto* form = new QFormLayout(saveSel);
  selectionName_ = new QLineEdit;
  selectionName_->setObjectName("selectionName");
  selectionPeriod_ = new QComboBox;
  selectionPeriod_->setObjectName("selectionPeriod");
  selectionPeriod_->addItems({"(el periodo indicado)", q(std::string(selection::kMesAnterior)),
                              q(std::string(selection::kMesActual)),
                              q(std::string(selection::kMismoMesAnoAnterior))});
  auto* saveSelButton = new QPushButton("Guardar seleccion");
  saveSelButton->setObjectName("saveSelection");
  form->addRow("Nombre:", selectionName_);
  form->addRow("Periodo:", selectionPeriod_);
  form->addRow(saveSelButton);
  layout->addWidget(saveSel);

  auto* buttons = new QDialogButtonBox;
  auto* savePackButton = buttons->addButton("Guardar paquete", QDialogButtonBox::AcceptRole);
  savePackButton->setObjectName("savePack");
  buttons->addButton(QDialogButtonBox::Close);
  layout->addWidget(buttons);

  connect(packs_, &QComboBox::currentTextChanged, this,
          [this](const QString& t) { loadPack(t.toStdString()); });
  connect(items_, &QListWidget::currentRowChanged, this, [this] { showOutputs(); });
  connect(addButton, &QPushButton::clicked, this, [this] {
    const std::string sel = selections_->currentText().toStdString();
    if (sel.empty()) return;
    // A report starts with PDF as its one output. Nothing here prevents the same selection from
    // being added twice.
    pack_.items.push_back({sel, {selection::PackOutput::Pdf}});
    refreshItems();
    items_->setCurrentRow(items_->count() - 1);
  });
  connect(removeButton, &QPushButton::clicked, this, [this] {
    const int row = items_->currentRow();
    if (row < 0 || row >= static_cast<int>(pack_.items.size())) return;
    pack_.items.erase(pack_.items.begin() + row);
    refreshItems();
  });
  connect(email_, &QCheckBox::toggled, this, [this](bool on) { pack_.email = on; });
  connect(saveSelButton, &QPushButton::clicked, this, [this] {
    // The first entry is a caption, not a period, so it is recognised by its position and passed
    // on as empty, which keeps the period of the captured selection.
    const std::string period =
        selectionPeriod_->currentIndex() == 0 ? "" : selectionPeriod_->currentText().toStdString();
    saveCurrentSelection(selectionName_->text().toStdString(), period);
  });
  connect(savePackButton, &QPushButton::clicked, this, [this] { savePack(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // What another program wrote since the module opened the file.
  ini().reload();
  refreshSelections();
  // The first name added to an empty box becomes its current text and would load that pack at
  // once. The signals are ignored while filling, and the pack is loaded once afterwards, also when
  // there are no names.
  showing_ = true;
  for (const auto& n : selection::packNames(ini())) packs_->addItem(q(n));
  showing_ = false;
  loadPack(packs_->currentText().toStdString());
}

void PackDialog::refreshSelections() {
  selections_->clear();
  for (const auto& n : selection::selectionNames(ini())) selections_->addItem(q(n));
}

void PackDialog::refreshItems() {
  // Read before clear(), which loses the current row. The row is then clamped to the items:
  // removing the last of three leaves row 2, which becomes 1, and no row at all, -1, becomes 0.
  const int row = items_->currentRow();
  items_->clear();
  for (const auto& i : pack_.items) items_->addItem(q(describe(i)));
  if (!pack_.items.empty())
    items_->setCurrentRow(std::min(std::max(row, 0), static_cast<int>(pack_.items.size()) - 1));
  // Needed for an empty pack, where no row gets selected and the boxes must still be cleared and
  // disabled.
  showOutputs();
}

void PackDialog::showOutputs() {
  const int row = items_->currentRow();
  const bool any = row >= 0 && row < static_cast<int>(pack_.items.size());
  // Without the flag, the first box changed here would run outputsChanged while the later boxes
  // still showed the previous report, and that mixture would be written into this one.
  showing_ = true;
  for (std::size_t k = 0; k < kOutputCount; ++k) {
    outputs_[k]->setEnabled(any);
    bool on = false;
    if (any)
      for (auto o : pack_.items[static_cast<std::size_t>(row)].outputs) on = on || o == kOutputs[k];
    outputs_[k]->setChecked(on);
  }
  showing_ = false;
}

// Rebuilds the list from all the boxes, so ticking Xlsx and then Pdf still stores Pdf first.
// Unticking the last box is allowed here; savePack refuses a report left without outputs.
void PackDialog::outputsChanged() {
  if (showing_) return;
  const int row = items_->currentRow();
  if (row < 0 || row >= static_cast<int>(pack_.items.size())) return;
  auto& item = pack_.items[static_cast<std::size_t>(row)];
  item.outputs.clear();
  for (std::size_t k = 0; k < kOutputCount; ++k)
    if (outputs_[k]->isChecked()) item.outputs.push_back(kOutputs[k]);
  items_->item(row)->setText(q(describe(item)));
}

void PackDialog::loadPack(const std::string& name) {
  if (showing_) return;
  // Starts from an empty pack with the trimmed name, which is what remains when no pack is stored
  // under it or when reading it fails.
  pack_ = {};
  pack_.name = trim(name);
  try {
    if (auto p = selection::loadPack(ini(), name)) pack_ = *p;
  } catch (const std::exception& e) {
    QMessageBox::warning(this, "Paquete", e.what());
  }
  email_->setChecked(pack_.email);
  refreshItems();
}

bool PackDialog::savePack() {
  // The name is taken from the box at the moment of saving, so it is the text shown there that
  // decides where the pack goes.
  pack_.name = trim(packs_->currentText().toStdString());
  for (const auto& i : pack_.items)
    if (i.outputs.empty()) {
      QMessageBox::warning(this, "Paquete", q("\"" + i.selection + "\" no tiene salidas"));
      return false;
    }
  try {
    selection::savePack(ini(), pack_);
  } catch (const std::exception& e) {
    QMessageBox::warning(this, "Paquete", e.what());
    return false;
  }
  if (packs_->findText(q(pack_.name)) < 0) {
    // Adding to an empty box changes its current text, which would otherwise reload the pack just
    // saved.
    showing_ = true;
    packs_->addItem(q(pack_.name));
    showing_ = false;
  }
  return true;
}

bool PackDialog::saveCurrentSelection(const std::string& name, const std::string& period) {
  try {
    selection::NamedSelection s = selection::captureSelection(m_, trim(name));
    // Thrown rather than shown directly, so that this refusal takes the same path as a failed
    // capture or save: a warning and false.
    if (s.type.empty()) throw selection::SelectionError("la ventana principal no indica informe");
    if (!period.empty()) s.period = period;
    selection::saveSelection(ini(), s);
  } catch (const std::exception& e) {
    QMessageBox::warning(this, "Seleccion", e.what());
    return false;
  }
  refreshSelections();
  // Refilling the box dropped its choice; the selection just saved is made current, ready for the
  // add button.
  selections_->setCurrentText(q(trim(name)));
  return true;
}

}  // namespace kapor::desktop
