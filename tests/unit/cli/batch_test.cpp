// The command line: exit codes by kind through the real program, "Concepto Detallado" prepared
// as the main window prepares it, and statements traced where the database is called.
#include "batch.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/database.hpp"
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
  struct Case {
    const char* what;
    std::string args;
    int code;
    const char* said;  // a piece of what standard error says
  };
  const Case cases[] = {
      {"completed", sumario + " --text " + (dir_ / "ok.txt").string(), 0, ""},
      {"help", "--help", 0, ""},
      {"unknown option", sumario + " --bogus", 1, "--bogus"},
      {"no command", "", 1, "subcommand is required"},
      {"missing report type", "report --db " + db_, 1, "TYPE is required"},
      {"unknown global", "run TNLG:RPTMCNCCO --db " + db_ + " --set GLO:NOPE=1", 1,
       "unknown global: GLO:NOPE"},
      {"month out of range", "report \"Centro de Costo Sumario\" --db " + db_ +
                                 " --year 2026 --month 13", 1, "must be 1 to 12"},
      {"missing database",
       "report \"Centro de Costo Sumario\" --db " + (dir_ / "nada.db").string() + period, 1,
       "database file not found"},
      {"unknown report type", "report \"Nada Parecido\" --db " + db_ + period, 1,
       "unknown report type"},
      {"unwritable --pdf after a finished report", sumario + " --pdf " +
                                                       (dir_ / "no" / "r.pdf").string(),
       2, "no/r.pdf"},
      {"unwritable --text after a finished report", sumario + " --text " +
                                                        (dir_ / "no" / "r.txt").string(),
       2, "cannot write"},
      {"report that fails",
       "run TNLG:RPTMCN --db " + db_ + " --set GLO:ANO_A=2026 --set 'GLO:FILTRO=MCN:Ano = ='", 2,
       "no valida"},
      {"refused right", "report \"Centro de Costo Sumario\" --db " + noRights + period, 3,
       "was refused"},
      {"window that cannot be shown", "run TNLG:WINMCN --db " + db_, 4, "was cancelled"},
      {"classified: unknown source", "report Clasificado --db " + db_ + period + " --source Nada",
       1, "the choices are Nomina, Definitivas, Ajustes, Autoliquidacion"},
      {"classified: kind the source does not offer",
       "report Clasificado --db " + db_ + period + " --source Nomina --kind Totalizado", 1,
       "the choices are Empleado Detallado, Empleado Resumido"},
      {"classified: unknown dimension",
       "report Clasificado --db " + db_ + period + " --range Zona=1..2", 1,
       "no dimension \"Zona\" here; the dimensions are Empleado, Area"},
      {"classified: a range without a dimension",
       "report Clasificado --db " + db_ + period + " --range =1..2", 1, "names no dimension"},
      {"classified options on another type", sumario + " --source Nomina", 1,
       "options of \"Clasificado\""},
  };
  for (const auto& c : cases) {
    const Run r = kapor(c.args);
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << "\n" << r.err;
  }
  EXPECT_TRUE(fs::exists(dir_ / "ok.txt"));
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
  EXPECT_EQ(runReportIn(*viaCli, r, RunOptions{}), kOk);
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
  // One statement, as --trace-sql shows it.
  auto statement = [](const std::string& err) {
    const auto at = err.find("SQL: SELECT * FROM MCN WHERE MCN.TIPO_PPR = 'N'");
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
  // A SQL-driven report: the period walk's record view over CPC, then its statement on MCN.
  const Run r = kapor("report \"Cuenta Sumario\" --db " + db_ +
                      " --year 2026 --month 3 --vouchers 000000-999999 --trace-sql");
  ASSERT_EQ(r.code, 0) << r.err;
  const auto cpc = r.err.find("SQL: SELECT CPC.");
  const auto mcn = r.err.find("SQL:  SELECT * FROM MCN ");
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
                      " --year 2026 --month 3 --vouchers 000000-999999 --trace-sql");
  ASSERT_EQ(v.code, 0) << v.err;
  EXPECT_NE(v.err.find(" FROM MCN WHERE "), std::string::npos) << v.err;
  // Without the flag nothing is traced.
  EXPECT_EQ(kapor("report \"Cuenta Sumario\" --db " + db_ +
                  " --year 2026 --month 3 --vouchers 000000-999999")
                .err.find("SQL:"),
            std::string::npos);
}

}  // namespace
}  // namespace kapor::cli
