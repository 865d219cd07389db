// The outputs of a whole run: page files and list, e-mail to a local SMTP sink, the delimited
// file, the print file, printing and the export chosen in the preview.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "base/text.hpp"
#include "data/database.hpp"
#include "frame/module.hpp"
#include "output/mail.hpp"
#include "runtime/report_frame.hpp"
#include "support/smtp_sink.hpp"
#include "ui/batch_ui.hpp"

namespace kapor::runtime {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string t = (fs::temp_directory_path() / "kapor-run-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempFolder() { fs::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* kGeometry = "#REPORT,AT(354,1573,7781,8667),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)";

// A module on a fresh database whose user may run everything, answering the device dialog
// and the preview as the command line would.
struct ReportCase {
  TempFolder dir;
  DeviceChoice device;
  BatchOutputs outputs;
  std::unique_ptr<BatchUi> ui;
  std::unique_ptr<Module> m;
  // Another batch Ui for the run, when a test needs one.
  std::function<std::unique_ptr<BatchUi>(DeviceChoice, BatchOutputs)> makeUi;

  ReportCase(const std::string& destination, const std::string& ini = {}) {
    device.destination = destination;
    device.fileBase = dir / "rep";
    std::ofstream(dir / "KAPOR.INI") << ini;
  }
  Module& module() {
    if (!m) {
      ui = makeUi ? makeUi(device, outputs) : std::make_unique<BatchUi>(device, outputs);
      auto db = data::openDatabase(dir / "k.db", true);
      data::createSchema(*db);
      m = std::make_unique<Module>(std::move(db), *ui, ModuleOptions{dir / "KAPOR.INI"});
      m->db().exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES (?, ?, ?)",
                   {data::Param(std::string("KAPOR")), data::Param(clip(m->session.USUARIO)),
                    data::Param(std::string("*"))});
      m->db().exec("INSERT INTO MAILDEST (COMPANIA, EMAIL) VALUES ('01', 'contador@example.com')");
      m->session.COMPANIA = "01";
      m->init(nullptr, nullptr);
    }
    return *m;
  }
  // Prints `rows` detail lines (about 50 to a page) and one delimited line each.
  void report(int rows, ReportInfo info = {}) {
    Module& mod = module();
    if (info.displayName.empty()) info.displayName = "tnlg:RptPrueba";
    ReportRun r(mod, info);
    ASSERT_TRUE(r.start());
    Layout l;
    l.geometryLine = kGeometry;
    int i = 0;
    Control c;
    c.kind = Control::Kind::Value;
    c.x = 354;
    c.width = 3000;
    c.height = 146;
    c.value = [&i] { return "Detalle " + std::to_string(i); };
    l.detail.height = 167;
    l.detail.controls.push_back(c);
    r.open(l);
    for (i = 1; i <= rows; ++i) {
      r.printDetail();
      r.writeLine("Detalle " + std::to_string(i) + ",");
      r.exportRow({std::string("Detalle"), static_cast<double>(i)});
    }
    r.finish();
  }
  // The report's error message, empty when it ran.
  std::string reportError(int rows, ReportInfo info = {}) {
    try {
      report(rows, std::move(info));
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
};

// A run that stops on an error between its start and its end leaves no progress window
// behind (the error's message comes after), and a pipe named as the logo is never opened.
TEST(OutputsRun, AnAbandonedRunClosesItsProgressWindowAndAPipeIsNoLogo) {
  class Counting : public BatchUi {
   public:
    using BatchUi::BatchUi;
    void progressOpen(const std::string& t) override {
      ++open;
      BatchUi::progressOpen(t);
    }
    void progressClose() override {
      if (open > closed) ++closed;
      BatchUi::progressClose();
    }
    int open = 0, closed = 0;
  };
  TempFolder dir;
  DeviceChoice device;
  device.destination = "Pantalla";
  Counting ui(device);
  auto db = data::openDatabase(dir / "k.db", true);
  data::createSchema(*db);
  Module m(std::move(db), ui, ModuleOptions{dir / "KAPOR.INI"});
  m.db().exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')",
              {data::Param(clip(m.session.USUARIO))});
  m.init(nullptr, nullptr);
  ASSERT_EQ(::mkfifo((dir / "logo.png").c_str(), 0600), 0);
  m.session.LOGO = dir / "logo.png";
  {
    ReportInfo info;
    info.displayName = "tnlg:RptPrueba";
    info.tables = {"MCN"};
    ReportRun r(m, info);
    ASSERT_TRUE(r.start());
    EXPECT_EQ(ui.open, 1);
    Layout l;
    l.detailArea = {354, 1573, 7781, 8667};
    const Band header = r.pageHeader(HeaderSpec{}, l);
    for (const auto& c : header.controls)
      if (c.kind == Control::Kind::Image) {
        EXPECT_EQ(c.text, "") << "the pipe became the logo";
      }
  }  // the report's own step threw here, say
  EXPECT_EQ(ui.closed, 1);
}

TEST(OutputsRun, MetaFileWritesPagesAndListAndSendsNothing) {
  ReportCase run("MetaFile");  // no [mail] settings: any attempt to send would fail the run
  ASSERT_EQ(run.reportError(120), "");
  const std::string base = run.dir / "rep";
  EXPECT_EQ(slurp(base + ".wsy"), std::string(kGeometry) + "\n" + base + "001.wmf\n" + base +
                                      "002.wmf\n" + base + "003.wmf\n");
  EXPECT_FALSE(fs::exists(base + "004.wmf"));
  std::string svg = run.dir / "p2.svg";
  ASSERT_EQ(std::system(("wmf2svg -o " + svg + " " + base + "002.wmf 2>/dev/null").c_str()), 0);
  std::string s = slurp(svg);
  EXPECT_NE(s.find("Detalle 60"), std::string::npos);
  EXPECT_NE(s.find("2/3"), std::string::npos);
  EXPECT_EQ(run.m->outcome, Outcome::Completed);
}

// A Ui that has each page as it finishes and reads none again lets the older pages go; the
// destinations whose files are written from every page at the end keep them all the same.
TEST(OutputsRun, PagesNobodyReadsAgainAreNotKeptUnlessTheDestinationReadsThem) {
  class Following : public BatchUi {
   public:
    using BatchUi::BatchUi;
    bool keepsPages() const override { return false; }
    void pageFinished(const Document& doc, std::size_t page) override {
      doc.pages.visit(page, [&](const Page& p) { told.push_back(p.texts.back().text); });
    }
    std::vector<std::string> told;  // each page's last text, as it finished
  };
  const int rows = 50 * static_cast<int>(PageList::kResident + 6);
  for (const char* destination : {"Pantalla", "MetaFile", "Disco "}) {
    SCOPED_TRACE(destination);
    ReportCase run(destination);
    Following* ui = nullptr;
    run.makeUi = [&](DeviceChoice d, BatchOutputs o) {
      auto u = std::make_unique<Following>(d, o);
      ui = u.get();
      return u;
    };
    ASSERT_EQ(run.reportError(rows), "");
    const PageList& pages = run.m->lastDocument->pages;
    ASSERT_GT(pages.size(), PageList::kResident);
    ASSERT_EQ(ui->told.size(), pages.size());
    EXPECT_EQ(ui->told.back(), "Detalle " + std::to_string(rows));
    if (std::string(destination) == "Pantalla") {
      EXPECT_THROW(pages[0], OutputError);
    } else {
      EXPECT_EQ(pages[0].texts.back().text, ui->told.front());
    }
    EXPECT_EQ(pages[pages.size() - 1].texts.back().text, ui->told.back());
  }
}

TEST(OutputsRun, AnUnwritableFileBaseFailsTheRunWithoutAList) {
  for (const char* destination : {"MetaFile", "Disco"}) {
    ReportCase run(destination);
    run.device.fileBase = "/nonexistent-kapor-dir/rep";
    std::string error = run.reportError(3);
    EXPECT_NE(error.find("/nonexistent-kapor-dir/rep"), std::string::npos) << destination;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists("/nonexistent-kapor-dir/rep.wsy"));
  }
}

// The delimited file is written besides the report: one that cannot be written leaves the
// report whole (preview, printing, pages) and ends the run as failed, naming file and reason.
TEST(OutputsRun, AnArchivoFileThatCannotBeWrittenStillGivesTheReportAndFails) {
  ReportCase run("Archivo");
  run.device.fileBase = "/nonexistent-kapor-dir/rep";
  ASSERT_EQ(run.reportError(60), "");
  Module& m = *run.m;
  EXPECT_EQ(m.outcome, Outcome::Failed);
  EXPECT_EQ(m.GlobalResponse, 2);
  EXPECT_NE(m.outcomeMessage.find("/nonexistent-kapor-dir/rep.syt"), std::string::npos)
      << m.outcomeMessage;
  EXPECT_NE(m.outcomeMessage.find("No such file or directory"), std::string::npos);
  ASSERT_TRUE(m.lastDocument);
  EXPECT_EQ(m.lastDocument->pages.size(), 2u);
  EXPECT_EQ(run.ui->messagesShown(), 1);
}

TEST(OutputsRun, ArchivoWithoutRowsLeavesAnEmptyFileAndTheEncodingFollowsTheIni) {
  {
    ReportCase run("archivo");
    ASSERT_EQ(run.reportError(0), "");
    EXPECT_TRUE(fs::exists(run.dir / "rep.syt"));
    EXPECT_EQ(slurp(run.dir / "rep.syt"), "");
  }
  ReportCase run("ARCHIVO", "[output]\nencoding=windows-1252\n");
  Module& m = run.module();
  ReportInfo info;
  info.displayName = "tnlg:RptPrueba";
  info.tables = {"MCN"};
  ReportRun r(m, info);
  ASSERT_TRUE(r.start());
  r.open(Layout{});
  r.writeLine("Año,");
  r.writeRecord({"Año, marzo", "x"});
  r.writeLine("Año ✓,");
  ::testing::internal::CaptureStderr();
  r.finish();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(slurp(run.dir / "rep.syt"), "A\xF1o,\n\"A\xF1o, marzo\",x,\nA\xF1o ?,\n");
  // The user hears which record lost what.
  EXPECT_NE(said.find((run.dir / "rep.syt") + ": el registro 3 tiene \"✓\""), std::string::npos)
      << said;
}

TEST(OutputsRun, DiscoPrintsToTheFileAndKeepsTheCopies) {
  ReportCase run("Disco ");
  run.device.copies = 3;
  run.device.printer = "Generica";
  ASSERT_EQ(run.reportError(5), "");
  EXPECT_EQ(slurp(run.dir / "rep").substr(0, 5), "%PDF-");
  EXPECT_EQ(run.m->session.NCOPIAS, 3);
  // "disco" in lower case is not the print file.
  ReportCase lower("disco");
  ASSERT_EQ(lower.reportError(5), "");
  EXPECT_FALSE(fs::exists(lower.dir / "rep"));
}

// Writing the print file is a phase of its own, told page by page: "Cancelar" there cancels the
// run and leaves no print file.
TEST(OutputsRun, WritingThePrintFileIsAPhaseThatCancels) {
  class CancelWhileWriting : public BatchUi {
   public:
    using BatchUi::BatchUi;
    void progress(int percent, const std::string& text) override {
      if (text.rfind("Escribiendo página ", 0) == 0) writing.push_back(text);
      BatchUi::progress(percent, text);
    }
    bool cancelRequested() override { return !writing.empty(); }
    std::vector<std::string> writing;
  };
  ReportCase run("Disco");
  CancelWhileWriting* ui = nullptr;
  run.makeUi = [&](DeviceChoice d, BatchOutputs o) {
    auto u = std::make_unique<CancelWhileWriting>(std::move(d), std::move(o));
    ui = u.get();
    return u;
  };
  ASSERT_EQ(run.reportError(200), "");
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->writing, (std::vector<std::string>{"Escribiendo página 1 de 4"}));
  EXPECT_EQ(run.m->outcome, Outcome::Cancelled);
  EXPECT_FALSE(fs::exists(run.dir / "rep"));
}

