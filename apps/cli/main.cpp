// kapor: the command line. Creates and fills databases, runs any exported procedure or report
// type without a window, and writes the pages as PDF or text.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

#include "base/files.hpp"
#include "base/ini.hpp"
#include "base/text.hpp"
#include "data/database.hpp"
#include "data/demo_seed.hpp"
#include "data/import.hpp"
#include "frame/module.hpp"
#include "runtime/render.hpp"
#include "ui/batch_ui.hpp"
#include "selection/scripted_ui.hpp"
#include "selection/winmcn.hpp"

namespace {

using namespace kapor;

enum Exit { kOk = 0, kBadInput = 1, kFailed = 2, kRefused = 3, kCancelled = 4 };

// The database named on the command line, else the one the user's KAPOR.INI names.
std::string databaseTarget(const std::string& given) {
  if (!trim(given).empty()) return given;
  const std::string path = userConfigPath("KAPOR.INI");
  std::string target = trim(IniFile(path).get("database", "connection"));
  if (target.empty())
    throw std::invalid_argument("no database: give --db, or set [database] connection in " +
                                path);
  return target;
}

struct RunOptions {
  std::string db;
  std::vector<std::string> sets;
  std::string pdf, text, now, company, destination, fileBase;
  std::string exportFormat, exportFile;
  bool traceSql = false;
  bool print = false;
};

void addRunOptions(CLI::App* c, RunOptions& o) {
  c->add_option("--db", o.db,
                "database: a SQLite file or a PostgreSQL conninfo (default: [database] "
                "connection in the user's KAPOR.INI)");
  c->add_option("--set", o.sets, "NAME=VALUE: assigns a shared global (GLO:..., ZUL:...)");
  c->add_option("--pdf", o.pdf, "write the report's pages to this PDF file");
  c->add_option("--text", o.text, "write the report's pages as plain text to this file");
  c->add_option("--now", o.now, "fix the run's date and time: \"YYYY-MM-DD HH:MM:SS\"");
  c->add_option("--company", o.company, "company code (default: the first company)");
  c->add_option("--destination", o.destination,
                "output destination (ZUL:DESTINO): Archivo, Disco, MetaFile, Email, ...");
  c->add_option("--file-base", o.fileBase, "base path of output files (ZUL:TMPFILE)");
  c->add_flag("--trace-sql", o.traceSql, "print each statement sent to the database");
  c->add_option("--export", o.exportFormat,
                "choose \"Exportacion\" in the preview: HTML, EXCEL, WORD, ASCII or XML");
  c->add_option("--export-file", o.exportFile, "file of the export (default: the report's name)");
  c->add_flag("--print", o.print, "print from the preview (ZUL:GENPRINT or the default printer)");
}

void setCompany(Module& m, const std::string& code) {
  auto c = code.empty()
               ? m.db().query("SELECT COMPANIA, NOMBRE, NIT FROM CIA ORDER BY COMPANIA")
               : m.db().query("SELECT COMPANIA, NOMBRE, NIT FROM CIA WHERE COMPANIA = ?", {code});
  if (c->next()) {
    m.sel.CIAUSR = std::string(c->text(0));
    m.sel.EMPRESA = std::string(c->text(1));
    m.sel.NIT = std::string(c->text(2));
  } else if (!code.empty()) {
    throw std::invalid_argument("unknown company: " + code);
  }
  m.session.COMPANIA = m.sel.CIAUSR;
}

void checkMonth(const GlobalSelection& s) {
  std::string m = trim(s.MES_M);
  if (m.empty()) return;
  bool digits = m.size() <= 2;
  for (char ch : m) digits = digits && ch >= '0' && ch <= '9';
  int n = digits ? std::stoi(m) : 0;
  if (n < 1 || n > 12)
    throw std::invalid_argument("the accounting month must be 1 to 12, not '" + m + "'");
}

// The suite stores months and periods with two digits; the readable options accept "3".
std::string twoDigits(const std::string& v) {
  std::string t = trim(v);
  if (t.size() == 1 && t[0] >= '0' && t[0] <= '9') return "0" + t;
  return t;
}

int runProcedure(const std::string& procedure, const RunOptions& o,
                 const std::function<void(Module&)>& prepare) {
  auto db = data::openDatabase(databaseTarget(o.db), false);
  BatchUi ui;
  Module m(std::move(db), ui);
  m.init(nullptr, nullptr);
  setCompany(m, o.company);
  m.sel.USUARIO = fitChars(m.session.USUARIO, 30);
  if (!o.now.empty()) {
    Date d;
    Time t;
    if (std::sscanf(o.now.c_str(), "%d-%d-%d %d:%d:%d", &d.year, &d.month, &d.day, &t.hour,
                    &t.minute, &t.second) != 6)
      throw std::invalid_argument("--now takes \"YYYY-MM-DD HH:MM:SS\"");
    m.fixedNow = std::make_pair(d, t);
  }
  if (prepare) prepare(m);
  if (!o.destination.empty()) m.globals.set("ZUL:DESTINO", o.destination);
  if (!o.fileBase.empty()) m.globals.set("ZUL:TMPFILE", o.fileBase);
  for (const auto& s : o.sets) {
    auto eq = s.find('=');
    if (eq == std::string::npos) throw std::invalid_argument("--set takes NAME=VALUE: " + s);
    m.globals.set(s.substr(0, eq), s.substr(eq + 1));
  }
  checkMonth(m.sel);
  if (o.traceSql) m.traceSql = [](const std::string& sql) { std::cerr << "SQL: " << sql << "\n"; };
  // The device "dialog" of the command line answers with what the options left.
  DeviceChoice device;
  device.destination = m.session.DESTINO;
  device.printer = m.session.GENPRINT;
  device.copies = m.session.NCOPIAS;
  device.fileBase = m.session.TMPFILE;
  device.landscape = m.session.LANDSCAPE != 0;
  device.useFont = m.session.SLCFONT != 0;
  device.typeface = m.session.TYPEFACE;
  device.fontSize = m.session.FONTSIZE;
  device.fontColor = m.session.FONTCOLOR;
  device.fontStyle = m.session.FONTSTYLE;
  BatchUi runUi(device, BatchOutputs{o.print, o.exportFormat, o.exportFile});
  m.setUi(runUi);

  m.call(procedure);
  m.kill();
  switch (m.outcome) {
    case Outcome::Completed:
      break;
    case Outcome::Refused:
      std::cerr << "kapor: " << procedure << " was refused for user " << m.session.USUARIO << "\n";
      return kRefused;
    case Outcome::Cancelled:
      std::cerr << "kapor: " << procedure << " was cancelled\n";
      return kCancelled;
    case Outcome::Failed:
    case Outcome::None:
      // A run that failed after its pages were made (an "Archivo" file that could not be
      // written) still leaves them.
      if (!m.lastDocument) return kFailed;
      break;
  }
  // The PDF and the text pages are written at once, each on its own thread.
  if (m.lastDocument) runtime::renderFiles(*m.lastDocument, o.pdf, o.text);
  return m.outcome == Outcome::Completed ? kOk : kFailed;
}

// `kapor window NAME --db FILE --script FILE`: plays the script's field values and presses in a
// window (the line format is in src/selection/scripted_ui.hpp) and prints what was shown.
int runWindow(const std::string& window, const std::string& scriptPath, const RunOptions& o) {
  std::ifstream in(scriptPath);
  if (!in) throw std::invalid_argument("cannot read the script " + scriptPath);
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DeviceChoice device;
  device.destination = o.destination.empty() ? "Pantalla" : o.destination;
  device.fileBase = o.fileBase;
  selection::ScriptedUi ui(script, device);
  Module m(data::openDatabase(databaseTarget(o.db), false), ui);
  m.init(nullptr, nullptr);
  setCompany(m, o.company);
  m.sel.USUARIO = fitChars(m.session.USUARIO, 30);
  m.session.A_VERONLY = 1;  // as the suite's menu grants: lookups select
  for (const auto& s : o.sets) {
    auto eq = s.find('=');
    if (eq == std::string::npos) throw std::invalid_argument("--set takes NAME=VALUE: " + s);
    m.globals.set(s.substr(0, eq), s.substr(eq + 1));
  }
  if (o.traceSql) m.traceSql = [](const std::string& sql) { std::cerr << "SQL: " << sql << "\n"; };
  m.call(window);
  for (const auto& line : ui.log) std::cout << line << "\n";
  // The PDF and the text pages are written at once, each on its own thread.
  if (m.lastDocument) runtime::renderFiles(*m.lastDocument, o.pdf, o.text);
  if (m.outcome == Outcome::Refused) return kRefused;
  return m.outcome == Outcome::Failed ? kFailed : kOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"KAPOR: accounting reports of the payroll suite"};
  app.require_subcommand(1);

