#include "frame/module.hpp"

#include "base/text.hpp"
#include "data/schema.hpp"
#include "services/db_suite.hpp"

namespace kapor {

const std::vector<std::string>& siblingModules() {
  static const std::vector<std::string> order = {
      "shared data", "accounting", "payroll",        "common",          "query",
      "coded values", "vouchers", "legal entities", "social security", "classification"};
  return order;
}

Module::Module(std::unique_ptr<data::Database> db, Ui& ui, ModuleOptions options)
    : db_(std::move(db)),
      ui_(&ui),
      ownIni_(options.iniPath.empty() ? userConfigPath("KAPOR.INI") : options.iniPath),
      currentErrors_(&ownErrors_),
      currentIni_(&ownIni_) {
  sel.DIAFILTRO = "  ";
  suite_ = std::make_unique<DbSuite>(*db_, *ui_);
  // The user is the database session's authenticated user, never a typed value.
  session.USUARIO = fitChars(db_->sessionUser(), 30);
}

Module::~Module() = default;

void Module::setUi(Ui& ui) {
  ui_ = &ui;
  suite_ = std::make_unique<DbSuite>(*db_, *ui_);
}

void Module::init(ErrorManager* errors, IniManager* ini) {
  if (started_) return;
  started_ = true;
  if (errors) currentErrors_ = errors;
  if (ini) currentIni_ = ini;
  for (const auto& t : data::allTables()) tableErrors_[t.name] = currentErrors_;
  for (const auto& s : siblingModules()) siblingLog_.push_back("start " + s);
}

void Module::kill() {
  if (stopped_) return;
  stopped_ = true;
  for (const auto& s : siblingModules()) siblingLog_.push_back("stop " + s);
}

std::string Module::notBuiltYet(const Procedure& p) {
  return p.name + " (" + p.title + ") is not built yet";
}

data::Record& Module::buffer(std::string_view table) {
  const data::TableDef& t = data::table(table);
  auto& slot = buffers_[t.name];
  if (!slot) slot = std::make_unique<data::Record>(t);
  return *slot;
}

const Procedure* Module::findProcedure(std::string_view name) {
  for (const auto& p : procedures())
    if (p.name == name) return &p;
  return nullptr;
}

void Module::call(std::string_view name) {
  const Procedure* p = findProcedure(name);
  if (!p) throw ProcedureError("unknown procedure: " + std::string(name));
  if (!p->run) throw ProcedureError(notBuiltYet(*p));
  outcome = Outcome::None;
  outcomeMessage.clear();
  try {
    p->run(*this);
    if (outcome == Outcome::None) outcome = Outcome::Completed;
  } catch (const std::exception& e) {
    outcome = Outcome::Failed;
    outcomeMessage = e.what();
    GlobalResponse = 2;
    ui().message(e.what(), "Error", Icon::Hand, static_cast<int>(Button::Ok));
  }
}

}  // namespace kapor