TEST(OutputsRun, PrintingWithoutAUsablePrinterFails) {
  TempFolder sock;
  // A print service that is not there: nothing leaves this machine.
  ::setenv("CUPS_SERVER", (sock / "no-cups.sock").c_str(), 1);
  ReportCase run("Impresora");
  run.outputs.print = true;
  run.device.printer = "KaporNoSuchPrinter";
  std::string error = run.reportError(2);
  ::unsetenv("CUPS_SERVER");
  EXPECT_NE(error.find("no se pudo imprimir"), std::string::npos) << error;
  EXPECT_NE(error.find("KaporNoSuchPrinter"), std::string::npos) << error;
}

TEST(OutputsRun, ExportFromThePreview) {
  ReportCase run("Pantalla");
  run.outputs.exportFormat = "XML";
  run.outputs.exportFile = run.dir / "export";
  ReportInfo info;
  info.displayName = "tnlg:RptPrueba";
  info.tables = {"MCN"};
  info.previewCommands = {"Exportacion"};
  info.exportColumns = {{1, "Texto", 100, "@s20"}, {2, "Valor", 100, "@n15"}};
  info.exportTitle = "Report the CPC";
  ASSERT_EQ(run.reportError(2, info), "");
  std::string xml = slurp(run.dir / "export.xml");
  EXPECT_NE(xml.find("<export title=\"Report the CPC\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<cell column=\"2\" type=\"number\">2</cell>"), std::string::npos) << xml;
  // The spreadsheet opens with who, what and when the rows are of.
  ReportCase excel("Pantalla");
  excel.outputs.exportFormat = "EXCEL";
  excel.outputs.exportFile = excel.dir / "export.xlsx";
  excel.module().sel.EMPRESA = "Industrias Prueba S.A.S.";
  excel.module().sel.ANO_A = "2026";
  excel.module().sel.MES_M = "03";
  ASSERT_EQ(excel.reportError(2, info), "");
  const std::string py = excel.dir / "check.py";
  std::ofstream(py) << "import sys, openpyxl\n"
                       "rows = list(openpyxl.load_workbook(sys.argv[1]).active.iter_rows("
                       "values_only=True))\n"
                       "assert [r[0] for r in rows[:3]] == ['Industrias Prueba S.A.S.', "
                       "'tnlg:RptPrueba', 'Marzo de 2026'], rows[:4]\n";
  EXPECT_EQ(std::system(("/usr/bin/python3 " + py + " " + (excel.dir / "export.xlsx")).c_str()), 0);
  // A format the window does not offer is an error, not a silent nothing.
  ReportCase bad("Pantalla");
  bad.outputs.exportFormat = "PDF";
  EXPECT_NE(bad.reportError(1, info).find("no se ofrece"), std::string::npos);
}

