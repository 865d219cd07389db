/*
 * Drives the window that asks for a voucher and a report type and then runs one of two provisions
 * reports. Tests build the window on a module with its own temporary database, set its controls,
 * press its buttons, and read the result from the scripted UI's log, the module's globals and the
 * window's last run. Pressing ?OkButton with a voucher runs a report and leaves the window open,
 * while a blank voucher produces a message and no run. The last two tests cover rights: controls
 * closed to a group, and a user refused the window altogether.
 */
#include "selection/wininfppmcn.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "data/database.hpp"
#include "registry/registry.hpp"
#include "selection/scripted_ui.hpp"

namespace kapor::selection {
namespace {

namespace fs = std::filesystem;

class WinInfPpMcnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    dir_ = fs::temp_directory_path() /
           ("kapor_wininfpp_" + std::to_string(getpid()) + "_" + std::to_string(n++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    auto db = data::openDatabase((dir_ / "t.db").string(), true);
    data::createSchema(*db);
    db->exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')",
             {db->sessionUser()});
    m_ = std::make_unique<Module>(std::move(db), ui_, registered());
    m_->init(nullptr, nullptr);
    m_->sel.CIAUSR = "01";
    // The trailing blanks are deliberate: the title must come out without them.
    m_->sel.DSCPRV = "Provisiones de Nomina   ";
    m_->session.A_VERONLY = 1;
  }
  void TearDown() override {
    // Releases the open database before its directory is deleted.
    m_.reset();
    fs::remove_all(dir_);
  }
  void exec(const std::string& sql, std::vector<data::Param> p = {}) { m_->db().exec(sql, p); }

  fs::path dir_;
  ScriptedUi ui_;
  std::unique_ptr<Module> m_;
};

TEST_F(WinInfPpMcnTest, OpensWithTheSuitesDescriptionAndSumario) {
  // Set to the other type beforehand, so finding "Sumario" afterwards shows that opening resets
  // it.
  m_->sel.INF_PRV = "Detallado";
  WinInfPpMcn w(*m_);
  ASSERT_TRUE(w.open());
  EXPECT_EQ(w.title(), "Informe de Provisiones de Nomina");
  EXPECT_EQ(m_->sel.INF_PRV, "Sumario");
  EXPECT_EQ(w.value("?GLO:INF_PRV"), "Sumario");
  EXPECT_EQ(w.control("?GLO:INF_PRV").items, (std::vector<std::string>{"Sumario", "Detallado"}));
  EXPECT_EQ(w.control("?GLO:COMPROBANTE").prompt, "Comprobante :");
  EXPECT_EQ(w.control("?GLO:COMPROBANTE").width, 6);
  EXPECT_EQ(w.control("?GLO:SALTO").prompt, "Salto de Pagina por Rompimiento ?");
  EXPECT_EQ(w.control("?GLO:CCOB").prompt, "Incluye CCosto en Blanco ?");
  EXPECT_EQ(w.securityQueue(),
            (std::vector<std::string>{"?GLO:COMPROBANTE", "?OkButton", "?Cancel"}));
}

// Three spaces count as no voucher. The window shows its message, sends the focus back to the
// field and stays open, with lastRun() still empty.
TEST_F(WinInfPpMcnTest, BlankVoucherAsksForItAndRunsNothing) {
  WinInfPpMcn w(*m_);
  ASSERT_TRUE(w.open());
  w.setValue("?GLO:COMPROBANTE", "   ");
  w.pressed("?OkButton");
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "Indique Comprobante ");
  EXPECT_EQ(ui_.messages[0].caption, "");
  EXPECT_EQ(ui_.messages[0].icon, Icon::Question);
  EXPECT_EQ(ui_.messages[0].buttons, static_cast<int>(Button::Ok));
  EXPECT_EQ(w.takeFocus(), "?GLO:COMPROBANTE");
  EXPECT_EQ(w.lastRun(), "");
  EXPECT_FALSE(w.closed());
}

