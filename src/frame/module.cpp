/*
 * Sets up a module around its database and Ui, and runs its procedures by name. The constructor
 * reads the statement timeout from the module's own INI before it creates the suite. init() may
 * then swap in the caller's error and INI managers, which are borrowed and must outlive their use
 * here. call() turns a procedure's exception into a recorded outcome and a message to the user.
 */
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
  // At most seven digits, so std::stol cannot overflow. Signs, decimals and inner blanks fail the
  // digit test, and "0" passes it but is refused by the range check.
  bool digits = text.size() <= 7;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (digits) seconds = std::stol(text);
  if (!digits || seconds < 1)
    throw ProcedureError("statement_timeout de [database] en " + ini.path() +
                         " no es un número de segundos de 1 a 9999999: \"" + text + "\"");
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
      procedures_(options.procedures),
      ownIni_(options.iniPath.empty() ? userConfigPath("KAPOR.INI") : options.iniPath),
      currentErrors_(&ownErrors_),
      currentIni_(&ownIni_) {
  sel.DIAFILTRO = "  ";
  // A bad timeout throws here, so the module is not constructed. An INI manager given later to
  // init() does not change this setting.
  applyStatementTimeout(ownIni_.file(), *db_);
  suite_ = std::make_unique<DbSuite>(*db_, [this]() -> Ui& { return *ui_; });
  // The user is the database session's authenticated user, never a typed value.
  session.USUARIO = fitChars(db_->sessionUser(), 30);
}

Module::~Module() = default;

// The module's own services ask for the module's Ui at each call: nothing to rebuild, and a
// suite installed with setSuite stays in place.
void Module::setUi(Ui& ui) { ui_ = &ui; }

void Module::init(ErrorManager* errors, IniManager* ini) {
  if (started_) return;
  started_ = true;
  if (errors) currentErrors_ = errors;
  if (ini) currentIni_ = ini;
  // Must follow the choice of manager above, since the tables get whichever one is current at this
  // point.
  for (const auto& t : data::allTables()) tableErrors_[t.name] = currentErrors_;
  for (const auto& s : siblingModules()) siblingLog_.push_back("start " + s);
}

void Module::kill() {
  if (stopped_) return;
  stopped_ = true;
  for (const auto& s : siblingModules()) siblingLog_.push_back("stop " + s);
}

std::string Module::notBuiltYet(const Procedure& p) {
  return "El procedimiento " + p.name + " (" + p.title + ") no está disponible en esta versión";
}

data::Record& Module::buffer(std::string_view table) {
  const data::TableDef& t = data::table(table);
  // The buffer is made on first use and keyed by the definition's own name. Later calls return the
  // same record, so references to it stay good for the module's lifetime.
  auto& slot = buffers_[t.name];
  if (!slot) slot = std::make_unique<data::Record>(t);
  return *slot;
}

const Procedure* Module::findProcedure(std::string_view name) const {
  return procedures_ ? procedures_->find(name) : nullptr;
}

void Module::call(std::string_view name) {
  const Procedure* p = findProcedure(name);
  // Both refusals throw before the outcome is reset, so the result of the previous run is left as
  // it was.
  if (!p) throw ProcedureError("Procedimiento desconocido: " + std::string(name));
  if (!p->run) throw ProcedureError(notBuiltYet(*p));
  outcome = Outcome::None;
  outcomeMessage.clear();
  try {
    p->run(*this);
    // A procedure that set its own outcome, such as Cancelled, keeps it; only an untouched None
    // becomes Completed.
    if (outcome == Outcome::None) outcome = Outcome::Completed;
  } catch (const std::exception& e) {
    // The failure is recorded before the message is shown, so the state is already set while the
    // Ui runs.
    outcome = Outcome::Failed;
    outcomeMessage = e.what();
    GlobalResponse = 2;
    ui().message(e.what(), "Error", Icon::Hand, static_cast<int>(Button::Ok));
  }
}

// Looks up one company, or the first by code when the argument is blank. If no row matches, the
// selection keeps its former company and the session is set to that same one. A blank code returns
// true even when CIA has no rows.
bool selectCompany(Module& m, const std::string& code) {
  auto c = clip(code).empty()
               ? m.db().query("SELECT COMPANIA, NOMBRE, NIT FROM CIA ORDER BY COMPANIA")
               : m.db().query("SELECT COMPANIA, NOMBRE, NIT FROM CIA WHERE COMPANIA = ?",
                              {clip(code)});
  const bool found = c->next();
  if (found) {
    m.sel.CIAUSR = std::string(c->text(0));
    m.sel.EMPRESA = std::string(c->text(1));
    m.sel.NIT = std::string(c->text(2));
  }
  m.session.COMPANIA = m.sel.CIAUSR;
  return found || clip(code).empty();
}

}  // namespace kapor