// ---- e-mail ----

using test::accepts;
using test::freePort;
using test::SmtpSink;

TEST(OutputsMail, EmailInAnyCaseSendsThePagesAndTheReport) {
  SmtpSink sink;
  ASSERT_TRUE(accepts(sink.port())) << "the SMTP sink did not start";
  {
    ReportCase meta("METAFILE", sink.ini());
    ASSERT_EQ(meta.reportError(60), "");
    EXPECT_TRUE(sink.messages().empty()) << "MetaFile sent mail";
  }
  ReportCase run("email", sink.ini());
  ASSERT_EQ(run.reportError(60), "");
  auto got = sink.messages();
  ASSERT_EQ(got.size(), 1u);
  const std::string& msg = got[0];
  EXPECT_NE(msg.find("Subject: tnlg:RptPrueba"), std::string::npos);
  EXPECT_NE(msg.find("To: contador@example.com"), std::string::npos);
  for (const char* name : {"rep001.wmf", "rep002.wmf", "tnlg_RptPrueba.pdf"})
    EXPECT_NE(msg.find(std::string("filename=\"") + name + "\""), std::string::npos) << name;
  EXPECT_EQ(msg.find("rep003.wmf"), std::string::npos);
}

TEST(OutputsMail, ASendFailureFailsTheRunWithTheReason) {
  SmtpSink sink;
  ReportCase run("Email", "[mail]\nserver=127.0.0.1\nport=" + std::to_string(freePort()) +
                       "\nstarttls=no\nsender=kapor@example.com\n");  // nobody listens there
  std::string error = run.reportError(3);
  EXPECT_NE(error.find("the e-mail could not be sent through 127.0.0.1:"), std::string::npos)
      << error;
  // No recipients for the company is a failure too.
  ReportCase nobody("Email", sink.ini());
  nobody.module().db().exec("DELETE FROM MAILDEST");
  EXPECT_NE(nobody.reportError(3).find("la compañía 01 no tiene destinatarios de correo"),
            std::string::npos);
}

