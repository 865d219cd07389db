#include "frame/module.hpp"

#include "base/text.hpp"
#include "data/schema.hpp"
#include "services/db_suite.hpp"

namespace kapor {

namespace {

// [database] statement_timeout of the module's INI: the seconds a statement sent through the
// pass-through channel may run (10 minutes when not given).
void applyStatementTimeout(const IniFile& ini, data::Database& db) {
  const std::string text = trim(ini.get("database", "statement_timeout"));
  if (text.empty()) return;
  long seconds = 0;
  bool digits = text.size() <= 7;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (digits) seconds = std::stol(text);
  if (!digits || seconds < 1)
    throw ProcedureError("statement_timeout in [database] of " + ini.path() +
                         " is not a number of seconds from 1 to 9999999: \"" + text + "\"");
  db.setPassThroughTimeout(std::chrono::seconds(seconds));
}

}  // namespace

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
  applyStatementTimeout(ownIni_.file(), *db_);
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

const Procedure* Module::findProcedure(std::string_view name) {
  for (const auto& p : procedures())
    if (p.name == name) return &p;
  return nullptr;
}

void Module::call(std::string_view name) {
  const Procedure* p = findProcedure(name);
  if (!p) throw ProcedureError("unknown procedure: " + std::string(name));
  if (!p->run)
    throw ProcedureError(p->name + " (" + p->title + ") is not built yet");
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
