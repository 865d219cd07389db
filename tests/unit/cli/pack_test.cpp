// `kapor pack run` through the real program: a failed report does not stop the others, the
// summary says which one failed, the lines leave a workbook and CSV records beside the pages,
// and the pack's files reach the SMTP sink.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "data/database.hpp"
#include "pack.hpp"
#include "support/smtp_sink.hpp"

namespace kapor::cli {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using test::accepts;
using test::freePort;
using test::SmtpSink;

// Company "01" with March 2026 open (and no 2025), postings in two vouchers, two recipients.
void fillCompany(const std::string& path) {
  auto db = data::openDatabase(path, true);
  data::createSchema(*db);
  db->exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')",
           {db->sessionUser()});
  db->exec("INSERT INTO CIA (COMPANIA, NOMBRE, NIT) VALUES ('01', 'Prueba S.A.S.', '900')");
  db->exec("INSERT INTO CPC (COMPANIA, ANO, MES) VALUES ('01', '2026', '03')");
  for (const char* v : {"000100", "000200"})
    db->exec("INSERT INTO CBT (COMPANIA, COMPROBANTE) VALUES ('01', ?)", {std::string(v)});
  db->exec("INSERT INTO CCO (CCOSTO, DESCRIPCION) VALUES ('C100', 'Ventas')");
  const char* rows[][3] = {{"000100", "DB", "1000"}, {"000100", "CR", "40"}, {"000200", "DB", "500"}};
  for (const auto& r : rows)
    db->exec("INSERT INTO MCN (ANO, MES, COMPROBANTE, COD_CONTABLE, NIT, CCOSTO, CONCEPTO, TIPO, "
             "VALOR, TIPO_PPR, EMPLEADO) VALUES ('2026', '03', ?, '510506', '800', 'C100', '0001', "
             "?, ?, 'N', 'E1')",
             {std::string(r[0]), std::string(r[1]), std::stod(r[2])});
  for (const char* to : {"contador@example.com", "revisor@example.com"})
    db->exec("INSERT INTO MAILDEST (COMPANIA, EMAIL) VALUES ('01', ?)", {std::string(to)});
}

// Whether `path` is a workbook: a whole zip with the workbook part and a sheet that holds
// `text`. Read with python3's zipfile, which the SMTP sink's python3 brings.
bool workbookHolds(const fs::path& path, const std::string& text) {
  const std::string cmd =
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "assert b\"<sheet \" in z.read(\"xl/workbook.xml\")\n"
      "assert sys.argv[2].encode() in z.read(\"xl/worksheets/sheet1.xml\")' '" +
      path.string() + "' '" + text + "'";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Pack : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    dir_ = fs::temp_directory_path() /
           ("kapor_pack_" + std::to_string(getpid()) + "_" + std::to_string(n++));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "kapor");
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    fillCompany((dir_ / "empresa.db").string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The user's KAPOR.INI: the database, three selections and `pack`.
  void writeIni(const std::string& pack) {
    std::ofstream(dir_ / "kapor" / "KAPOR.INI")
        << "[database]\nconnection=" << (dir_ / "empresa.db").string() << "\n"
        << "[seleccion ccosum]\ntype=Centro de Costo Sumario\nperiod=mes anterior\n"
           "vouchers=000000-999999\n"
        << "[seleccion comparado]\ntype=Cuenta Sumario\nperiod=mismo mes del año anterior\n"
           "vouchers=000000-999999\n"
        << "[seleccion terceros]\ntype=Tercero Sumario\nperiod=mes anterior\n"
           "vouchers=000000-999999\n"
        << pack;
  }

  struct Run {
    int code;
    std::string out, err;
  };
  Run kapor(const std::string& args) {
    const std::string cmd = std::string(KAPOR_BINARY_DIR) + "/apps/cli/kapor " + args +
                            " </dev/null >" + (dir_ / "stdout").string() + " 2>" +
                            (dir_ / "stderr").string();
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir_ / "stdout"),
            readFile(dir_ / "stderr")};
  }

  fs::path dir_;
};

