// kapor: the command line. Creates and fills databases, runs any exported procedure or report
// type without a window, and writes the pages as PDF or text.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <regex>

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

// Binds the options to the fields of o by reference. CLI11 writes them during app.parse, so o has
// to live until the parse is over and must not move in between.
void addRunOptions(CLI::App* c, RunOptions& o) {
  c->add_option("--db", o.db,
                "base de datos: un archivo SQLite o una conexión PostgreSQL (por omisión: "
                "connection de [database] en el KAPOR.INI del usuario)");
  c->add_option("--set", o.sets, "NOMBRE=VALOR: asigna una variable global (GLO:..., ZUL:...)");
  c->add_option("--set-from", o.setsFrom,
                "NOMBRE=ARCHIVO: asigna a la variable el contenido del archivo (sentencias y "
                "filtros largos)");
  c->add_option("--pdf", o.pdf, "escribe las páginas del informe en este PDF");
  c->add_option("--text", o.text,
                "escribe las páginas como texto en este archivo (- es la salida estándar)");
  c->add_option("--now", o.now, "fija la fecha y hora del informe: \"AAAA-MM-DD HH:MM:SS\"");
  c->add_option("--company", o.company, "código de la compañía (por omisión: la primera)");
  c->add_option("--destination", o.destination,
                "destino (ZUL:DESTINO): Archivo, Disco, MetaFile, Email, ...");
  c->add_option("--file-base", o.fileBase, "base del nombre de los archivos (ZUL:TMPFILE)");
  c->add_flag("--trace-sql", o.traceSql, "muestra cada sentencia enviada a la base de datos");
  c->add_option("--export", o.exportFormat,
                "elige \"Exportacion\" en la vista previa: HTML, EXCEL, WORD, ASCII o XML");
  c->add_option("--export-file", o.exportFile,
                "archivo de la exportación (por omisión: el nombre del informe)");
  c->add_flag("--print", o.print,
              "imprime desde la vista previa (ZUL:GENPRINT o la impresora por omisión)");
}

// The report's lines as files, beside its pages.
void addLineOptions(CLI::App* c, RunOptions& o) {
  // Kept apart from addRunOptions because just run and report take these; check, window and
  // globals share the other options without them.
  c->add_option("--xlsx", o.xlsx,
                "write the report as a spreadsheet: its groups as outline levels, its totals as "
                "formulas");
  c->add_option("--csv", o.csv, "write the report's lines as CSV records (RFC 4180, UTF-8)");
  c->add_flag("--csv-bom", o.csvBom, "begin the CSV file with a byte-order mark");
}

// An entry whose p.run is empty has nothing to call and is shown as "pendiente". The counter is
// raised before it is printed, so the numbering starts at 1.
int listProcedures() {
  int i = 0;
  for (const auto& e : registry().entries()) {
    const Procedure& p = e.procedure;
    std::printf("%2d  %-22s %-9s %-13s %s\n", ++i, p.name.c_str(), p.kind.c_str(),
                p.run ? "disponible" : "pendiente", p.title.c_str());
  }
  // Apart, so that the list of the 36 stays as the suite knows it.
  std::printf("\npropios del módulo, no exportados:\n");
  // The four leading blanks take the place of the two-digit number and its two spaces above, which
  // keeps the columns of both lists in line.
  for (const auto& e : registry().own()) {
    const Procedure& p = e.procedure;
    std::printf("    %-22s %-9s %-13s %s\n", p.name.c_str(), p.kind.c_str(),
                p.run ? "disponible" : "pendiente", p.title.c_str());
  }
  return kOk;
}

