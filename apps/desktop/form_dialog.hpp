#pragma once
// A window built from a model's declared controls: one widget per control (object name = the
// control name), laid out in tab order, refreshed from the model after every event.
#include <QDialog>
#include <map>
#include <string>

#include "selection/window_model.hpp"

class QLabel;

namespace kapor::desktop {

class FormDialog : public QDialog {
  Q_OBJECT
 public:
  FormDialog(selection::WindowModel& model, QWidget* parent);
  QWidget* widgetFor(const std::string& control) const;

 protected:
  void reject() override;

 private:
  void build();
  void refresh();
  // Runs one model event with the dialog kept consistent (no re-entry from focus changes
  // while a lookup or a report is up).
  template <class F>
  void event(F&& f);

  selection::WindowModel& model_;
  std::map<std::string, QWidget*> widgets_;
  std::map<std::string, QLabel*> prompts_;
  bool busy_ = false;
};

}  // namespace kapor::desktop