TEST_F(Pack, OneFailedReportDoesNotStopTheOthers) {
  writeIni(
      "[pack cierre]\nreports=ccosum, comparado, terceros\noutputs=pdf\n"
      "outputs.terceros=text, delimited, xlsx, lines-csv\n");
  const fs::path log = dir_ / "pack.log";
  const fs::path folder = dir_ / "01_2026-03";
  // What an earlier run left is neither listed nor mailed as this run's.
  fs::create_directories(folder);
  std::ofstream(folder / "ccosum.txt") << "earlier run";
  // Run in April: "mes anterior" is March 2026; the comparison month, March 2025, is not open.
  const Run r = kapor("pack run cierre --now \"2026-04-10 06:00:00\" --out " + dir_.string() +
                      " --log " + log.string());
  EXPECT_EQ(r.code, kFailed) << r.out << r.err;
  EXPECT_TRUE(fs::exists(folder / "ccosum.pdf"));
  EXPECT_TRUE(fs::exists(folder / "terceros.txt"));
  EXPECT_FALSE(fs::exists(folder / "comparado.pdf"));
  // The lines as a workbook and as CSV records; the delimited file keeps NAME.csv.
  EXPECT_TRUE(workbookHolds(folder / "terceros.xlsx", "Prueba S.A.S."));
  EXPECT_FALSE(workbookHolds(folder / "terceros.txt", "Prueba S.A.S."));
  const std::string records = readFile(folder / "terceros.lines.csv");
  EXPECT_EQ(records.rfind("Linea,Nivel,", 0), 0u) << records;
  // Debits net of credits by third party: 960.00 and 500.00.
  EXPECT_NE(records.find("\nTotal General,0,Total General ,,,,1460.00,0.00\r\n"), std::string::npos)
      << records;
  EXPECT_EQ(readFile(folder / "terceros.csv").find("Linea,Nivel"), std::string::npos);
  const std::string summary = readFile(folder / "resumen.txt");
  EXPECT_EQ(summary, r.out);
  std::istringstream lines(summary);
  std::string line;
  std::map<std::string, std::string> byReport;
  while (std::getline(lines, line)) byReport[line.substr(0, line.find(' '))] = line;
  EXPECT_NE(byReport["ccosum"].find("correcto"), std::string::npos) << summary;
  // The grand total of the page footer: 1,500.00 debit and 40.00 credit.
  EXPECT_NE(byReport["ccosum"].find("1,500.00 / 40.00"), std::string::npos) << summary;
  EXPECT_NE(byReport["ccosum"].find("ccosum.pdf"), std::string::npos) << summary;
  EXPECT_EQ(byReport["ccosum"].find("ccosum.txt"), std::string::npos) << summary;
  EXPECT_NE(byReport["terceros"].find(
                "terceros.txt, terceros.csv, terceros.xlsx, terceros.lines.csv  correcto"),
            std::string::npos)
      << summary;
  EXPECT_NE(byReport["comparado"].find("FALLO"), std::string::npos) << summary;
  EXPECT_NE(byReport["comparado"].find("2025-03"), std::string::npos) << summary;
  EXPECT_NE(summary.find("código 2"), std::string::npos) << summary;
  // Unattended: the progress went to the log, not to standard error.
  EXPECT_EQ(r.err, "");
  EXPECT_NE(readFile(log).find("comparado: FALLO"), std::string::npos);

  // The pack's month given: the comparison month is March 2025 still; an unknown selection is
  // bad input and counts worse than the failure.
  writeIni("[pack cierre]\nreports=ccosum, nada, ccosum\n");
  const Run bad = kapor("pack run cierre --period 2026-03 --out " + dir_.string());
  EXPECT_EQ(bad.code, kBadInput) << bad.out << bad.err;
  EXPECT_NE(bad.out.find("no hay seleccion \"nada\""), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("ccosum_2.pdf"), std::string::npos) << bad.out;
  // Written again over the first run's file, it is this run's.
  EXPECT_NE(bad.out.find("  ccosum.pdf  "), std::string::npos) << bad.out;
  EXPECT_EQ(kapor("pack run otro --out " + dir_.string()).code, kBadInput);
  EXPECT_EQ(kapor("pack run cierre --period 2026-3x --out " + dir_.string()).code, kBadInput);
}

TEST_F(Pack, AFileThatCannotBeWrittenFailsItsLineWithTheReason) {
  writeIni("[pack cierre]\nreports=ccosum, terceros\noutputs=pdf, xlsx\n");
  const fs::path folder = dir_ / "01_2026-03";
  fs::create_directories(folder / "ccosum.xlsx");  // a folder where the workbook goes
  const Run r = kapor("pack run cierre --period 2026-03 --out " + dir_.string());
  EXPECT_EQ(r.code, kFailed) << r.out << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::map<std::string, std::string> byReport;
  while (std::getline(lines, line)) byReport[line.substr(0, line.find(' '))] = line;
  const std::string& ccosum = byReport["ccosum"];
  EXPECT_NE(ccosum.find("ccosum.pdf  "), std::string::npos) << r.out;  // written before it
  EXPECT_NE(ccosum.find("FALLO: No se puede escribir " + (folder / "ccosum.xlsx").string()),
            std::string::npos)
      << r.out;
  EXPECT_NE(byReport["terceros"].find("terceros.pdf, terceros.xlsx  correcto"), std::string::npos)
      << r.out;
}

