#pragma once
// What the command line does once its options are parsed: one way to open the module, to turn
// options into globals, to run a procedure or a report type and to write the pages, and one
// exit code per kind of ending.
#include <functional>
#include <memory>
#include <exception>
#include <string>
#include <vector>

#include "frame/module.hpp"
#include "selection/dispatch.hpp"

namespace kapor::cli {

// The exit codes the README promises.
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
  std::vector<std::string> sets;  // NAME=VALUE
  std::string pdf, text, now, company, destination, fileBase;
  std::string exportFormat, exportFile;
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

// The database named on the command line, else the one the user's KAPOR.INI names; a database
// that cannot be opened is bad input.
std::unique_ptr<data::Database> openNamedDatabase(const std::string& given, bool create);

// A started module on the options' database (traced to standard error with --trace-sql) with
// the module's registry: the user's company, the session's user and the fixed clock of --now.
std::unique_ptr<Module> openModule(const RunOptions& o, Ui& ui);

// --set NAME=VALUE, in order.
void applySets(Module& m, const std::vector<std::string>& sets);
// The report's readable options: GLO:INF_MCN, the period, vouchers, payroll and flags.
void applyReportOptions(Module& m, const ReportOptions& r);
// --destination, --file-base and --set, then the accounting month's check.
void applyRunOptions(Module& m, const RunOptions& o);

// Runs `what` with the batch Ui that answers from the options (device, preview, export), then
// writes --pdf and --text when it completed, or failed after making its pages. Returns the exit
// code of how it ended.
int runBatch(Module& m, const RunOptions& o, const std::string& what,
             const std::function<void()>& run);

// The commands.
int runProcedure(const std::string& procedure, const RunOptions& o);
int runReport(const ReportOptions& r, const RunOptions& o);
// Prepares and runs a report type in a module already open: the path of `kapor report`.
int runReportIn(Module& m, const ReportOptions& r, const RunOptions& o);
int runWindow(const std::string& window, const std::string& scriptPath, const RunOptions& o);
// "Clasificado" without its window: the source, kind and ranges given as the classification
// window takes them, then its "Continuar con Informe". An unknown source, kind or dimension is
// bad input naming the choices.
int runClassifiedIn(Module& m, const ReportOptions& r, const RunOptions& o);

// The exit code of a procedure's outcome; refusals and cancellations are said on stderr.
int exitCode(const Module& m, const std::string& what);

}  // namespace kapor::cli
