/*
 * Drives the accounting-movement selection window through a scripted UI, against a small database
 * and INI file created anew for each test. A test opens a WinMcn on the fixture's Module, puts
 * values in controls, and then raises the event whose handler it wants: changed, accepted or
 * pressed. Results are read from several places: the module's sel globals, the UI's log and
 * recorded lookups, the window's last run and focus, and KAPOR.INI. The sel globals belong to the
 * Module, so they outlive a window, and a second window in the same test starts from what the
 * first left in them. Two tests go through Module::call instead, which covers the rights check and
 * script playback.
 */
#include "selection/winmcn.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/ini.hpp"
#include "data/database.hpp"
#include "registry/registry.hpp"
#include "runtime/render.hpp"
#include "selection/scripted_ui.hpp"

namespace kapor::selection {
namespace {

namespace fs = std::filesystem;

// A small company "01" with March 2026 open, a period that only company "02" has, two
// vouchers and the payroll tables; the test user may run everything.
class WinMcnTest : public ::testing::Test {
 protected:
  // The order matters: the directory and XDG_CONFIG_HOME must be in place before a window looks
  // for its INI file, and the rows are inserted while the fixture still holds the database, which
  // then moves into the Module.
  void SetUp() override {
    static int n = 0;
    // The process id separates test binaries running at the same time, and the counter separates
    // tests within one process. A directory left behind under a reused process id is removed
    // before use.
    dir_ = fs::temp_directory_path() /
           ("kapor_winmcn_" + std::to_string(getpid()) + "_" + std::to_string(n++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The final 1 overwrites an existing value, so each test gets its own directory even though
    // the variable is still set from the test before. iniPath() relies on this location.
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    auto db = data::openDatabase((dir_ / "t.db").string(), true);
    data::createSchema(*db);
    // The rights row must carry the name the database session reports, which differs from machine
    // to machine, so it is read here rather than written as a constant.
    std::string user = db->sessionUser();
    // Captures db by reference, so it may be called only before db is moved into the Module below.
    auto ins = [&](const std::string& sql, std::vector<data::Param> p) { db->exec(sql, p); };
    ins("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')", {user});
    ins("INSERT INTO CIA (COMPANIA, NOMBRE, NIT) VALUES ('01', 'Prueba S.A.S.', '900')", {});
    for (auto [cia, ano, mes] : {std::tuple{"01", "2026", "03"}, std::tuple{"01", "2026", "04"},
                                 std::tuple{"02", "2025", "12"}})
      ins("INSERT INTO CPC (COMPANIA, ANO, MES) VALUES (?, ?, ?)",
          {std::string(cia), std::string(ano), std::string(mes)});
    // Voucher 000150 belongs to company 02 but falls between the two of company 01. A check that
    // ignored the company would find it; one that respects it must open the lookup.
    for (auto [cia, cmp] : {std::pair{"01", "000100"}, std::pair{"01", "000200"},
                            std::pair{"02", "000150"}})
      ins("INSERT INTO CBT (COMPANIA, COMPROBANTE) VALUES (?, ?)",
          {std::string(cia), std::string(cmp)});
    // This row and the CPR row below are what the payroll field checks fill in from: class 02 for
    // type 01, and month 03 with period 02 for year 2026.
    ins("INSERT INTO NOM (TIPO_NOM, CLASE_NOM, NOMBRE) VALUES ('01', '02', 'Quincenal')", {});
    ins("INSERT INTO CPR (ANO, MES, PERIODO) VALUES ('2026', '03', '02')", {});
    ins("INSERT INTO MCN (ANO, MES, COMPROBANTE, COD_CONTABLE, CCOSTO, TIPO, VALOR) "
        "VALUES ('2026', '03', '000100', '510506', 'C100', 'DB', 1000)",
        {});
    m_ = std::make_unique<Module>(std::move(db), ui_, registered());
    m_->init(nullptr, nullptr);
    m_->sel.CIAUSR = "01";
    m_->session.A_VERONLY = 1;  // any right: lookups select
  }
  // The Module owns the database, so it is destroyed before the directory holding the database
  // file is deleted.
  void TearDown() override {
    m_.reset();
    fs::remove_all(dir_);
  }

  std::string iniPath() const { return (dir_ / "kapor" / "KAPOR.INI").string(); }
  // Fills the accounting fields with a valid period and the range 000100 to 000200, leaving the
  // payroll fields alone. The type is the one control whose event is raised; the others are set
  // without accepted(), so their field checks have not run when a test goes on to press ?OkButton.
  void fillSelection(WinMcn& w, const std::string& type) {
    w.setValue("?glo:ano_a", "2026");
    w.setValue("?glo:mes_m", "03");
    w.setValue("?glo:cmp_d", "000100");
    w.setValue("?glo:cmp_h", "000200");
    w.setValue("?GLO:INF_MCN", type);
    w.changed("?GLO:INF_MCN");
  }
  bool shown(const WinMcn& w, const char* name) { return w.control(name).shown(); }
  // Compares whole log entries. A message that ends in variable text, such as a parser's
  // description, needs a prefix or substring search instead.
  bool logHas(const std::string& line) {
    return std::find(ui_.log.begin(), ui_.log.end(), line) != ui_.log.end();
  }

  fs::path dir_;
  // Declared before m_, so it is destroyed after the Module that writes to it.
  ScriptedUi ui_;
  std::unique_ptr<Module> m_;
};

// The controls that appear and disappear together when ?GLO:NOMINA changes, including the two
// lookup buttons beside the fields.
const char* const kPayroll[] = {"?GLO:TIPO_NOM", "?GLO:CLASE_NOM", "?CallLookup:2", "?GLO:ANO",
                                "?GLO:MES",      "?GLO:PRD",       "?CallLookup:3"};

TEST_F(WinMcnTest, OpensOnItsTypeWithPayrollFieldsHiddenEveryTime) {
  {
    // The inner scope destroys this window before the second one opens, so the second sees just
    // what was left in the INI file and in the module's globals.
    WinMcn w(*m_);
    ASSERT_TRUE(w.open());
    w.setValue("?GLO:NOMINA", "1");
    w.changed("?GLO:NOMINA");
    for (const char* n : kPayroll) EXPECT_TRUE(shown(w, n)) << n;
    w.setValue("?GLO:NOMINA", "0");
    w.changed("?GLO:NOMINA");
    fillSelection(w, "Clasificado por el Usuario");
    w.pressed("?OkButton");  // stores DEFAULT = this type
  }
  ASSERT_EQ(IniFile(iniPath()).get("INFORME", "DEFAULT"), "Clasificado por el Usuario");
  WinMcn w(*m_);
  ASSERT_TRUE(w.open());
  // The stored DEFAULT does not select the opening type: the window starts on its own fixed type
  // and exposes the stored one through iniDefault().
  EXPECT_EQ(m_->sel.INF_MCN, "Centro de Costo Tercero Detallado");
  EXPECT_EQ(w.iniDefault(), "Clasificado por el Usuario");
  EXPECT_EQ(m_->sel.NOMINA, 0);
  for (const char* n : kPayroll) EXPECT_FALSE(shown(w, n)) << n;
  // The expression fields belong to the user-classified type only.
  EXPECT_FALSE(shown(w, "?glo:filtro"));
  EXPECT_FALSE(shown(w, "?glo:diafiltro"));
  EXPECT_EQ(w.control("?GLO:INF_MCN").items.size(), 19u);
}

TEST_F(WinMcnTest, PeriodOfAnotherCompanyIsRefusedAtAceptar) {
  WinMcn w(*m_);
  ASSERT_TRUE(w.open());
  fillSelection(w, "Cuenta Sumario");
  w.setValue("?glo:ano_a", "2025");
  w.setValue("?glo:mes_m", "12");  // only company 02 has it
  w.pressed("?OkButton");
  EXPECT_TRUE(logHas("message Revise: Diligencie Campos de Pantalla"));
  // Refusal also blanks the year that failed, so the rejected period does not stay in the globals.
  EXPECT_EQ(m_->sel.ANO_A, "");
  EXPECT_EQ(w.takeFocus(), "?GLO:NOMINA");
  EXPECT_EQ(w.lastRun(), "");
  EXPECT_FALSE(fs::exists(iniPath()));  // nothing ran, nothing kept
  EXPECT_FALSE(w.closed());
}

TEST_F(WinMcnTest, CompletenessOfTheSelection) {
  struct Case {
    const char* name;
    bool payroll;
    const char* blankField;  // control left blank, or nullptr
    bool complete;
  } cases[] = {
      {"accounting fields filled", false, nullptr, true},
      {"month given as one digit", false, nullptr, true},
      {"last voucher blank", false, "?glo:cmp_h", false},
      {"payroll mode without payroll fields", true, nullptr, false},
  };
  for (const auto& c : cases) {
    // The log is shared by all the cases; without clearing it, the refusal of one case would be
    // found again in the next.
    ui_.log.clear();
    WinMcn w(*m_);
    ASSERT_TRUE(w.open());
    // This type names no report, so a complete selection passes the check and then runs nothing.
    // That leaves the presence of the message as the one thing being tested.
    fillSelection(w, "No existe");
    if (std::string(c.name) == "month given as one digit") w.setValue("?glo:mes_m", "3");
    if (c.blankField) w.setValue(c.blankField, "");
    // Written straight to the global without the changed event, so payroll mode is on while its
    // fields are still blank.
    if (c.payroll) m_->sel.NOMINA = 1;
    w.pressed("?OkButton");
    EXPECT_EQ(logHas("message Revise: Diligencie Campos de Pantalla"), !c.complete) << c.name;
  }
}

// The final check refuses a reversed range and, for the user-classified report, expressions
// that do not parse or name unknown fields: before the device dialog, with the message in
// Spanish and the caret under the character, the focus on the field, nothing run or kept.
TEST_F(WinMcnTest, AceptarRefusesAReversedRangeAndBadExpressionsBeforeTheDevice) {
  // Counts the device dialogs and otherwise behaves like the scripted UI. A count of zero proves
  // the refusal came before the dialog, which lastRun() alone would not show.
  class CountingUi : public ScriptedUi {
   public:
    bool deviceDialog(DeviceChoice& c) override {
      ++devices;
      return ScriptedUi::deviceDialog(c);
    }
    int devices = 0;
  };
  struct Case {
    const char* name;
    const char* control;
    const char* value;
    const char* message;  // the start of what the user is told
    const char* focus;
  } cases[] = {
      {"reversed range", "?glo:cmp_h", "000050",
       "message Revise: El comprobante inicial 000100 es mayor que el final 000050", "?glo:cmp_d"},
      {"filter that does not parse", "?glo:filtro", "MCN:Ano = = glo:Ano_a",
       "message Revise: Expresión de filtro (GLO:FILTRO) no válida:\n", "?glo:filtro"},
      {"order naming no field", "?GLO:ORDEN", "MCN:Ano,MCN:Nada",
       "message Revise: Expresión de orden (GLO:ORDEN) no válida:\n", "?GLO:ORDEN"},
      {"break with an unknown function", "?GLO:RPMTO", "nada(MCN:CCOSTO)",
       "message Revise: Expresión de rompimiento (GLO:RPMTO) no válida:\n", "?GLO:RPMTO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must start without an INI file, since its absence at the end is one of the things
    // checked.
    fs::remove(iniPath());
    CountingUi ui;
    m_->setUi(ui);
    WinMcn w(*m_);
    ASSERT_TRUE(w.open());
    fillSelection(w, "Clasificado por el Usuario");
    // Asks for the expressions to be kept. Without this request, finding no stored expression
    // after a refusal would prove nothing.
    w.setValue("?LOC:INI", "1");
    w.changed("?LOC:INI");
    w.setValue(c.control, c.value);
    w.pressed("?OkButton");
    ASSERT_FALSE(ui.log.empty());
    // The log also holds entries that are not messages, so the first one starting with "message "
    // is picked out.
    const auto said = std::find_if(ui.log.begin(), ui.log.end(), [&](const std::string& l) {
      return l.rfind("message ", 0) == 0;
    });
    ASSERT_NE(said, ui.log.end());
    EXPECT_EQ(said->rfind(c.message, 0), 0u) << *said;
    EXPECT_EQ(ui.devices, 0);
    EXPECT_EQ(w.lastRun(), "");
    EXPECT_EQ(w.takeFocus(), c.focus);
    EXPECT_FALSE(fs::exists(iniPath()));  // a bad expression is never kept
    // The message ends with two lines, the source expression and the caret line, which are
    // separated here at the last two line breaks. In "MCN:Ano = = glo:Ano_a" the first "=" is at
    // index 8 and is followed by another "=", so the search text matches at index 10, where the
    // caret must be.
    if (std::string(c.control) == "?glo:filtro") {
      // The caret stands under the second "=" (position 10), after the description's head.
      const std::string caret = said->substr(said->rfind('\n') + 1);
      const std::string upTo = said->substr(0, said->rfind('\n'));
      const std::string source = upTo.substr(upTo.rfind('\n') + 1);
      const std::size_t at = source.find("= glo:Ano_a");
      EXPECT_EQ(caret.find('^'), at) << *said;
    }
  }
  // The local ui dies with each pass of the loop, so the module is pointed back at the fixture's
  // UI, which lives as long as the test.
  m_->setUi(ui_);
}

// A stored expression longer than its global is refused with a message; the default stands.
TEST_F(WinMcnTest, AnIniExpressionTooLongForItsGlobalIsRefusedNotCut) {
  fs::create_directories(fs::path(iniPath()).parent_path());
  {
    IniFile ini(iniPath());
    // The repeated condition has 22 characters, so the loop stops after 46 rounds at 1012. The
    // last condition adds 20, giving 1032, which is over the limit of 1020. Cutting at the limit
    // would end the text in the middle of the field name MCN:Valor.
    std::string filter;
    while (filter.size() < 1010) filter += "MCN:CCOSTO <> 'x' And ";
    ini.set("INFORME", "FILTRO", filter + "MCN:Valor >= 1000000");
    ini.set("INFORME", "RPMTO", "clip(MCN:CCOSTO)");
    ini.save();
  }
  WinMcn w(*m_);
  ASSERT_TRUE(w.open());
  EXPECT_EQ(m_->sel.FILTRO, defaultExpressions(false).filtro);
  // Each expression is judged separately: the short break expression from the same INI file is
  // still taken although the filter was refused.
  EXPECT_EQ(m_->sel.RPMTO, "clip(MCN:CCOSTO)");
  EXPECT_TRUE(std::any_of(ui_.log.begin(), ui_.log.end(), [](const std::string& l) {
    return l.find("No se usa FILTRO") != std::string::npos &&
           l.find("hasta 1020 caracteres") != std::string::npos;
  }));
}

TEST_F(WinMcnTest, FirstVoucherIsCopiedIntoTheLastAndALaterLastKeepsTheRange) {
  WinMcn w(*m_);
  ASSERT_TRUE(w.open());
  w.setValue("?glo:cmp_d", "000100");
  // The copy happens in the accepted handler of the first voucher. The last voucher's handler does
  // not copy back, which is what lets a range be entered in two steps.
  w.accepted("?glo:cmp_d");
  EXPECT_EQ(m_->sel.CMP_H, "000100");
  w.setValue("?glo:cmp_h", "000200");
  w.accepted("?glo:cmp_h");
  EXPECT_EQ(m_->sel.CMP_D, "000100");
  EXPECT_EQ(m_->sel.CMP_H, "000200");
  EXPECT_TRUE(ui_.lookups.empty());  // both exist: no lookup

  // A voucher of another company is missing here: the lookup opens on it; cancelling it
  // returns to the field and copies nothing.
  w.setValue("?glo:cmp_d", "000150");
  w.accepted("?glo:cmp_d");
  ASSERT_EQ(ui_.lookups.size(), 1u);
  EXPECT_EQ(ui_.lookups[0].title, "Comprobantes");
  // Rows hold company and voucher, so column 1 is the voucher. 000150 is missing from company 01's
  // list, and the lookup starts on the next higher one, 000200.
  EXPECT_EQ(ui_.lookups[0].rows[static_cast<std::size_t>(ui_.lookups[0].initial)][1], "000200");
  EXPECT_EQ(w.takeFocus(), "?glo:cmp_d");
  EXPECT_EQ(m_->sel.CMP_H, "000200");

  // The lookup's choice is taken and copied.
  ui_.lookupAnswers.push_back({false, {"01", "000100"}});
  w.pressed("?CallLookup:4");
  EXPECT_EQ(m_->sel.CMP_D, "000100");
  // Choosing from the button copies just as typing does, so the earlier last voucher 000200 is
  // replaced.
  EXPECT_EQ(m_->sel.CMP_H, "000100");
}

TEST_F(WinMcnTest, FieldChecksFillTheRelatedFields) {
  WinMcn w(*m_);
  ASSERT_TRUE(w.open());
  w.setValue("?GLO:NOMINA", "1");
  w.changed("?GLO:NOMINA");
  w.setValue("?GLO:TIPO_NOM", "01");
  w.accepted("?GLO:TIPO_NOM");
  // The class was never typed; it comes from the NOM row of type 01.
  EXPECT_EQ(m_->sel.CLASE_NOM, "02");
  w.setValue("?GLO:ANO", "2026");
  w.accepted("?GLO:ANO");
  EXPECT_EQ(m_->sel.MES, "03");
  EXPECT_EQ(m_->sel.PRD, "02");
  w.setValue("?glo:ano_a", "2026");
  w.accepted("?glo:ano_a");
  // Company 01 has both months 03 and 04 open in 2026, and the check fills in the earlier one.
  EXPECT_EQ(m_->sel.MES_M, "03");
  // Another company's year is not this company's: the lookup opens and its choice counts.
  ui_.lookupAnswers.push_back({false, {"01", "2026", "04"}});
  w.setValue("?glo:ano_a", "2025");
  w.accepted("?glo:ano_a");
  // The chosen row replaces the typed year 2025 as well as the month, so the two always come from
  // the same period.
  EXPECT_EQ(m_->sel.ANO_A, "2026");
  EXPECT_EQ(m_->sel.MES_M, "04");
  // A blank field is accepted without any check.
  std::size_t before = ui_.lookups.size();
  w.setValue("?GLO:TIPO_NOM", "");
  w.accepted("?GLO:TIPO_NOM");
  EXPECT_EQ(ui_.lookups.size(), before);
}

TEST_F(WinMcnTest, LookupsAreViewOnlyWithoutRights) {
  // SetUp grants a right with 1; this takes it away before the window opens.
  m_->session.A_VERONLY = 0;
  WinMcn w(*m_);
  ASSERT_TRUE(w.open());
  // An answer is queued on purpose, to show that a view-only lookup ignores a choice and leaves
  // the typed voucher as it was.
  ui_.lookupAnswers.push_back({false, {"01", "000200"}});
  w.setValue("?glo:cmp_d", "999999");
  w.accepted("?glo:cmp_d");
  ASSERT_EQ(ui_.lookups.size(), 1u);
  EXPECT_FALSE(ui_.lookups[0].selectable);
  EXPECT_EQ(m_->sel.CMP_D, "999999");  // nothing can be chosen
  EXPECT_EQ(w.takeFocus(), "?glo:cmp_d");
}

TEST_F(WinMcnTest, IniKeepsExpressionsOnlyWhenAsked) {
  // The pass with true has to come last: its INI file is the one the window after the loop loads.
  for (bool update : {false, true}) {
    fs::remove(iniPath());
    WinMcn w(*m_);
    ASSERT_TRUE(w.open());
    fillSelection(w, "Clasificado por el Usuario");
    // Choosing the user-classified type is not enough to edit the expressions; ?LOC:INI must be
    // set to 1 as well.
    EXPECT_FALSE(w.control("?glo:filtro").usable());
    w.setValue("?LOC:INI", update ? "1" : "0");
    w.changed("?LOC:INI");
    EXPECT_EQ(w.control("?glo:filtro").usable(), update);
    w.setValue("?glo:filtro", "MCN:Ccosto = 'C100'");
    w.pressed("?OkButton");
    IniFile ini(iniPath());
    EXPECT_EQ(ini.get("INFORME", "DEFAULT"), "Clasificado por el Usuario") << update;
    // FROMINF holds the list of types separated by "|". The first 24 characters are the first name
    // with its separator, and they are written whether or not expressions are kept.
    EXPECT_EQ(ini.get("INFORME", "FROMINF").substr(0, 24), "Centro de Costo Sumario|");
    EXPECT_EQ(ini.has("INFORME", "FILTRO"), update);
    EXPECT_EQ(ini.has("INFORME", "ORDEN"), update);
    EXPECT_EQ(ini.has("INFORME", "RPMTO"), update);
    if (update) {
      EXPECT_EQ(ini.get("INFORME", "FILTRO"), "MCN:Ccosto = 'C100'");
    }
  }
  // The stored filter replaces the default of either mode when the window reloads them.
  WinMcn w(*m_);
  ASSERT_TRUE(w.open());
  EXPECT_EQ(m_->sel.FILTRO, "MCN:Ccosto = 'C100'");
  // The order was stored too, but it had not been edited, so what is read back equals the default.
  EXPECT_EQ(m_->sel.ORDEN, defaultExpressions(false).orden);
}

TEST_F(WinMcnTest, PayrollModeSwitchesTheDefaultExpressions) {
  WinMcn w(*m_);
  ASSERT_TRUE(w.open());
  // Both months are formatted to two digits before comparison, so 3 and 03 select the same
  // postings.
  EXPECT_EQ(m_->sel.FILTRO,
            "MCN:Ano = glo:Ano_a And format(MCN:Mes,@n02) = format(glo:Mes_m,@n02)");
  w.setValue("?GLO:NOMINA", "1");
  w.changed("?GLO:NOMINA");
  EXPECT_EQ(m_->sel.ORDEN,
            "MCN:Ano_n, MCN:Mes_n,MCN:Periodo_n,MCN:Ano,MCN:Mes,MCN:Tipo,MCN:Comprobante,"
            "MCN:Cod_Contable,MCN:Nit");
  // Compares just the first 50 characters, which end inside the third field name; that is enough
  // to tell the payroll break expression from the accounting one.
  EXPECT_EQ(m_->sel.RPMTO.substr(0, 50), "clip(MCN:ANO_n) & clip(MCN:MES_n) & clip(MCN:Perio");
}

TEST_F(WinMcnTest, UnknownOrUnbuiltTypeRunsNothingAndStillUpdatesTheIni) {
  WinMcn w(*m_);
  ASSERT_TRUE(w.open());
  fillSelection(w, "Informe Inventado");
  w.pressed("?OkButton");
  EXPECT_EQ(w.lastRun(), "");
  // The scripted UI still holds -1 here because no preview was shown; a report that ran would
  // leave a page count of 1 or more.
  EXPECT_EQ(ui_.previewPages, -1);
  EXPECT_EQ(IniFile(iniPath()).get("INFORME", "DEFAULT"), "Informe Inventado");
  EXPECT_FALSE(w.closed());
}

TEST_F(WinMcnTest, CentroDeCostoSumarioRunsTheReportAndTheWindowStaysOpen) {
  WinMcn w(*m_);
  ASSERT_TRUE(w.open());
  fillSelection(w, "Centro de Costo Sumario");
  w.pressed("?OkButton");
  // A finished report does not end the window. The user can pick another, and closing it takes
  // ?Cancel, which also sets the response to cancelled.
  EXPECT_EQ(w.lastRun(), "TNLG:RPTMCNCCO");
  EXPECT_GE(ui_.previewPages, 1);
  EXPECT_FALSE(w.closed());
  w.pressed("?Cancel");
  EXPECT_TRUE(w.closed());
  EXPECT_EQ(m_->GlobalResponse, kResponseCancelled);
}

TEST_F(WinMcnTest, ControlSecurityByNameOnlyWhenInForce) {
  auto exec = [&](const std::string& sql, std::vector<data::Param> p) { m_->db().exec(sql, p); };
  // Security rows are stored per group, so the session must belong to CONT for the rows below to
  // apply.
  m_->session.GRUPO = "CONT";
  // With security in force, mode 1 with a blank option hides the control and mode 1 with "d"
  // disables it. The mode 2 row shows an effect when the request is kRequestChange, and none when
  // the request is 0.
  for (auto [control, mode, option] :
       {std::tuple{"?GLO:CLASE_NOM", "1", ""}, std::tuple{"?glo:cmp_h", "1", "d"},
        std::tuple{"?OkButton", "2", "D"}})
    exec("INSERT INTO SCC (APLICACION, GRUPO, PROCESO, CONTROL, MODO, OPCION) "
         "VALUES ('KAPOR', 'CONT', 'Tnlg:winMCN', ?, ?, ?)",
         {std::string(control), std::string(mode), std::string(option)});
  struct Case {
    // "1" puts the control security in force. "0" and a missing row, written here as an empty
    // string, both leave it off.
    const char* spr;
    int request;
    bool classHidden, lastDisabled, okDisabled;
  } cases[] = {
      {"0", 0, false, false, false},
      {"", 0, false, false, false},
      {"1", 0, true, true, false},
      {"1", kRequestChange, true, true, true},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM SPR", {});
    if (*c.spr)
      exec("INSERT INTO SPR (APLICACION, PROCESO, VALOR) VALUES ('KAPOR', 'Tnlg:winMCN', ?)",
           {std::string(c.spr)});
    // Set before the window is constructed, since the request decides which security rows apply
    // when it opens.
    m_->GlobalRequest = c.request;
    WinMcn w(*m_);
    ASSERT_TRUE(w.open());
    w.setValue("?GLO:NOMINA", "1");
    w.changed("?GLO:NOMINA");  // showing the payroll fields does not undo security
    std::string tag = std::string("LEERSPR=") + c.spr + " request " + std::to_string(c.request);
    EXPECT_EQ(!shown(w, "?GLO:CLASE_NOM"), c.classHidden) << tag;
    // A payroll field without a security row does appear, so a hidden ?GLO:CLASE_NOM is the work
    // of security and not of payroll mode failing to switch on.
    EXPECT_TRUE(shown(w, "?GLO:TIPO_NOM")) << tag;
    EXPECT_EQ(!w.control("?glo:cmp_h").usable(), c.lastDisabled) << tag;
    EXPECT_EQ(!w.control("?OkButton").usable(), c.okDisabled) << tag;
    // The queue lists the window's controls in every case, even when security is not in force.
    EXPECT_EQ(w.securityQueue().size(), 20u);
  }
}

TEST_F(WinMcnTest, HelpAndSecurityKeys) {
  WinMcn w(*m_);
  ASSERT_TRUE(w.open());
  w.key(Key::AltF11);
  ASSERT_EQ(ui_.helps.size(), 1u);
  // The help topic is the procedure name with its colon turned into an underscore.
  EXPECT_EQ(ui_.helps[0], "Tnlg_winMCN");

  // The trailing blanks are deliberate: the message expected below shows the version as 2.1 with
  // none before the colon.
  m_->session.CNFOPCION = "2.1  ";
  m_->session.GRUPO = "CONT";
  // Answers are queued before the key is sent, because the message is asked and answered while the
  // key is being handled.
  ui_.messageAnswers.push_back(Button::Cancel);
  w.key(Key::AltF12);
  EXPECT_TRUE(logHas(
      "message KAPOR VERSION 2.1: Define Seguridad en KAPOR\n para el Procedimiento :\n ? "
      "Tnlg:winMCN"));
  EXPECT_FALSE(logHas("control security Tnlg:winMCN"));

  // Yes: the editor gets the window's 20 names; what it saves is in force at the next open.
  ui_.messageAnswers.push_back(Button::Yes);
  ControlSecurityEdit saved;
  saved.procedure = "Tnlg:winMCN";
  saved.application = "KAPOR";
  saved.group = "CONT";
  saved.inForce = true;
  saved.entries = {{"?CallLookup", "1", ""}};
  ui_.securityAnswer = saved;
  w.key(Key::AltF12);
  EXPECT_TRUE(logHas("control security Tnlg:winMCN"));
  // A second window is opened because security is applied on opening. Names are matched whole:
  // hiding ?CallLookup leaves ?CallLookup:4 visible, although it begins with the same text.
  WinMcn again(*m_);
  ASSERT_TRUE(again.open());
  EXPECT_FALSE(again.control("?CallLookup").shown());
  EXPECT_TRUE(again.control("?CallLookup:4").shown());
}

TEST_F(WinMcnTest, RefusedUserGetsNoWindow) {
  m_->db().exec("DELETE FROM KRIGHTS", {});
  // Goes through the module's call rather than constructing the window, so the refusal is reported
  // as an outcome and the window is never logged as opened.
  m_->call("TNLG:WINMCN");
  EXPECT_EQ(m_->outcome, Outcome::Refused);
  EXPECT_FALSE(logHas("window Informe del Movimiento Contable"));
}

TEST_F(WinMcnTest, ScriptPlaysFieldsAndPresses) {
  // The script never sets the month or the last voucher: accepting the year fills in 03 and
  // accepting the first voucher copies it. The "lookup cancel" line stands before 777777 because
  // the answer must be waiting when that voucher opens its lookup.
  ScriptedUi scripted(
      "# a full run\n"
      "?glo:ano_a = 2026\n"
      "?glo:cmp_d = 000100\n"
      "?GLO:INF_MCN = Informe Inventado\n"
      "press ?OkButton\n"
      "lookup cancel\n"
      "?glo:cmp_h = 777777\n"
      "press ?Cancel\n");
  m_->setUi(scripted);
  m_->call("TNLG:WINMCN");
  EXPECT_EQ(m_->sel.MES_M, "03");
  EXPECT_EQ(m_->sel.CMP_H, "777777");  // typed, refused by the cancelled lookup
  // Exactly one focus entry: the cancelled lookup sends the user back to the field once, and the
  // script then goes on to ?Cancel.
  EXPECT_EQ(std::count(scripted.log.begin(), scripted.log.end(), "focus ?glo:cmp_h"), 1);
  EXPECT_EQ(IniFile(iniPath()).get("INFORME", "DEFAULT"), "Informe Inventado");
  EXPECT_EQ(m_->GlobalResponse, kResponseCancelled);

  // "press" without a control name is malformed. The call ends as Failed, with the script's line
  // number in the message.
  ScriptedUi bad("press\n");
  m_->setUi(bad);
  m_->call("TNLG:WINMCN");
  EXPECT_EQ(m_->outcome, Outcome::Failed);
  EXPECT_NE(m_->outcomeMessage.find("línea 1"), std::string::npos);
}

}  // namespace
}  // namespace kapor::selection

namespace kapor::selection {
namespace {

// The SQL-driven reports compare the month as stored; a month typed "3" must reach them as the
// period control holds it, and a report that follows another must not inherit its WHERE text.
TEST_F(WinMcnTest, SqlReportsAfterOneAnotherSeeTheStoredMonthAndNoStaleCondition) {
  WinMcn w(*m_);
  ASSERT_TRUE(w.open());
  fillSelection(w, "Cuenta Sumario");
  // Set after fillSelection, which would otherwise put 03 back.
  w.setValue("?glo:mes_m", "3");
  w.pressed("?OkButton");
  EXPECT_EQ(w.lastRun(), "KAPO:RPTMCNCTASUM");
  EXPECT_EQ(m_->sel.MES_M, "03");
  ASSERT_EQ(m_->outcome, Outcome::Completed) << m_->outcomeMessage;
  EXPECT_NE(m_->sel.FILTRADO, "");  // the report leaves its period filter behind

  // The same window runs a second report, so the filter text left in sel.FILTRADO by the first is
  // still there when this one starts.
  w.setValue("?GLO:INF_MCN", "Concepto Detallado");
  w.changed("?GLO:INF_MCN");
  w.pressed("?OkButton");
  EXPECT_EQ(w.lastRun(), "TNLG:RPTMCNCPTD");
  EXPECT_EQ(m_->outcome, Outcome::Completed) << m_->outcomeMessage;
}

// Payroll month and period typed in one digit reach the SQL-driven reports as the postings
// store them: the period table's form, else two digits.
TEST_F(WinMcnTest, PayrollMonthAndPeriodAreStoredInTwoDigits) {
  // A payroll posting on account 250505, which the fixture's own posting does not use. Finding
  // that number in the printed text therefore shows that this row was selected.
  m_->db().exec(
      "INSERT INTO MCN (TIPO_NOM, CLASE_NOM, ANO_N, MES_N, PERIODO_N, ANO, MES, COMPROBANTE, "
      "COD_CONTABLE, CONCEPTO, CCOSTO, TIPO, VALOR) VALUES ('01', '02', '2026', '03', '02', "
      "'2026', '03', '000100', '250505', '0001', 'C100', 'CR', 777)");
  // 3 and 2 become 03 and 02 and match the posting. 4 and 1 have no row in the period table, yet
  // they still become 04 and 01, and the report completes without printing the account.
  struct Case {
    const char *mes, *prd, *storedMes, *storedPrd;
    bool printed;
  } cases[] = {
      {"3", "2", "03", "02", true},  // the period table's row
      {"03", "02", "03", "02", true},
      {"4", "1", "04", "01", false},  // no such period: two digits all the same
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mes) + "/" + c.prd);
    WinMcn w(*m_);
    ASSERT_TRUE(w.open());
    w.setValue("?GLO:NOMINA", "1");
    w.changed("?GLO:NOMINA");
    fillSelection(w, "Cuenta Sumario");
    w.setValue("?GLO:TIPO_NOM", "01");
    w.setValue("?GLO:CLASE_NOM", "02");
    w.setValue("?GLO:ANO", "2026");
    // No accepted event follows, so the one-digit values are still as typed when ?OkButton is
    // pressed, and pressing it has to normalise them.
    w.setValue("?GLO:MES", c.mes);
    w.setValue("?GLO:PRD", c.prd);
    w.pressed("?OkButton");
    EXPECT_EQ(w.lastRun(), "KAPO:RPTMCNCTASUM");
    ASSERT_EQ(m_->outcome, Outcome::Completed) << m_->outcomeMessage;
    EXPECT_EQ(m_->sel.MES, c.storedMes);
    EXPECT_EQ(m_->sel.PRD, c.storedPrd);
    // Stops the test before the document is dereferenced below if the report left none.
    ASSERT_TRUE(m_->lastDocument);
    EXPECT_EQ(runtime::renderText(*m_->lastDocument).find("250505") != std::string::npos,
              c.printed);
  }
}

}  // namespace
}  // namespace kapor::selection