TEST(OutputsMail, PasswordsComeFromTheEnvironmentOrAPrivateFileOnly) {
  TempFolder dir;
  const std::string creds = dir / "smtp.pass";
  std::ofstream(creds) << "s3cret\n";
  ::chmod(creds.c_str(), 0600);
  IniFile ini(dir / "KAPOR.INI");
  ini.set("mail", "server", "127.0.0.1");
  ini.set("mail", "sender", "kapor@example.com");
  ini.set("mail", "user", "kapor");
  ini.set("mail", "credentials", creds);
  ::unsetenv("KAPOR_SMTP_PASSWORD");
  EXPECT_EQ(mailSettings(ini).password, "s3cret");
  ::setenv("KAPOR_SMTP_PASSWORD", "from-env", 1);
  EXPECT_EQ(mailSettings(ini).password, "from-env");
  ::unsetenv("KAPOR_SMTP_PASSWORD");

  ::chmod(creds.c_str(), 0644);
  try {
    mailSettings(ini);
    FAIL() << "a credentials file others may read was used";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("lo pueden leer otros"), std::string::npos);
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
  }
  ini.set("mail", "password", "plain");
  EXPECT_THROW(mailSettings(ini), std::runtime_error);
}

// A user or password never rides in the server's name, and a login never leaves without TLS;
// no message quotes a password.
TEST(OutputsMail, NoPasswordInTheServerNoLoginInClearText) {
  TempFolder dir;
  ::setenv("KAPOR_SMTP_PASSWORD", "s3cr3t-clave", 1);
  struct Case {
    std::string server, starttls, user;
    const char* refused;  // a piece of the message; null = accepted
  };
  const Case cases[] = {
      {"smtp.example.com", "yes", "kapor", nullptr},
      {"127.0.0.1", "no", "", nullptr},
      {"[::1]", "yes", "", nullptr},
      {"kapor:s3cr3t-clave@smtp.example.com", "yes", "", "lleva usuario o clave"},
      {"kapor:s3cr3t-clave@smtp.example.com", "yes", "kapor", "lleva usuario o clave"},
      {"smtp://kapor:s3cr3t-clave@smtp.example.com", "no", "", "lleva usuario o clave"},
      {"smtp.example.com:587", "yes", "", "no es un nombre ni una dirección"},
      {"smtp.example.com/s3cr3t-clave", "yes", "", "no es un nombre ni una dirección"},
      {"smtp.example.com", "no", "kapor", "necesita STARTTLS"},
      {"smtp.example.com", "off", "kapor", "necesita STARTTLS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " starttls=" + c.starttls + " user=" + c.user);
    IniFile ini(dir / "KAPOR.INI");
    ini.set("mail", "server", c.server);
    ini.set("mail", "starttls", c.starttls);
    ini.set("mail", "sender", "kapor@example.com");
    ini.set("mail", "user", c.user);
    try {
      mailSettings(ini);
      EXPECT_EQ(c.refused, nullptr) << "accepted";
    } catch (const std::runtime_error& e) {
      ASSERT_NE(c.refused, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
    }
  }
  ::unsetenv("KAPOR_SMTP_PASSWORD");
}

// A server that offers a login without TLS, and keeps what it is told.
struct RecordingSmtp {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  std::string heard;
  std::thread thread;
  RecordingSmtp() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread = std::thread([this] { serve(); });
  }
  ~RecordingSmtp() {
    stop();
    ::close(listener);
  }
  // What it heard, once it no longer listens.
  std::string stop() {
    ::shutdown(listener, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    return heard;
  }
  void serve() {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return;  // nobody came
    const int c = ::accept(listener, nullptr, nullptr);
    if (c < 0) return;
    auto say = [&](const std::string& s) { (void)!::write(c, s.data(), s.size()); };
    say("220 grabadora ESMTP\r\n");
    std::string line;
    bool data = false;
    char ch;
    while (::read(c, &ch, 1) == 1) {
      heard += ch;
      line += ch;
      if (ch != '\n') continue;
      if (data) {
        if (line == ".\r\n") {
          data = false;
          say("250 ok\r\n");
        }
      } else if (line.rfind("EHLO", 0) == 0) {
        say("250-grabadora\r\n250 AUTH PLAIN LOGIN\r\n");
      } else if (line.rfind("AUTH", 0) == 0) {
        say("235 ok\r\n");
      } else if (line.rfind("DATA", 0) == 0) {
        data = true;
        say("354 go on\r\n");
      } else if (line.rfind("QUIT", 0) == 0) {
        say("221 bye\r\n");
        break;
      } else {
        say("250 ok\r\n");
      }
      line.clear();
    }
    ::close(c);
  }
};

TEST(OutputsMail, SettingsMadeByHandNeverSendALoginInClearText) {
  RecordingSmtp server;
  std::string error;
  {
    MailSettings s;
    s.server = "127.0.0.1";
    s.port = server.port;
    s.starttls = false;
    s.sender = "kapor@example.com";
    s.user = "kapor";
    s.password = "s3cr3t-clave";
    try {
      sendMail(s, {{"contador@example.com"}, "Prueba", "Cuerpo", {}});
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
  }
  const std::string heard = server.stop();
  EXPECT_EQ(heard.find("AUTH"), std::string::npos) << heard;
  EXPECT_NE(error.find("necesita STARTTLS"), std::string::npos) << error;
  EXPECT_EQ(error.find("s3cr3t"), std::string::npos) << error;
}

}  // namespace
}  // namespace kapor::runtime