  auto* dbCmd = app.add_subcommand("db", "create and fill a database");
  dbCmd->require_subcommand(1);
  std::string dbTarget;
  auto* init = dbCmd->add_subcommand("init", "create the tables");
  init->add_option("--db", dbTarget, "SQLite file or PostgreSQL conninfo");
  auto* seed = dbCmd->add_subcommand("seed", "fill the demo company");
  bool demo = false;
  unsigned seedValue = 2026;
  seed->add_option("--db", dbTarget, "SQLite file or PostgreSQL conninfo");
  seed->add_flag("--demo", demo, "the demo company")->required();
  seed->add_option("--seed", seedValue, "random seed");
  auto* imp = dbCmd->add_subcommand("import", "import a CSV file into a table");
  std::string table, csv;
  imp->add_option("--db", dbTarget, "SQLite file or PostgreSQL conninfo");
  imp->add_option("TABLE", table, "table name")->required();
  imp->add_option("FILE", csv, "CSV file with a header row")->required();

  RunOptions runOpts;
  std::string procedure;
  auto* run = app.add_subcommand("run", "run an exported procedure by its name");
  run->add_option("PROCEDURE", procedure, "for example TNLG:RPTMCNCCO")->required();
  addRunOptions(run, runOpts);

  RunOptions repOpts;
  std::string type, year, month, vouchers, payroll;
  bool blankCc = false, pagePerGroup = false;
  auto* rep = app.add_subcommand("report", "run a report by its type, as in the main window");
  rep->add_option("TYPE", type, "for example \"Centro de Costo Sumario\"")->required();
  rep->add_option("--year", year, "accounting year (GLO:ANO_A)");
  rep->add_option("--month", month, "accounting month 1 to 12 (GLO:MES_M)");
  rep->add_option("--vouchers", vouchers, "voucher range FROM-TO (GLO:CMP_D, GLO:CMP_H)");
  rep->add_option("--payroll", payroll, "TYPE/CLASS/YEAR/MONTH/PERIOD: select by payroll too");
  rep->add_flag("--blank-cost-centres", blankCc, "include blank cost centres (GLO:CCOB)");
  rep->add_flag("--page-per-group", pagePerGroup, "new page after each group (GLO:SALTO)");
  addRunOptions(rep, repOpts);

