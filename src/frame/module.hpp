#pragma once
// The module: its shared state, its managers, the sibling modules it starts and stops, and the
// calls of its exported procedures. No C++ globals: several modules may live in one process.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/ini.hpp"
#include "data/database.hpp"
#include "frame/classification.hpp"
#include "frame/procedure.hpp"
#include "output/page.hpp"
#include "services/suite.hpp"
#include "state/globals.hpp"
#include "ui/ui.hpp"

namespace kapor {

class Module;

// Names the procedure now running in error messages.
class ErrorManager {
 public:
  explicit ErrorManager(std::string owner) : owner_(std::move(owner)) {}
  const std::string& owner() const { return owner_; }
  void setProcedureName(std::string name) { procedure_ = std::move(name); }
  const std::string& procedureName() const { return procedure_; }

 private:
  std::string owner_;
  std::string procedure_;
};

// The INI file the module's procedures use (preview settings, window entries).
class IniManager {
 public:
  explicit IniManager(std::string path) : file_(std::move(path)) {}
  IniFile& file() { return file_; }

 private:
  IniFile file_;
};

// A procedure of the module that could not finish (the frame, the report runtime and the
// reports throw it): its message, in Spanish, reaches the user.
class ProcedureError : public Error {
 public:
  using Error::Error;
};

// How the last procedure call ended, for callers that need more than GlobalResponse.
enum class Outcome { None, Completed, Cancelled, Refused, Failed };

struct ModuleOptions {
  std::string iniPath{};  // the module's own "KAPOR.INI"
  // Where call() finds procedures by name (the module's registry); none = nothing runs.
  const ProcedureTable* procedures = nullptr;
};

class Module {
 public:
  Module(std::unique_ptr<data::Database> db, Ui& ui, ModuleOptions options = {});
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // KAPOR:INIT and KAPOR:KILL: each acts once; later calls do nothing. Null arguments keep
  // the module's own managers.
  void init(ErrorManager* errors, IniManager* ini);
  void kill();
  bool started() const { return started_; }

  // Runs an exported procedure by its exact name. Throws ProcedureError for an unknown name
  // or a procedure not built yet; other failures end the call as Outcome::Failed after the
  // message was shown.
  void call(std::string_view procedure);
  // The procedure of that exact name in the module's table; nullptr when there is none.
  const Procedure* findProcedure(std::string_view name) const;
  // What a caller is told of a procedure that is registered but not built yet.
  static std::string notBuiltYet(const Procedure& p);

  GlobalSelection sel;
  SessionSettings session;
  Globals globals{sel, session};
  int GlobalRequest = 0;
  int GlobalResponse = 0;
  // The classification ranges and the break summary of the classified reports.
  ClassificationQueue QCL;
  BreakSummaryQueue QRS;
  // The record buffer of a table, shared by the procedures as the suite's data module shares
  // them: the movement a classified report has just read is what TNLG:DISRMPTO describes.
  // Throws std::out_of_range for a table the schema does not hold.
  data::Record& buffer(std::string_view table);

  data::Database& db() { return *db_; }
  Ui& ui() { return *ui_; }
  // Another Ui for the next calls. The module's own services follow it; a suite installed
  // with setSuite stays installed.
  void setUi(Ui& ui);
  Suite& suite() { return *suite_; }
  void setSuite(std::unique_ptr<Suite> suite) { suite_ = std::move(suite); }

  ErrorManager& errorManager() { return *currentErrors_; }
  IniManager& iniManager() { return *currentIni_; }
  ErrorManager& ownErrorManager() { return ownErrors_; }
  IniManager& ownIniManager() { return ownIni_; }
  // The error manager each table's file manager was given at start.
  const std::map<std::string, ErrorManager*>& tableErrorManagers() const { return tableErrors_; }
  // What the sibling modules were told, in order ("start data", ... "stop data", ...).
  const std::vector<std::string>& siblingLog() const { return siblingLog_; }

  // The shared file-name variable (80 characters).
  std::string fileName;

  // Last run: outcome, its message, and the pages it produced.
  Outcome outcome = Outcome::None;
  std::string outcomeMessage;
  std::shared_ptr<runtime::Document> lastDocument;
  // A fixed clock for the run's date and time (golden pages); otherwise each report takes now.
  std::optional<std::pair<Date, Time>> fixedNow;
  // Every report run proves its grand totals against the database's own sum of its rows; a
  // benchmark turns it off to measure what the proof costs.
  bool proveTotals = true;

 private:
  std::unique_ptr<data::Database> db_;
  Ui* ui_;
  const ProcedureTable* procedures_;
  std::unique_ptr<Suite> suite_;
  ErrorManager ownErrors_{"KAPOR"};
  IniManager ownIni_;
  ErrorManager* currentErrors_;
  IniManager* currentIni_;
  std::map<std::string, ErrorManager*> tableErrors_;
  std::vector<std::string> siblingLog_;
  std::map<std::string, std::unique_ptr<data::Record>> buffers_;
  bool started_ = false;
  bool stopped_ = false;
};

// The sibling modules, in the order they start and stop.
const std::vector<std::string>& siblingModules();

// The user's company from CIA: the one of that code, or the first when `code` is blank, into
// GLO:CIAUSR, GLO:EMPRESA, GLO:NIT and ZUL:COMPANIA. false = no such company.
bool selectCompany(Module& m, const std::string& code);

}  // namespace kapor
