#pragma once
// "Paquetes": the month-end packs of the user's KAPOR.INI, each a list of saved selections with
// the files they leave, and the main window's current selection saved under a name.
#include <QDialog>
#include <string>

#include "frame/module.hpp"
#include "selection/pack.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;

namespace kapor::desktop {

class PackDialog : public QDialog {
  Q_OBJECT
 public:
  // `m` is the open module: its own KAPOR.INI is the file edited, so nothing it saves later
  // drops what this window wrote.
  PackDialog(Module& m, QWidget* parent = nullptr);

  const selection::Pack& pack() const { return pack_; }
  // Saves the main window's selection as it stands now under `name`, with `period` (empty =
  // the absolute period the globals hold). Shows why and returns false when it cannot.
  bool saveCurrentSelection(const std::string& name, const std::string& period);
  // Shows the pack saved under `name` (a new, empty one when there is none).
  void loadPack(const std::string& name);
  bool savePack();

 private:
  IniFile& ini() { return m_.ownIniManager().file(); }
  void refreshSelections();
  void refreshItems();
  void showOutputs();
  void outputsChanged();

  Module& m_;
  selection::Pack pack_;
  QComboBox* packs_;
  QComboBox* selections_;
  QListWidget* items_;
  QCheckBox* outputs_[5];  // one per kind of output
  QCheckBox* email_;
  QLineEdit* selectionName_;
  QComboBox* selectionPeriod_;
  bool showing_ = false;
};

}  // namespace kapor::desktop
