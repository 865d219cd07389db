// kapor: the command line. Creates and fills databases, runs any exported procedure or report
// type without a window, and writes the pages as PDF or text.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "batch.hpp"
#include "pack.hpp"
#include "check.hpp"
#include "data/database.hpp"
#include "data/demo_seed.hpp"
#include "data/import.hpp"
#include "registry/registry.hpp"

namespace {

using namespace kapor;
using namespace kapor::cli;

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

int listProcedures() {
  int i = 0;
  for (const auto& e : registry().entries()) {
    const Procedure& p = e.procedure;
    std::printf("%2d  %-22s %-9s %-8s %s\n", ++i, p.name.c_str(), p.kind.c_str(),
                p.run ? "built" : "not yet", p.title.c_str());
  }
  // Apart, so that the list of the 36 stays as the suite knows it.
  std::printf("\nthe module's own, not exported:\n");
  for (const auto& e : registry().own()) {
    const Procedure& p = e.procedure;
    std::printf("    %-22s %-9s %-8s %s\n", p.name.c_str(), p.kind.c_str(),
                p.run ? "built" : "not yet", p.title.c_str());
  }
  return kOk;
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
  bool partitionByPeriod = false;
  init->add_flag("--partition-by-period", partitionByPeriod,
                 "PostgreSQL: MCN partitioned by accounting year and month");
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
  auto* run = app.add_subcommand("run", "run an exported procedure by its name, as it stands");
  run->add_option("PROCEDURE", procedure, "for example TNLG:RPTMCNCCO")->required();
  addRunOptions(run, runOpts);

  RunOptions repOpts;
  ReportOptions report;
  auto* rep = app.add_subcommand(
      "report", "run a report by its type as the main window's \"Aceptar\" does");
  rep->add_option("TYPE", report.type, "for example \"Centro de Costo Sumario\"")->required();
  rep->add_option("--year", report.year, "accounting year (GLO:ANO_A)");
  rep->add_option("--month", report.month, "accounting month 1 to 12 (GLO:MES_M)");
  rep->add_option("--vouchers", report.vouchers, "voucher range FROM-TO (GLO:CMP_D, GLO:CMP_H)");
  rep->add_option("--payroll", report.payroll,
                  "TYPE/CLASS/YEAR/MONTH/PERIOD: select by payroll too");
  rep->add_flag("--blank-cost-centres", report.blankCostCentres,
                "include blank cost centres (GLO:CCOB)");
  rep->add_flag("--page-per-group", report.pagePerGroup, "new page after each group (GLO:SALTO)");
  rep->add_option("--source", report.source,
                  "\"Clasificado\": posting source (GLO:FUENTE), default Parafiscales");
  rep->add_option("--kind", report.kind,
                  "\"Clasificado\": report kind (GLO:INFORME), default \"Empleado Detallado\"");
  rep->add_option("--range", report.ranges,
                  "\"Clasificado\": DIMENSION=FROM..TO, repeated in priority order "
                  "(\"CCosto=100..199\")");
  addRunOptions(rep, repOpts);

  RunOptions checkOpts;
  CheckOptions check;
  auto* chk = app.add_subcommand(
      "check", "\"Cuadre del Periodo\": vouchers that do not balance and postings to look at");
  chk->add_option("--year", check.year, "accounting year (GLO:ANO_A)")->required();
  chk->add_option("--month", check.month, "accounting month 1 to 12 (GLO:MES_M)")->required();
  chk->add_option("--vouchers", check.vouchers,
                  "voucher range FROM-TO (GLO:CMP_D, GLO:CMP_H); default every voucher");
  chk->add_option("--payroll", check.payroll,
                  "TYPE/CLASS/YEAR/MONTH/PERIOD: only that payroll period's postings");
  addRunOptions(chk, checkOpts);

  RunOptions winOpts;
  std::string windowName, scriptPath;
  auto* win =
      app.add_subcommand("window", "play a script of field values and presses in a window");
  win->add_option("WINDOW", windowName, "for example TNLG:WINMCN")->required();
  win->add_option("--script", scriptPath, "the script (see src/selection/scripted_ui.hpp)")
      ->required();
  addRunOptions(win, winOpts);

  app.add_subcommand("list", "the exported procedures");

  PackRunOptions packOpts;
  auto* packCmd = app.add_subcommand("pack", "the month-end packs of the user's KAPOR.INI");
  packCmd->require_subcommand(1);
  auto* packRun = packCmd->add_subcommand("run", "run a pack's reports into one folder");
  packRun->add_option("NAME", packOpts.name, "the pack ([pack NAME] in KAPOR.INI)")->required();
  packRun->add_option("--period", packOpts.period, "the pack's month, YYYY-MM");
  packRun->add_option("--out", packOpts.outDir, "where the pack's folder goes (default: .)");
  packRun->add_option("--log", packOpts.log, "append progress and messages to this file");
  packRun->add_option("--db", packOpts.run.db, "database (default: [database] connection)");
  packRun->add_option("--company", packOpts.run.company, "company code (default: the first)");
  packRun->add_option("--now", packOpts.run.now, "fix the run's date: \"YYYY-MM-DD HH:MM:SS\"");
  packRun->add_flag("--trace-sql", packOpts.run.traceSql, "print each statement sent");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help asked for is a success; any other parse error is bad input, whatever CLI11 says.
    const int code = app.exit(e);
    return code == 0 ? kOk : kBadInput;
  }

  try {
    if (init->parsed()) {
      auto db = openNamedDatabase(dbTarget, true);
      data::createSchema(*db, {.partitionByPeriod = partitionByPeriod});
      std::cout << "created the tables in " << db->describe() << "\n";
      return kOk;
    }
    if (seed->parsed()) {
      auto db = openNamedDatabase(dbTarget, false);
      data::createSchema(*db);
      data::SeedOptions so;
      so.seed = seedValue;
      so.user = db->sessionUser();
      data::seedDemo(*db, so);
      std::cout << "seeded the demo company in " << db->describe() << "\n";
      return kOk;
    }
    if (imp->parsed()) {
      const data::TableDef* t = data::findTable(table);
      if (!t) throw InputError("no table " + table + " in the schema");
      auto db = openNamedDatabase(dbTarget, false);
      auto r = data::importCsv(*db, *t, csv);
      std::cout << "imported " << r.rows << " rows into " << table << "\n";
      return kOk;
    }
    if (app.got_subcommand("list")) return listProcedures();
    if (run->parsed()) return runProcedure(procedure, runOpts);
    if (win->parsed()) return runWindow(windowName, scriptPath, winOpts);
    if (rep->parsed()) return runReport(report, repOpts);
    if (packRun->parsed()) return runPack(packOpts);
    if (chk->parsed()) return runCheck(check, checkOpts);
  } catch (const std::exception& e) {
    std::cerr << "kapor: " << e.what() << "\n";
    return exitCodeOf(e);
  }
  return kOk;
}