  RunOptions winOpts;
  std::string windowName, scriptPath;
  auto* win =
      app.add_subcommand("window", "play a script of field values and presses in a window");
  win->add_option("WINDOW", windowName, "for example TNLG:WINMCN")->required();
  win->add_option("--script", scriptPath, "the script (see src/selection/scripted_ui.hpp)")
      ->required();
  addRunOptions(win, winOpts);

  app.add_subcommand("list", "the exported procedures");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  try {
    if (dbCmd->parsed()) {
      if (init->parsed()) {
        auto db = data::openDatabase(databaseTarget(dbTarget), true);
        data::createSchema(*db);
        std::cout << "created the tables in " << db->describe() << "\n";
      } else if (seed->parsed()) {
        auto db = data::openDatabase(databaseTarget(dbTarget), false);
        data::createSchema(*db);
        data::SeedOptions so;
        so.seed = seedValue;
        so.user = db->sessionUser();
        data::seedDemo(*db, so);
        std::cout << "seeded the demo company in " << db->describe() << "\n";
      } else if (imp->parsed()) {
        auto db = data::openDatabase(databaseTarget(dbTarget), false);
        auto r = data::importCsv(*db, data::table(table), csv);
        std::cout << "imported " << r.rows << " rows into " << table << "\n";
      }
      return kOk;
    }
    if (app.got_subcommand("list")) {
      int i = 0;
      for (const auto& p : Module::procedures())
        std::printf("%2d  %-22s %-9s %-8s %s\n", ++i, p.name.c_str(), p.kind.c_str(),
                    p.run ? "built" : "not yet", p.title.c_str());
      return kOk;
    }
    if (run->parsed()) return runProcedure(procedure, runOpts, {});
    if (win->parsed()) return runWindow(windowName, scriptPath, winOpts);
    if (rep->parsed()) {
      std::string proc;
      for (const auto& t : selection::mcnReportTypes())
        if (t.entry == clip(type)) proc = t.procedure;
      if (proc.empty()) {
        std::cerr << "kapor: unknown report type \"" << type << "\"; the types are:\n";
        for (const auto& t : selection::mcnReportTypes()) std::cerr << "  " << t.entry << "\n";
        return kBadInput;
      }
      return runProcedure(proc, repOpts, [&](Module& m) {
        m.sel.INF_MCN = clip(type);
        if (!year.empty()) m.globals.set("GLO:ANO_A", year);
        if (!month.empty()) m.globals.set("GLO:MES_M", twoDigits(month));
        if (!vouchers.empty()) {
          auto dash = vouchers.find('-');
          if (dash == std::string::npos)
            throw std::invalid_argument("--vouchers takes FROM-TO, for example 000100-000200");
          m.globals.set("GLO:CMP_D", vouchers.substr(0, dash));
          m.globals.set("GLO:CMP_H", vouchers.substr(dash + 1));
        }
        if (!payroll.empty()) {
          std::vector<std::string> parts;
          std::string cur;
          for (char ch : payroll + "/") {
            if (ch == '/') {
              parts.push_back(cur);
              cur.clear();
            } else {
              cur += ch;
            }
          }
          if (parts.size() != 5)
            throw std::invalid_argument("--payroll takes TYPE/CLASS/YEAR/MONTH/PERIOD");
          m.sel.NOMINA = 1;
          m.globals.set("GLO:TIPO_NOM", parts[0]);
          m.globals.set("GLO:CLASE_NOM", parts[1]);
          m.globals.set("GLO:ANO", parts[2]);
          m.globals.set("GLO:MES", twoDigits(parts[3]));
          m.globals.set("GLO:PRD", twoDigits(parts[4]));
        }
        if (blankCc) m.sel.CCOB = 1;
        if (pagePerGroup) m.sel.SALTO = 1;
      });
    }
  } catch (const std::exception& e) {
    std::cerr << "kapor: " << e.what() << "\n";
    return kBadInput;
  }
  return kOk;
}
