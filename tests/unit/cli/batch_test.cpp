// The command line: exit codes by kind through the real program, "Concepto Detallado" prepared
// as the main window prepares it, and statements traced where the database is called.
#include "batch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/database.hpp"
#include "data/traced_database.hpp"
#include "registry/registry.hpp"
#include "runtime/render.hpp"
#include "selection/scripted_ui.hpp"
#include "services/db_suite.hpp"
#include "ui/batch_ui.hpp"

namespace kapor::cli {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Company "01" with March 2026 open, two vouchers and postings of two concepts; the user may
// run everything unless `rights` is false.
void fillCompany(const std::string& path, bool rights) {
  auto db = data::openDatabase(path, true);
  data::createSchema(*db);
  if (rights)
    db->exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')",
             {db->sessionUser()});
  db->exec("INSERT INTO CIA (COMPANIA, NOMBRE, NIT) VALUES ('01', 'Prueba S.A.S.', '900')");
  db->exec("INSERT INTO CPC (COMPANIA, ANO, MES) VALUES ('01', '2026', '03')");
  for (const char* v : {"000100", "000200"})
    db->exec("INSERT INTO CBT (COMPANIA, COMPROBANTE) VALUES ('01', ?)", {std::string(v)});
  db->exec("INSERT INTO CPT (CONCEPTO, DESCRIPCION) VALUES ('0001', 'Sueldo')");
  db->exec("INSERT INTO CPT (CONCEPTO, DESCRIPCION) VALUES ('0201', 'Salud')");
  const char* rows[][4] = {{"000100", "0001", "DB", "1000"},
                           {"000100", "0201", "CR", "40"},
                           {"000200", "0001", "DB", "500"}};
  for (const auto& r : rows)
    db->exec("INSERT INTO MCN (ANO, MES, COMPROBANTE, COD_CONTABLE, NIT, CCOSTO, CONCEPTO, TIPO, "
             "VALOR) VALUES ('2026', '03', ?, '510506', '800', 'C100', ?, ?, ?)",
             {std::string(r[0]), std::string(r[1]), std::string(r[2]), std::stod(r[3])});
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    dir_ = fs::temp_directory_path() /
           ("kapor_cli_" + std::to_string(getpid()) + "_" + std::to_string(n++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    db_ = (dir_ / "empresa.db").string();
    fillCompany(db_, true);
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Run {
    int code;
    std::string err;
  };
  // The real program with `args`; its exit code and standard error.
  Run kapor(const std::string& args) {
    const fs::path err = dir_ / "stderr";
    const std::string cmd = std::string(KAPOR_BINARY_DIR) + "/apps/cli/kapor " + args + " >" +
                            (dir_ / "stdout").string() + " 2>" + err.string();
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(err)};
  }

  fs::path dir_;
  std::string db_;
};

TEST_F(Cli, ExitCodesByKindOfEnding) {
  const std::string noRights = (dir_ / "sin_derechos.db").string();
  fillCompany(noRights, false);
  const std::string period = " --year 2026 --month 3 --vouchers 000000-999999";
  const std::string sumario = "report \"Centro de Costo Sumario\" --db " + db_ + period;
  const std::string ok = " --text " + (dir_ / "ok.txt").string();
  const std::string byName = "run TNLG:RPTMCNCCO --db " + db_ +
                             " --set GLO:ANO_A=2026 --set GLO:MES_M=3 --set GLO:CMP_D=000000 "
                             "--set GLO:CMP_H=999999";
  const std::string fifo = (dir_ / "tuberia").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string args;
    int code;
    const char* said;  // a piece of what standard error says
  };
  const Case cases[] = {
      {"completed", sumario + ok, 0, ""},
      {"help", "--help", 0, ""},
      // The command line's own complaints: bad input, in Spanish.
      {"unknown option", sumario + ok + " --bogus", 1, "no esperado: --bogus"},
      {"no command", "", 1, "falta la orden"},
      // Each command knows its own options and those only; an unknown command is no command.
      {"an unknown command", "informe --db " + db_, 1, "falta la orden"},
      {"another command's option", byName + ok + " --year 2026", 1, "no esperado"},
      {"a required option of a command within a command", "db seed --db " + db_, 1,
       "falta --demo"},
      {"missing report type", "report --db " + db_, 1, "falta TYPE"},
      {"an option twice", sumario + ok + " --year 2026", 1, "--year se dio 2 veces"},
      {"unknown global", byName + ok + " --set GLO:NOPE=1", 1, "desconocida: GLO:NOPE"},
      {"month out of range",
       "report \"Centro de Costo Sumario\" --db " + db_ + ok + " --year 2026 --month 13", 1,
       "de 1 a 12"},
      {"a year longer than its global",
       "report \"Centro de Costo Sumario\" --db " + db_ + ok +
           " --year 20261 --month 3 --vouchers 000000-999999",
       1, "GLO:ANO_A admite hasta 4 caracteres"},
      {"a date that does not exist", sumario + ok + " --now '2031-13-45 99:99:99'", 1, "--now"},
      {"missing database",
       "report \"Centro de Costo Sumario\" --db " + (dir_ / "nada.db").string() + period + ok, 1,
       "nada.db"},
      // The main window's final check, through the same dispatcher.
      {"no year",
       "report \"Centro de Costo Sumario\" --db " + db_ + " --month 3 --vouchers 000000-999999" +
           ok,
       1, "Diligencie Campos de Pantalla\nkapor: falta: --year"},
      {"no vouchers",
       "report \"Centro de Costo Sumario\" --db " + db_ + " --year 2026 --month 3" + ok, 1,
       "falta: --vouchers"},
      {"a period missing from CPC",
       "report \"Cuenta Sumario\" --db " + db_ + " --year 2026 --month 4 --vouchers 0-9" + ok, 1,
       "no existe en CPC para la compañía 01"},
      {"a reversed range",
       "report \"Centro de Costo Sumario\" --db " + db_ +
           " --year 2026 --month 3 --vouchers 000200-000100" + ok,
       1, "El comprobante inicial 000200 es mayor que el final 000100"},
      {"no output asked for", sumario, 1, "no se pidió ninguna salida"},
      {"the lines alone are an output", sumario + " --csv " + (dir_ / "lineas.csv").string(), 0,
       ""},
      {"a bad filter", byName + ok + " --set 'GLO:FILTRO=MCN:Ano = ='", 1,
       "Expresión de filtro (GLO:FILTRO) no válida"},
      {"--export on a report without it", sumario + ok + " --export HTML", 1,
       "no ofrece \"Exportacion\"; la ofrecen TNLG:RPTMCNCCODET"},
      {"an unknown export format",
       "report \"Cuenta Sumario\" --db " + db_ + period + ok + " --export FOO", 1,
       "formato \"FOO\" desconocido"},
      {"a pipe as --text", sumario + " --text " + fifo, 1, "no es un archivo regular"},
      {"a pipe as the logo", sumario + ok + " --set ZUL:LOGO=" + fifo, 1, "ZUL:LOGO"},
      {"a pipe as the delimited file",
       sumario + ok + " --destination Archivo --file-base " + (dir_ / "tuberia").string() +
           "x --set-from ZUL:TMPFILE=" + (dir_ / "base").string(),
       1, "archivo delimitado"},
      {"rights borrowed from another application", sumario + ok + " --set ZUL:APLICACION=NOMINA", 1,
       "ZUL:APLICACION no se puede asignar"},
      // Failures: of the run, or of writing its pages after it.
      {"unwritable --pdf after a finished report",
       sumario + " --pdf " + (dir_ / "no" / "r.pdf").string(), 2, "no/r.pdf"},
      {"unwritable --text after a finished report",
       sumario + " --text " + (dir_ / "no" / "r.txt").string(), 2, "no se pudo escribir"},
      {"--text on a full disk", sumario + " --text /dev/full", 2, "No space left"},
      {"--pdf on a full disk", sumario + " --pdf /dev/full", 2, "/dev/full"},
      {"an Archivo file that cannot be written",
       sumario + ok + " --destination Archivo --file-base " + (dir_ / "no" / "r").string(), 2,
       "no/r.syt"},
      {"refused right", "report \"Centro de Costo Sumario\" --db " + noRights + period + ok, 3,
       "rechazado"},
      {"window that cannot be shown", "run TNLG:WINMCN --db " + db_, 4,
       "cancelado\nkapor: la línea de comandos no muestra ventanas"},
      {"tipo de informe desconocido", "report \"Nada Parecido\" --db " + db_ + period + ok, 1,
       "tipo de informe desconocido"},
      {"classified: unknown source",
       "report Clasificado --db " + db_ + period + ok + " --source Nada", 1,
       "las opciones son Nomina, Definitivas, Ajustes, Autoliquidacion"},
      {"classified: kind the source does not offer",
       "report Clasificado --db " + db_ + period + ok + " --source Nomina --kind Totalizado", 1,
       "las opciones son Empleado Detallado, Empleado Resumido"},
      {"classified: unknown dimension",
       "report Clasificado --db " + db_ + period + ok + " --range Zona=1..2", 1,
       "no hay una dimensión \"Zona\" aquí; las dimensiones son Empleado, Area"},
      {"classified: a range without a dimension",
       "report Clasificado --db " + db_ + period + ok + " --range =1..2", 1,
       "no nombra ninguna dimensión"},
      {"classified: without an output", "report Clasificado --db " + db_ + period, 1,
       "no se pidió ninguna salida"},
      {"classified: a period missing from CPC",
       "report Clasificado --db " + db_ + " --year 2026 --month 4 --vouchers 0-9" + ok, 1,
       "no existe en CPC"},
      {"classified options on another type", sumario + ok + " --source Nomina", 1,
       "opciones de \"Clasificado\""},
  };
  // The file --set-from reads for the pipe case: the base whose ".syt" is the pipe.
  std::ofstream(dir_ / "base") << fifo.substr(0, fifo.size() - 4) << "\n";
  ::rename(fifo.c_str(), (fifo.substr(0, fifo.size() - 4) + ".syt").c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& c : cases) {
    const Run r = kapor(c.args);
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << "\n" << r.err;
  }
  EXPECT_TRUE(fs::exists(dir_ / "ok.txt"));
  // Nothing the refused runs began to write is left behind.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// `kapor run` takes the selection as it stands, but says so when its period has no CPC row,
// and a month given as "3" is the stored "03".
TEST_F(Cli, RunWarnsOfAPeriodMissingFromCpcAndTakesTheStoredMonth) {
  const std::string base = "run KAPO:RPTMCNCTASUM --db " + db_ +
                           " --set GLO:CMP_D=000000 --set GLO:CMP_H=999999 --set GLO:ANO_A=2026"
                           " --text " +
                           (dir_ / "r.txt").string();
  const Run missing = kapor(base + " --set GLO:MES_M=4");
  EXPECT_EQ(missing.code, 0) << missing.err;
  EXPECT_NE(missing.err.find("aviso: el periodo contable GLO:ANO_A=\"2026\" GLO:MES_M=\"04\" no "
                             "tiene fila en CPC para la compañía 01"),
            std::string::npos)
      << missing.err;
  const Run stored = kapor(base + " --set GLO:MES_M=3");
  EXPECT_EQ(stored.code, 0) << stored.err;
  EXPECT_EQ(stored.err.find("aviso"), std::string::npos) << stored.err;
  // The stored form reaches the report: its postings print.
  EXPECT_NE(readFile(dir_ / "r.txt").find("1,500.00"), std::string::npos)
      << readFile(dir_ / "r.txt");
}

// The classification service of the test: it leaves one concept's condition and counts calls.
class ClassifyingSuite : public DbSuite {
 public:
  using DbSuite::DbSuite;
  bool TRIVU_WINCLA(const std::string& table, std::string& filtrado) override {
    ++calls;
    if (table != "MCN") return false;
    filtrado = "MCN.CONCEPTO = '0201'";
    return true;
  }
  int calls = 0;
};

// What a run left: the globals the report reads and its pages.
struct Prepared {
  int classifications = 0;
  Outcome outcome = Outcome::None;
  std::string ano, mes, desde, hasta, tipo, filtrado, pages;
};

TEST_F(Cli, ConceptoDetalladoIsPreparedAsTheMainWindowPreparesIt) {
  auto open = [&](Ui& ui) {
    auto m = std::make_unique<Module>(data::openDatabase(db_), ui, registered());
    m->init(nullptr, nullptr);
    selectCompany(*m, "01");
    m->session.A_VERONLY = 1;
    m->fixedNow = std::make_pair(Date{2026, 12, 22}, Time{9, 30, 0});
    auto suite = std::make_unique<ClassifyingSuite>(
        m->db(), [mp = m.get()]() -> Ui& { return mp->ui(); });
    m->setSuite(std::move(suite));
    // A condition a previous report left behind must not reach this one.
    m->sel.FILTRADO = "MCN.CONCEPTO = '0001'";
    return m;
  };
  auto prepared = [](Module& m) {
    Prepared p;
    p.classifications = static_cast<ClassifyingSuite&>(m.suite()).calls;
    p.outcome = m.outcome;
    p.ano = m.sel.ANO_A;
    p.mes = m.sel.MES_M;
    p.desde = m.sel.CMP_D;
    p.hasta = m.sel.CMP_H;
    p.tipo = m.sel.INF_MCN;
    p.filtrado = m.sel.FILTRADO;
    if (m.lastDocument) p.pages = runtime::renderText(*m.lastDocument);
    return p;
  };

  // The main window, as a person fills it.
  selection::ScriptedUi scripted(
      "?glo:ano_a = 2026\n"
      "?glo:mes_m = 3\n"
      "?glo:cmp_d = 000100\n"
      "?glo:cmp_h = 000200\n"
      "?GLO:INF_MCN = Concepto Detallado\n"
      "press ?OkButton\n"
      "press ?Cancel\n");
  auto viaWindow = open(scripted);
  viaWindow->call("TNLG:WINMCN");
  const Prepared window = prepared(*viaWindow);

  // The command line's path, with the options a script would give.
  BatchUi batch;
  auto viaCli = open(batch);
  ReportOptions r;
  r.type = "Concepto Detallado";
  r.year = "2026";
  r.month = "3";
  r.vouchers = "000100-000200";
  RunOptions text;
  text.text = (dir_ / "cptd.txt").string();
  EXPECT_EQ(runReportIn(*viaCli, r, text), kOk);
  const Prepared cli = prepared(*viaCli);

  EXPECT_EQ(cli.classifications, 1);
  EXPECT_EQ(window.classifications, 1);
  EXPECT_EQ(cli.outcome, Outcome::Completed);
  EXPECT_EQ(cli.ano, window.ano);
  EXPECT_EQ(cli.mes, window.mes);
  EXPECT_EQ(cli.desde, window.desde);
  EXPECT_EQ(cli.hasta, window.hasta);
  EXPECT_EQ(cli.tipo, window.tipo);
  EXPECT_EQ(cli.filtrado, "MCN.CONCEPTO = '0201'");
  EXPECT_EQ(window.filtrado, cli.filtrado);
  ASSERT_FALSE(cli.pages.empty());
  EXPECT_EQ(cli.pages, window.pages);
  // The service's condition shaped the pages: the other concept is left out.
  EXPECT_NE(cli.pages.find("Salud"), std::string::npos) << cli.pages;
  EXPECT_EQ(cli.pages.find("Sueldo"), std::string::npos) << cli.pages;
}

// "Clasificado" through the real program, by its options and through the window's script:
// the same statement reaches the same report, which prints the payroll posting of its range.
TEST_F(Cli, ClassifiedRunsByItsOptionsAndThroughItsWindow) {
  {
    auto db = data::openDatabase(db_);
    db->exec("INSERT INTO MCN (ANO, MES, COMPROBANTE, COD_CONTABLE, CCOSTO, EMPLEADO, CONCEPTO, "
             "TIPO, VALOR, TIPO_PPR) VALUES ('2026', '03', '000100', '510506', 'C100', 'E1', "
             "'0001', 'DB', 2500, 'N'), ('2026', '03', '000100', '510506', 'C200', 'E2', '0001', "
             "'DB', 700, 'N')");
  }
  const fs::path script = dir_ / "clasificado.script";
  std::ofstream(script) << "?GLO:FUENTE = Nomina\n"
                           "?GLO:INFORME = Empleado Resumido\n"
                           "?List = CCosto\n"
                           "press ?Button2\n"
                           "  ?QCL:CNS = 1\n"
                           "  ?QCL:DESDE = C100\n"
                           "  ?QCL:HASTA = C150\n"
                           "  press ?Button2\n"
                           "press ?Button3\n"
                           "press ?Cancel\n";
  const std::string fixed = " --db " + db_ + " --now \"2026-12-22 09:30:00\" --trace-sql";
  const Run byWindow =
      kapor("window TNLG:WINCLAMCN --script " + script.string() + " --set GLO:ANO_A=2026 "
            "--set GLO:MES_M=03 --set GLO:CMP_D=000000 --set GLO:CMP_H=999999 --text " +
            (dir_ / "window.txt").string() + fixed);
  ASSERT_EQ(byWindow.code, 0) << byWindow.err;
  EXPECT_NE(readFile(dir_ / "stdout").find("progress Tnlg:RptMcnClaRst"), std::string::npos);
  const Run byOptions = kapor(
      "report Clasificado --year 2026 --month 3 --vouchers 000000-999999 --source nomina --kind "
      "\"empleado resumido\" --range CCosto=C100..C150 --text " + (dir_ / "options.txt").string() +
      fixed);
  ASSERT_EQ(byOptions.code, 0) << byOptions.err;
  // One statement, as --trace-sql shows it inside the select of the fields the report reads.
  auto statement = [](const std::string& err) {
    const auto at = err.find("SELECT * FROM MCN WHERE MCN.TIPO_PPR = 'N'");
    return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
  };
  EXPECT_NE(statement(byOptions.err), "") << byOptions.err;
  EXPECT_EQ(statement(byOptions.err), statement(byWindow.err));
  const std::string pages = readFile(dir_ / "options.txt");
  EXPECT_EQ(pages, readFile(dir_ / "window.txt"));
  EXPECT_NE(pages.find("RESUMEN General"), std::string::npos) << pages;
  EXPECT_NE(pages.find("2,500"), std::string::npos) << pages;
  EXPECT_EQ(pages.find("700"), std::string::npos) << pages;  // outside the range
}

TEST_F(Cli, TraceSqlShowsEveryStatementWhereTheDatabaseIsCalled) {
  // A SQL-driven report: the period walk's record view over CPC, then its statement on MCN,
  // which this summary reads by voucher and account.
  const Run r = kapor("report \"Cuenta Sumario\" --db " + db_ +
                      " --year 2026 --month 3 --vouchers 000000-999999 --trace-sql --text -");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto cpc = r.err.find("SQL: SELECT CPC.");
  const auto mcn = r.err.find(" FROM ( SELECT * FROM MCN ");
  ASSERT_NE(cpc, std::string::npos) << r.err;
  // The view's query with the period it was given as bound values.
  const std::string line = r.err.substr(cpc, r.err.find('\n', cpc) - cpc);
  EXPECT_NE(line.find(" FROM CPC WHERE "), std::string::npos) << line;
  for (const char* value : {"-- values: '01'", "'2026'", "'03'"})
    EXPECT_NE(line.find(value), std::string::npos) << value << " in " << line;
  ASSERT_NE(mcn, std::string::npos) << r.err;
  EXPECT_LT(cpc, mcn);
  // A record-view report shows its view's query over MCN too.
  const Run v = kapor("report \"Centro de Costo Sumario\" --db " + db_ +
                      " --year 2026 --month 3 --vouchers 000000-999999 --trace-sql --text -");
  ASSERT_EQ(v.code, 0) << v.err;
  EXPECT_NE(v.err.find(" FROM MCN WHERE "), std::string::npos) << v.err;
  // Without the flag nothing is traced.
  EXPECT_EQ(kapor("report \"Cuenta Sumario\" --db " + db_ +
                  " --year 2026 --month 3 --vouchers 000000-999999 --text -")
                .err.find("SQL:"),
            std::string::npos);
}

// --pdf and --text are written as the pages finish: while the report still reads the database,
// the files hold its first pages; when it ends they are the files of its whole document.
TEST_F(Cli, ThePagesReachTheirFilesWhileTheReportRuns) {
  {
    auto db = data::openDatabase(db_);
    for (int i = 0; i < 150; ++i)
      db->exec("INSERT INTO MCN (ANO, MES, COMPROBANTE, COD_CONTABLE, NIT, CCOSTO, CONCEPTO, "
               "TIPO, VALOR) VALUES ('2026', '03', '000100', '510506', ?, 'C100', '0001', 'DB', 1)",
               {std::to_string(1000 + i)});
  }
  const fs::path pdf = dir_ / "r.pdf", txt = dir_ / "r.txt";
  BatchUi quiet;
  std::size_t textDuringRun = 0, pdfDuringRun = 0;
  auto db = std::make_unique<data::TracedDatabase>(
      data::openDatabase(db_), [&](data::Channel, const std::string& sql) {
        // The totals are proved after the last row is read, before the report ends.
        if (sql.find("kapor_sum(CASE") == std::string::npos) return;
        std::error_code ec;
        textDuringRun = fs::file_size(txt, ec);
        pdfDuringRun = fs::file_size(pdf, ec);
      });
  Module m(std::move(db), quiet, registered());
  m.init(nullptr, nullptr);
  selectCompany(m, "01");
  ReportOptions r;
  r.type = "Concepto Detallado";
  r.year = "2026";
  r.month = "3";
  r.vouchers = "000000-999999";
  RunOptions o;
  o.pdf = pdf.string();
  o.text = txt.string();
  ASSERT_EQ(runReportIn(m, r, o), kOk);
  ASSERT_TRUE(m.lastDocument);
  ASSERT_GE(m.lastDocument->pages.size(), 3u);
  EXPECT_GT(textDuringRun, 0u);
  EXPECT_GT(pdfDuringRun, 0u);
  EXPECT_LT(textDuringRun, fs::file_size(txt));
  runtime::renderPdf(*m.lastDocument, (dir_ / "end.pdf").string());
  EXPECT_EQ(readFile(pdf), readFile(dir_ / "end.pdf"));
  EXPECT_EQ(readFile(txt), runtime::renderText(*m.lastDocument));
}

// SIGINT or SIGTERM during a run is the user's "Cancelar": the run stops at its next step, the
// delimited file it had begun is removed and the previous one stays, exit 4 and "cancelado".
TEST_F(Cli, ASignalCancelsTheRunCleanly) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const fs::path syt = dir_ / "r.syt";
    std::ofstream(syt) << "bueno,\n";
    BatchUi quiet;
    bool raised = false;
    auto db = std::make_unique<data::TracedDatabase>(
        data::openDatabase(db_), [&](data::Channel, const std::string& sql) {
          // The signal comes while the report reads its movements.
          if (!raised && sql.find("FROM MCN") != std::string::npos) {
            raised = true;
            std::raise(sig);
          }
        });
    Module m(std::move(db), quiet, registered());
    m.init(nullptr, nullptr);
    selectCompany(m, "01");
    ReportOptions r;
    r.type = "Centro de Costo Sumario";
    r.year = "2026";
    r.month = "3";
    r.vouchers = "000000-999999";
    RunOptions o;
    o.destination = "Archivo";
    o.fileBase = (dir_ / "r").string();
    o.text = (dir_ / "r.txt").string();
    testing::internal::CaptureStderr();
    const int code = runReportIn(m, r, o);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(raised);
    EXPECT_EQ(code, kCancelled) << err;
    EXPECT_NE(err.find("cancelado"), std::string::npos) << err;
    EXPECT_EQ(readFile(syt), "bueno,\n");
    EXPECT_FALSE(fs::exists(dir_ / "r.txt"));
    for (const auto& e : fs::directory_iterator(dir_))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
  // Outside a run the signals are the system's again.
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace kapor::cli
