#pragma once
// What the command line does once its options are parsed: one way to open the module, to turn
// options into globals, to check what was asked before anything runs, to run a procedure or a
// report type and to write the pages, and one exit code per kind of ending.
#include <functional>
#include <memory>
#include <exception>
#include <string>
#include <vector>

#include "frame/module.hpp"
#include "selection/dispatch.hpp"

namespace kapor::cli {

// The exit codes the README promises, and no others.
enum Exit { kOk = 0, kBadInput = 1, kFailed = 2, kRefused = 3, kCancelled = 4 };

// Something given on the command line cannot be used: exit 1.
class InputError : public Error {
 public:
  using Error::Error;
};

// The exit code of an exception that reached the top: bad input for what was given wrongly
// (options, globals, names, the database named, an import file), failed for the rest.
int exitCodeOf(const std::exception& e);

// Options every running command shares.
struct RunOptions {
  std::string db;
  std::vector<std::string> sets;      // NAME=VALUE
  std::vector<std::string> setsFrom;  // NAME=FILE: the file's bytes are the value
  std::string pdf, text, now, company, destination, fileBase;
  std::string exportFormat, exportFile;
  // The report's lines as a spreadsheet and as CSV records (with a byte-order mark).
  std::string xlsx, csv;
  bool csvBom = false;
  bool traceSql = false;
  bool print = false;
};

// The readable options of `kapor report`.
struct ReportOptions {
  std::string type;
  std::string year, month, vouchers, payroll;
  bool blankCostCentres = false;
  bool pagePerGroup = false;
  // "Clasificado": the posting source, the report kind and the ranges ("CCosto=100..199") in
  // priority order.
  std::string source, kind;
  std::vector<std::string> ranges;
};

// SIGINT and SIGTERM cancel the run while one of these lives: the run stops at its next
// progress step, removes what it had begun to write and exits 4. A second signal ends the
// program at once.
class CancelOnSignals {
 public:
  CancelOnSignals();
  ~CancelOnSignals();
  CancelOnSignals(const CancelOnSignals&) = delete;
  CancelOnSignals& operator=(const CancelOnSignals&) = delete;
  // A signal arrived since this scope began.
  static bool requested();
};

// The database named on the command line, else the one the user's KAPOR.INI names; a database
// that cannot be opened is bad input.
std::unique_ptr<data::Database> openNamedDatabase(const std::string& given, bool create);

// A started module on the options' database (traced to standard error with --trace-sql) with
// the module's registry: the user's company, the session's user and the fixed clock of --now.
std::unique_ptr<Module> openModule(const RunOptions& o, Ui& ui);

// --set NAME=VALUE, then --set-from NAME=FILE, in order.
void applySets(Module& m, const RunOptions& o);
// The report's readable options: GLO:INF_MCN, the period, vouchers, payroll and flags.
void applyReportOptions(Module& m, const ReportOptions& r);
// --destination, --file-base and the sets, then the checks of what they left (the accounting
// month, the logo, the delimited file's name, the user-classified report's expressions).
void applyRunOptions(Module& m, const RunOptions& o);

// What the options ask to write, checked before anything runs: --pdf and --text name a file
// or a device (not a pipe nor a folder), --export a format the export offers and, when
// `procedure` is given, a report that offers the export.
void checkOutputs(const RunOptions& o, const std::string& procedure = {});

// Runs `what` with the batch Ui that answers from the options (device, preview, export), then
// writes --pdf and --text when it completed, or failed after making its pages, showing the
// writing as its own progress phase. Returns the exit code of how it ended; why the files could
// not be written goes to standard error, and to `writeError` when given.
int runBatch(Module& m, const RunOptions& o, const std::string& what,
             const std::function<void()>& run, std::string* writeError = nullptr);

// The commands.
int runProcedure(const std::string& procedure, const RunOptions& o);
int runReport(const ReportOptions& r, const RunOptions& o);
// Prepares, checks and runs a report type in a module already open: the path of
// `kapor report`, through the main window's final check.
int runReportIn(Module& m, const ReportOptions& r, const RunOptions& o);
int runWindow(const std::string& window, const std::string& scriptPath, const RunOptions& o);
// The shared globals after the options' sets, as JSON on standard output (name, kind, width,
// whether it may be set, value).
int showGlobals(const RunOptions& o);
// "Clasificado" without its window: the source, kind and ranges given as the classification
// window takes them, then its "Continuar con Informe". An unknown source, kind or dimension is
// bad input naming the choices.
int runClassifiedIn(Module& m, const ReportOptions& r, const RunOptions& o);

// With no output asked for (no file, printer or export) a report would leave nothing: refused.
void requireOutput(const Module& m, const RunOptions& o);
// A selection the main window's final check refused: what the command line adds to the
// window's message (the period missing from CPC, the options to give). Returns exit 1.
int refusedSelection(const Module& m, const ReportOptions& r,
                     const selection::SelectionProblem& problem);

// --xlsx and --csv: whether the run keeps its report's lines, and the files of them.
bool wantsLines(const RunOptions& o);
void writeLineFiles(const runtime::Document& doc, const RunOptions& o);

// The exit code of a procedure's outcome; refusals and cancellations are said on stderr.
int exitCode(const Module& m, const std::string& what);

}  // namespace kapor::cli