// CLI11 words its complaints in English; the person reads them in Spanish.
std::string spanish(const CLI::ParseError& e) {
  // The text needs a name of its own: smatch holds iterators into the string it searched, so m[1]
  // is good just as long as w lives. The tests below run in order and the first match wins.
  const std::string w = e.what();
  std::smatch m;
  if (std::regex_search(w, m,
                        std::regex("^The following arguments? (?:was|were) not expected: (.*)$")))
    return "opción o argumento no esperado: " + m[1].str();
  // Has to come before the general "is required" pattern, which would match this sentence as well
  // and answer "falta A subcommand".
  if (w == "A subcommand is required")
    return "falta la orden: db, list, run, report, check, window, globals o pack";
  // "--year is required" becomes "falta --year".
  if (std::regex_search(w, m, std::regex("^(.*) is required$"))) return "falta " + m[1].str();
  // "--db: At Most 1 required but received 2" becomes "--db se dio 2 veces; se admite una".
  if (std::regex_search(w, m, std::regex("^(\\S+): At Most 1 required but received (\\d+)$")))
    return m[1].str() + " se dio " + m[2].str() + " veces; se admite una";
  // "--db: 1 required TEXT missing" becomes "--db necesita un valor"; the count and the type name
  // are matched but dropped.
  if (std::regex_search(w, m, std::regex("^(\\S+): (\\d+) required (\\S+) missing$")))
    return m[1].str() + " necesita un valor";
  if (std::regex_search(w, m, std::regex("^(.*) requires (.*)$")))
    return m[1].str() + " necesita " + m[2].str();
  if (std::regex_search(w, m, std::regex("^(.*) excludes (.*)$")))
    return m[1].str() + " no se puede usar con " + m[2].str();
  if (std::regex_search(w, m, std::regex("^Could not convert: (.*)$")))
    return "valor no válido: " + m[1].str();
  // A message that fits none of the patterns is passed on in its own words, so an unforeseen
  // complaint still reaches the person.
  return "opciones no válidas: " + w;
}

