#pragma once
// The suite shell: a main window whose menu opens the module's windows and the reports the
// suite calls directly, with the database connection settings.
#include <QMainWindow>
#include <memory>
#include <string>

#include "frame/module.hpp"
#include "qt_ui.hpp"

class QLabel;

namespace kapor::desktop {

class Shell : public QMainWindow {
  Q_OBJECT
 public:
  Shell();
  ~Shell() override;
  // Opens a database (SQLite file or PostgreSQL conninfo) for a company (blank = the first).
  // Shows why (over `over`, else the shell) and returns false when it cannot: a database that
  // cannot be opened, a company it does not hold (the message lists those it does). Nothing is
  // kept from a refused connection.
  bool connectTo(const QString& target, const QString& company, QWidget* over = nullptr);
  void connectionSettings();
  Module* module() { return module_.get(); }
  QtUi& ui() { return ui_; }
  // Runs an exported procedure as the suite's menu does.
  void run(const std::string& procedure);
  // "Cuadre del Periodo": asks the period (and, optionally, vouchers and payroll period), then
  // runs the check to its preview.
  void periodCheck();

 private:
  void buildMenus();
  void updateStatus();

  QtUi ui_;
  std::unique_ptr<Module> module_;
  QString target_;
  QLabel* info_;
};

// A conninfo as it may be kept in the settings: without any password.
QString withoutPassword(const QString& target);

}  // namespace kapor::desktop