// The comparison is exact, so "sumario" in small letters and a blank type both lead to the
// detailed report.
TEST_F(WinInfPpMcnTest, TypeChoosesTheReportAndTheWindowStaysOpenForTheNext) {
  struct Case {
    const char* type;
    const char* runs;
  } cases[] = {
      {"Sumario", "TNLG:INFPPMCN"},
      {"Detallado", "TNLG:INFPPMCNDET"},
      // Anything but "Sumario" is the detailed report.
      {"sumario", "TNLG:INFPPMCNDET"},
      {"", "TNLG:INFPPMCNDET"},
  };
  // One window runs them in turn.
  WinInfPpMcn w(*m_);
  ASSERT_TRUE(w.open());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    w.setValue("?GLO:COMPROBANTE", "000504");
    w.setValue("?GLO:INF_PRV", c.type);
    w.changed("?GLO:INF_PRV");
    // The log keeps growing while one window runs the four cases, so the previews are counted
    // before the press and exactly one more is expected after it.
    const int previews = std::count_if(ui_.log.begin(), ui_.log.end(), [](const auto& l) {
      return l.rfind("preview", 0) == 0;
    });
    w.pressed("?OkButton");
    EXPECT_EQ(w.lastRun(), c.runs);
    EXPECT_EQ(m_->outcome, Outcome::Completed) << m_->outcomeMessage;
    // The report ran to its preview and the window stays open for the next one.
    EXPECT_EQ(std::count_if(ui_.log.begin(), ui_.log.end(),
                            [](const auto& l) { return l.rfind("preview", 0) == 0; }),
              previews + 1);
    EXPECT_FALSE(w.closed());
  }
}

// Control security works by group: the session's group must match the SCC rows, and the process
// name must be the window's.
TEST_F(WinInfPpMcnTest, ControlSecurityAndKeys) {
  m_->session.GRUPO = "CONT";
  exec("INSERT INTO SPR (APLICACION, PROCESO, VALOR) VALUES ('KAPOR', 'tnlg:WinInfPPMCN', '1')");
  // Two ways of closing a control: option 'D' makes the voucher field unusable, and a blank option
  // hides the button.
  exec(
      "INSERT INTO SCC (APLICACION, GRUPO, PROCESO, CONTROL, MODO, OPCION) VALUES "
      "('KAPOR', 'CONT', 'tnlg:WinInfPPMCN', '?GLO:COMPROBANTE', '1', 'D'), "
      "('KAPOR', 'CONT', 'tnlg:WinInfPPMCN', '?OkButton', '1', '')");
  WinInfPpMcn w(*m_);
  ASSERT_TRUE(w.open());
  EXPECT_FALSE(w.control("?GLO:COMPROBANTE").usable());
  EXPECT_FALSE(w.control("?OkButton").shown());
  EXPECT_TRUE(w.control("?Cancel").shown());
  w.pressed("?OkButton");  // a hidden button takes no press
  EXPECT_TRUE(ui_.messages.empty());

  w.key(Key::AltF11);
  EXPECT_EQ(ui_.helps, std::vector<std::string>{"tnlg_WinInfPPMCN"});
  // Queued before the key, since the question about defining security takes its answer while it is
  // being shown.
  ui_.messageAnswers.push_back(Button::Cancel);
  w.key(Key::AltF12);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            "Define Seguridad en KAPOR\n para el Procedimiento :\n ? tnlg:WinInfPPMCN");

  w.pressed("?Cancel");
  EXPECT_TRUE(w.closed());
  EXPECT_EQ(m_->GlobalResponse, kResponseCancelled);
}

// The user keeps a right to the report itself, which must not open the window that launches it.
// The right is looked up under the window's own process name.
TEST_F(WinInfPpMcnTest, RefusedUserGetsNoWindow) {
  exec("DELETE FROM KRIGHTS");
  exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, 'tnlg:InfPPMCN')",
       {m_->db().sessionUser()});
  m_->call("TNLG:WININFPPMCN");
  EXPECT_EQ(m_->outcome, Outcome::Refused);
  // Refusal has to come before the window is shown, so the log may hold no line that starts with
  // "window".
  EXPECT_EQ(std::count_if(ui_.log.begin(), ui_.log.end(),
                          [](const std::string& l) { return l.rfind("window", 0) == 0; }),
            0);
}

}  // namespace
}  // namespace kapor::selection