// Builds the command tree, parses argv into the locals below and then calls the function of the
// command that was parsed. The result is the exit code of the process. No CLI11 callbacks are
// used: the dispatch after the parse decides what runs, so a new command needs both its
// add_subcommand and a branch there.
int command(int argc, char** argv) {
  CLI::App app{"KAPOR: informes contables de la nómina"};
  // Subcommands inherit the help flag when they are created, so this has to stand before the first
  // add_subcommand or their help would keep the default English description.
  app.set_help_flag("-h,--help", "muestra esta ayuda y termina");
  app.require_subcommand(1);
  auto fmt = app.get_formatter();
  fmt->label("Usage", "Uso");
  fmt->label("OPTIONS", "OPCIONES");
  fmt->label("SUBCOMMAND", "ORDEN");
  fmt->label("SUBCOMMANDS", "ÓRDENES");
  fmt->label("Options", "Opciones");
  fmt->label("Positionals", "Argumentos");
  fmt->label("Subcommands", "Órdenes");
  fmt->label("REQUIRED", "OBLIGATORIO");
  fmt->label("TEXT", "TEXTO");
  fmt->label("UINT", "ENTERO");

  // Only the command named gets its options: making every command's costs a run more than
  // parsing its own. No name, or one that is no command, gets them all, and with them the
  // help and the messages as they always were.
  const std::string named = argc > 1 ? argv[1] : "";
  // The names listed here have to match the add_subcommand calls below. A command left out of the
  // list would still work, because an unknown name gets every option, but it would lose the
  // saving.
  bool known = false;
  for (const char* c : {"db", "run", "report", "check", "window", "globals", "list", "pack"})
    known = known || named == c;
  // For "kapor report --year 2025", named is "report" and this holds for "report" alone. For
  // "kapor --help", known stays false and it holds for each command.
  auto wanted = [&](const char* command) { return !known || named == command; };

  auto* dbCmd = app.add_subcommand("db", "crea y llena una base de datos");
  dbCmd->require_subcommand(1);
  // Shared by init, seed and import. That is sound because db accepts exactly one of them per run,
  // so a single --db can write it.
  std::string dbTarget;
  auto* init = dbCmd->add_subcommand("init", "crea las tablas");
  bool partitionByPeriod = false;
  auto* seed = dbCmd->add_subcommand("seed", "llena la compañía de demostración");
  bool demo = false;
  // Stays in force when --seed is not given, so seedings without the option start from the same
  // number.
  unsigned seedValue = 2026;
  auto* imp = dbCmd->add_subcommand("import", "importa un archivo CSV en una tabla");
  std::string table, csv;
  if (wanted("db")) {
    init->add_option("--db", dbTarget, "archivo SQLite o conexión PostgreSQL");
    init->add_flag("--partition-by-period", partitionByPeriod,
                   "PostgreSQL: MCN particionada por año y mes contables");
    seed->add_option("--db", dbTarget, "archivo SQLite o conexión PostgreSQL");
    // Being required, the flag acts as a confirmation: "db seed" without --demo stops at the parse
    // and no database is opened.
    seed->add_flag("--demo", demo, "la compañía de demostración")->required();
    seed->add_option("--seed", seedValue, "semilla de los datos al azar");
    imp->add_option("--db", dbTarget, "archivo SQLite o conexión PostgreSQL");
    imp->add_option("TABLE", table, "nombre de la tabla")->required();
    imp->add_option("FILE", csv, "archivo CSV con una fila de encabezado")->required();
  }

  // Declared outside the if, like the other targets, because CLI11 keeps references to them until
  // the parse and the dispatch reads them afterwards.
  RunOptions runOpts;
  std::string procedure;
  auto* run =
      app.add_subcommand("run", "ejecuta un procedimiento exportado por su nombre, tal como está");
  if (wanted("run")) {
    run->add_option("PROCEDURE", procedure, "por ejemplo TNLG:RPTMCNCCO")->required();
    addRunOptions(run, runOpts);
    addLineOptions(run, runOpts);
  }

  RunOptions repOpts;
  ReportOptions report;
  auto* rep = app.add_subcommand(
      "report", "ejecuta un tipo de informe como lo hace \"Aceptar\" en la ventana principal");
  if (wanted("report")) {
    rep->add_option("TYPE", report.type, "por ejemplo \"Centro de Costo Sumario\"")->required();
    rep->add_option("--year", report.year, "año contable (GLO:ANO_A)");
    rep->add_option("--month", report.month, "mes contable de 1 a 12 (GLO:MES_M)");
    rep->add_option("--vouchers", report.vouchers,
                    "rango de comprobantes DESDE-HASTA (GLO:CMP_D, GLO:CMP_H)");
    rep->add_option("--payroll", report.payroll,
                    "TIPO/CLASE/AÑO/MES/PERIODO: selecciona también por nómina");
    rep->add_flag("--blank-cost-centres", report.blankCostCentres,
                  "incluye los centros de costo en blanco (GLO:CCOB)");
    rep->add_flag("--page-per-group", report.pagePerGroup,
                  "página nueva después de cada grupo (GLO:SALTO)");
    rep->add_option(
        "--source", report.source,
        "\"Clasificado\": fuente de los movimientos (GLO:FUENTE), por omisión Parafiscales");
    rep->add_option(
        "--kind", report.kind,
        "\"Clasificado\": tipo de informe (GLO:INFORME), por omisión \"Empleado Detallado\"");
    rep->add_option("--range", report.ranges,
                    "\"Clasificado\": DIMENSION=DESDE..HASTA, repetida en orden de prioridad "
                    "(\"CCosto=100..199\")");
    addRunOptions(rep, repOpts);
    addLineOptions(rep, repOpts);
  }

  RunOptions checkOpts;
  CheckOptions check;
  auto* chk = app.add_subcommand(
      "check", "\"Cuadre del Periodo\": comprobantes que no cuadran y movimientos por revisar");
  if (wanted("check")) {
    // Year and month are compulsory here, while report accepts a run without them.
    chk->add_option("--year", check.year, "año contable (GLO:ANO_A)")->required();
    chk->add_option("--month", check.month, "mes contable de 1 a 12 (GLO:MES_M)")->required();
    chk->add_option("--vouchers", check.vouchers,
                    "rango de comprobantes DESDE-HASTA (GLO:CMP_D, GLO:CMP_H); por omisión todos");
    chk->add_option("--payroll", check.payroll,
                    "TIPO/CLASE/AÑO/MES/PERIODO: solo los movimientos de ese periodo de nómina");
    addRunOptions(chk, checkOpts);
  }

  RunOptions winOpts;
  std::string windowName, scriptPath;
  auto* win =
      app.add_subcommand("window", "reproduce un guion de valores y pulsaciones en una ventana");
  if (wanted("window")) {
    win->add_option("WINDOW", windowName, "por ejemplo TNLG:WINMCN")->required();
    win->add_option("--script", scriptPath, "el guion (vea src/selection/scripted_ui.hpp)")
        ->required();
    addRunOptions(win, winOpts);
  }

  RunOptions globOpts;
  auto* glob = app.add_subcommand(
      "globals", "muestra en JSON las variables globales después de las asignaciones dadas");
  if (wanted("globals")) addRunOptions(glob, globOpts);

  app.add_subcommand("list", "los procedimientos exportados");

  PackRunOptions packOpts;
  auto* packCmd =
      app.add_subcommand("pack", "los paquetes de fin de mes del KAPOR.INI del usuario");
  packCmd->require_subcommand(1);
  auto* packRun =
      packCmd->add_subcommand("run", "ejecuta los informes de un paquete en una carpeta");
  if (wanted("pack")) {
    packRun->add_option("NAME", packOpts.name, "el paquete ([pack NOMBRE] en KAPOR.INI)")
        ->required();
    packRun->add_option("--period", packOpts.period, "el mes del paquete, AAAA-MM");
    packRun->add_option("--out", packOpts.outDir,
                        "dónde va la carpeta del paquete (por omisión: .)");
    packRun->add_option("--log", packOpts.log, "añade el avance y los mensajes a este archivo");
    // The pack takes these four run options one by one instead of through addRunOptions: files,
    // destination and file base are set for each report by runItem, from the outputs the pack
    // lists.
    packRun->add_option("--db", packOpts.run.db,
                        "base de datos (por omisión: connection de [database])");
    packRun->add_option("--company", packOpts.run.company,
                        "código de la compañía (por omisión: la primera)");
    packRun->add_option("--now", packOpts.run.now,
                        "fija la fecha del informe: \"AAAA-MM-DD HH:MM:SS\"");
    packRun->add_flag("--trace-sql", packOpts.run.traceSql, "muestra cada sentencia enviada");
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // CLI11 throws its help requests as kinds of ParseError, so they have to be caught ahead of
    // the general handler, which would report them as bad input. app.exit prints the help and
    // returns 0 for it.
    return app.exit(e) == 0 ? kOk : kBadInput;
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e) == 0 ? kOk : kBadInput;
  } catch (const CLI::ParseError& e) {
    // Any parse error is bad input, whatever code CLI11 gives it.
    std::cerr << "kapor: " << spanish(e) << "\nUse --help para ver las opciones.\n";
    return kBadInput;
  }

  // Exactly one command has been parsed by now, so the order of the tests does not matter.
  // Exceptions derived from std::exception end as one line on standard error and the code that
  // exitCodeOf gives them.
  try {
    if (init->parsed()) {
      auto db = openNamedDatabase(dbTarget, true);
      data::createSchema(*db, {.partitionByPeriod = partitionByPeriod});
      std::cout << "tablas creadas en " << db->describe() << "\n";
      return kOk;
    }
    if (seed->parsed()) {
      auto db = openNamedDatabase(dbTarget, false);
      // The schema call comes before the rows here too, with default options;
      // --partition-by-period therefore has a say under init alone.
      data::createSchema(*db);
      data::SeedOptions so;
      so.seed = seedValue;
      so.user = db->sessionUser();
      data::seedDemo(*db, so);
      std::cout << "compañía de demostración cargada en " << db->describe() << "\n";
      return kOk;
    }
    if (imp->parsed()) {
      // The table is looked up before the database is opened, so a mistyped name fails without a
      // connection being made.
      const data::TableDef* t = data::findTable(table);
      if (!t) throw InputError("la tabla " + table + " no está en el esquema");
      auto db = openNamedDatabase(dbTarget, false);
      auto r = data::importCsv(*db, *t, csv);
      std::cout << r.rows << " filas importadas en " << table << "\n";
      return kOk;
    }
    // No pointer to this subcommand was kept, as it has no options, so it is asked for by name.
    if (app.got_subcommand("list")) return listProcedures();
    if (run->parsed()) return runProcedure(procedure, runOpts);
    if (win->parsed()) return runWindow(windowName, scriptPath, winOpts);
    if (rep->parsed()) return runReport(report, repOpts);
    if (glob->parsed()) return showGlobals(globOpts);
    if (packRun->parsed()) return runPack(packOpts);
    if (chk->parsed()) return runCheck(check, checkOpts);
  } catch (const std::exception& e) {
    std::cerr << "kapor: " << e.what() << "\n";
    return exitCodeOf(e);
  }
  // Parsing requires a command, and db and pack each require one of their own, so one of the
  // branches above has already returned.
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  // The locals of command, the database handles among them, are destroyed on its return. Work that
  // must be finished has to be done by then, since nothing is cleaned up after this point.
  const int code = command(argc, argv);
  // The command has written and closed its files and closed its database, the journal's files
  // with it. What is left is memory and the objects of the program's own start, which the
  // process takes with it faster than their destructors would.
  std::cout.flush();
  // Covers the C streams, where listProcedures leaves its lines through printf; _Exit is not bound
  // to write out what they still hold.
  std::fflush(nullptr);
  // Runs no destructors of static objects and no atexit handlers, so code that relies on either
  // would silently not happen.
  std::_Exit(code);
}