TEST_F(Pack, ThePacksFilesReachTheSmtpSink) {
  SmtpSink sink;
  ASSERT_TRUE(accepts(sink.port())) << "the SMTP sink did not start";
  writeIni(
      "[pack cierre]\nreports=ccosum, terceros\noutputs=pdf\n"
      "outputs.terceros=pdf, text, xlsx\nemail=yes\n" +
      sink.ini());
  const Run r = kapor("pack run cierre --period 2026-03 --out " + dir_.string());
  EXPECT_EQ(r.code, kOk) << r.out << r.err;
  const auto got = sink.messages();
  ASSERT_EQ(got.size(), 1u) << r.out;
  const std::string& msg = got[0];
  EXPECT_NE(msg.find("contador@example.com"), std::string::npos);
  EXPECT_NE(msg.find("revisor@example.com"), std::string::npos);
  EXPECT_NE(msg.find("Subject: Paquete cierre - Prueba S.A.S. - 2026-03"), std::string::npos)
      << msg.substr(0, 600);
  for (const char* name : {"ccosum.pdf", "terceros.pdf", "terceros.txt", "terceros.xlsx"})
    EXPECT_NE(msg.find(std::string("filename=\"") + name + "\""), std::string::npos) << name;
  EXPECT_NE(msg.find("Content-Type: application/vnd.openxmlformats-officedocument.spreadsheetml"
                     ".sheet"),
            std::string::npos);
  EXPECT_NE(r.out.find("4 adjunto(s) a 2 destinatario(s)"), std::string::npos) << r.out;

  // A server nobody answers: the reports are kept, the e-mail's line fails the pack.
  writeIni("[pack cierre]\nreports=ccosum\nemail=yes\n[mail]\nserver=127.0.0.1\nport=" +
           std::to_string(freePort()) + "\nstarttls=no\nsender=kapor@example.com\n");
  const Run down = kapor("pack run cierre --period 2026-03 --out " + dir_.string());
  EXPECT_EQ(down.code, kFailed) << down.out << down.err;
  EXPECT_NE(down.out.find("(correo)"), std::string::npos) << down.out;
  EXPECT_TRUE(fs::exists(dir_ / "01_2026-03" / "ccosum.pdf"));
}

TEST_F(Pack, AClassifiedSelectionRunsOnItsSavedRanges) {
  writeIni("[seleccion centro]\ntype=Clasificado\nperiod=mes actual\nvouchers=000000-999999\n"
           "source=Nomina\nkind=Empleado Resumido\nranges=CCosto=C100..C100\n"
           "[seleccion otro_centro]\ntype=Clasificado\nperiod=mes actual\n"
           "vouchers=000000-999999\nsource=Nomina\nkind=Empleado Resumido\n"
           "ranges=CCosto=C200..C299\n"
           "[pack cla]\nreports=centro, otro_centro\noutputs=text\n");
  const Run r = kapor("pack run cla --now \"2026-03-31 18:00:00\" --out " + dir_.string());
  EXPECT_EQ(r.code, kOk) << r.out << r.err;
  const std::string centro = readFile(dir_ / "01_2026-03" / "centro.txt");
  EXPECT_NE(centro.find("MCN:CCOSTO"), std::string::npos) << centro;
  EXPECT_NE(centro.find("E1"), std::string::npos) << centro;
  const std::string otro = readFile(dir_ / "01_2026-03" / "otro_centro.txt");
  EXPECT_EQ(otro.find("E1"), std::string::npos) << otro;  // outside the saved range
}

TEST(PackExit, TheWorstCodeWins) {
  EXPECT_EQ(worseExit(kOk, kFailed), kFailed);
  EXPECT_EQ(worseExit(kFailed, kOk), kFailed);
  EXPECT_EQ(worseExit(kCancelled, kFailed), kFailed);
  EXPECT_EQ(worseExit(kFailed, kRefused), kFailed);
  EXPECT_EQ(worseExit(kBadInput, kFailed), kBadInput);
  EXPECT_EQ(worseExit(kOk, kCancelled), kCancelled);
}

}  // namespace
}  // namespace kapor::cli
