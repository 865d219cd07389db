// The classification window and its range form, driven as the desktop and scripts drive them.
#include "selection/winclamcn.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "data/database.hpp"
#include "registry/registry.hpp"
#include "selection/frmqcl.hpp"
#include "selection/scripted_ui.hpp"

namespace kapor::selection {
namespace {

namespace fs = std::filesystem;

// Company "01" with a few rows in every table a range is checked against: coded values
// shared ("Area") and per company ("CCosto"), a coded table without definition ("Seccion"),
// third parties, payroll types, offices, employees, entities of two types and
// social-security companies. The user may run everything.
class ClassificationWindowTest : public ::testing::Test {
 protected:
  // Builds a whole database per test. Row counts and codes here are what the lookup tests expect,
  // so adding a row to a table changes the number of rows their lists show.
  void SetUp() override {
    // The process id and this counter together give every test its own directory, even when
    // several test processes run at once.
    static int n = 0;
    dir_ = fs::temp_directory_path() /
           ("kapor_winclamcn_" + std::to_string(getpid()) + "_" + std::to_string(n++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Points the configuration directory at the test's own folder, so settings of the account
    // running the tests do not leak in.
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    auto db = data::openDatabase((dir_ / "t.db").string(), true);
    data::createSchema(*db);
    // Values go to the first fields of the table definition, in its order, and later fields are
    // left out of the INSERT. Two values for OFI give its first two field names and "?, ?", so
    // reordering a table's fields would shift the data.
    auto ins = [&](const std::string& table, std::vector<data::Param> values) {
      std::string marks;
      for (std::size_t i = 0; i < values.size(); ++i) marks += i ? ", ?" : "?";
      const data::TableDef& t = data::table(table);
      std::string cols;
      for (std::size_t i = 0; i < values.size(); ++i) cols += (i ? ", " : "") + t.fields[i].name;
      db->exec("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", values);
    };
    using S = std::string;
    // The '*' right lets the session user run every process. Tests of refusal delete this row
    // first.
    db->exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')",
             {db->sessionUser()});
    ins("DTR", {S("Area"), S("Areas"), std::int64_t{0}});
    ins("DTR", {S("CCosto"), S("Centros de Costo"), std::int64_t{1}});
    for (auto [code, name] : {std::pair{"A1", "Administrativa"}, std::pair{"A2", "Operativa"}})
      ins("DTS", {S("Area"), S(code), S(name)});
    // Same table as the areas but under another code. A3 therefore has to count as missing for
    // "Area", and its list must show two rows, not three.
    ins("DTS", {S("Depto"), S("A3"), S("No es un area")});
    // Has values but no DTR row, which is the case where the form hides its lookup buttons.
    ins("DTS", {S("Seccion"), S("OFI"), S("Oficinas")});
    ins("DTX", {S("CCosto"), S("100"), S("01"), S("Ventas")});
    ins("DTX", {S("CCosto"), S("200"), S("01"), S("Planta")});
    // Belongs to company 02, so a user of company 01 must not be able to use 300.
    ins("DTX", {S("CCosto"), S("300"), S("02"), S("Otra compania")});
    ins("PRO", {S("800100"), S("1"), S("Banco Uno")});
    ins("PRO", {S("900200"), S("2"), S("Fondo Dos")});
    ins("NOM", {S("01"), S("02"), S("Quincenal")});
    ins("NOM", {S("01"), S("03"), S("Mensual")});
    ins("OFI", {S("ING"), S("Ingeniero")});
    ins("OFI", {S("SUP"), S("Supervisor")});
    ins("EMP", {S("1001"), S("C1"), S("Perez"), S("Ana")});
    ins("EMP", {S("1002"), S("C2"), S("Gomez"), S("Luis")});
    // Two entities of type V and one of type P let the tests tell from the row count whether the
    // list was limited to the type of the source.
    ins("PPR", {std::int64_t{11}, S("V"), S("11"), S("Cesantias")});
    ins("PPR", {std::int64_t{12}, S("V"), S("12"), S("Prima")});
    ins("PPR", {std::int64_t{21}, S("P"), S("21"), S("ICBF")});
    ins("ESS", {S("EPS001"), S("Salud Uno")});
    ins("ESS", {S("AFP002"), S("Pension Dos")});
    // The database moves into the module here. From this point it is reached through m_->db(), and
    // neither db nor the ins helper, which refers to it, may be used.
    m_ = std::make_unique<Module>(std::move(db), ui_, registered());
    m_->init(nullptr, nullptr);
    m_->sel.CIAUSR = "01";
    m_->session.A_VERONLY = 1;
  }
  void TearDown() override {
    // The module owns the open database, so it goes before the directory that holds the file.
    m_.reset();
    fs::remove_all(dir_);
  }

  void setVariable(const std::string& id, const std::string& value) {
    // Deleting first makes a repeated call replace the value, which the tables of cases rely on
    // when they set the same variable again.
    m_->db().exec("DELETE FROM VSV WHERE ID = ?", {id});
    m_->db().exec("INSERT INTO VSV (ID, VALOR) VALUES (?, ?)", {id, value});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& e : m_->QCL.entries) v.push_back(e.CLASIFICA);
    return v;
  }
  const ClassificationRange& entry(const std::string& name) const {
    for (const auto& e : m_->QCL.entries)
      if (e.CLASIFICA == name) return e;
    throw std::out_of_range(name);
  }
  int count(const std::string& line) const {
    // Compares whole log lines; part of a line does not count.
    return static_cast<int>(std::count(ui_.log.begin(), ui_.log.end(), line));
  }
  // The range form opened on one dimension of the window's list for a source.
  std::unique_ptr<FrmQcl> form(const std::string& dimension, const std::string& source) {
    // The order matters: the source is set and the queue filled for it, then the wanted dimension
    // is made current, because the form opens on the queue's current entry. Filling again also
    // drops ranges left by an earlier call.
    m_->sel.FUENTE = source;
    fillDimensions(m_->QCL, source, false, true);
    for (std::size_t i = 0; i < m_->QCL.size(); ++i)
      if (m_->QCL.entries[i].CLASIFICA == dimension) m_->QCL.setCurrent(i);
    auto f = std::make_unique<FrmQcl>(*m_);
    // ASSERT_TRUE cannot be used here, since it needs a function that returns void.
    EXPECT_TRUE(f->open());
    EXPECT_EQ(f->entry().CLASIFICA, dimension);
    return f;
  }

  fs::path dir_;
  ScriptedUi ui_;
  std::unique_ptr<Module> m_;
};

// NOMINA decides the count: with 0 the list has 16 dimensions, "Nomina" at index 14 and "Codigo"
// at 15. With 1 "Nomina" is left out, so "Codigo" moves up to 14 and the list has 15.
TEST_F(ClassificationWindowTest, OpensOnParafiscalesWithFifteenOrSixteenDimensions) {
  for (int nomina : {0, 1}) {
    SCOPED_TRACE(nomina);
    m_->sel.NOMINA = nomina;
    // A leftover row, put in before the window exists to show that opening empties the queue.
    m_->QRS.add({"old"}, "old", "", {});
    WinClaMcn w(*m_);
    ASSERT_TRUE(w.open());
    EXPECT_EQ(m_->sel.FUENTE, "Parafiscales");
    EXPECT_EQ(m_->sel.INFORME, "Empleado Detallado");
    EXPECT_EQ(w.control("?GLO:INFORME").items,
              (std::vector<std::string>{"Empleado Detallado", "Empleado Resumido",
                                        "Empleado Sumario", "Totalizado"}));
    EXPECT_TRUE(m_->QRS.empty());
    auto n = names();
    ASSERT_EQ(n.size(), nomina ? 15u : 16u);
    EXPECT_EQ(n.front(), "Empleado");
    EXPECT_EQ(n[13], "Tercero");
    EXPECT_EQ(n.back(), "Codigo");
    EXPECT_EQ(n[14], nomina ? "Codigo" : "Nomina");
    // The list: five columns, the last the field; the first row selected.
    auto rows = w.rows("?List");
    ASSERT_EQ(rows.size(), n.size());
    // Row index 4 is "Oficio" with no range yet: a 0 for its number and blanks for both limits.
    EXPECT_EQ(rows[4], (std::vector<std::string>{"0", "Oficio", "", "", "MCN:OfICIO"}));
    // The list's value is the selected row counted from 1, as text.
    EXPECT_EQ(w.value("?List"), "1");
    EXPECT_EQ(w.securityQueue(), (std::vector<std::string>{"?Button2", "?Button3", "?Cancel"}));
  }
  WinClaMcn w(*m_);
  ASSERT_TRUE(w.open());
  w.key(Key::AltF11);
  EXPECT_EQ(ui_.helps, (std::vector<std::string>{"Tnlg_WinClaMCN"}));
}

// Drives the main window from a script up to the point where "Clasificado" opens this one.
// Indented lines are played in the window opened by the press above them.
TEST_F(ClassificationWindowTest, TheMainWindowsClasificadoOpensIt) {
  m_->db().exec("INSERT INTO CPC (COMPANIA, ANO, MES) VALUES ('01', '2026', '03')");
  // Both "lookup cancel" lines stand ready as answers to lookups, so the voucher numbers need no
  // rows in the database.
  ScriptedUi scripted(
      "?glo:ano_a = 2026\n?glo:mes_m = 03\n?glo:cmp_d = 000100\n?glo:cmp_h = 000200\n"
      "lookup cancel\nlookup cancel\n"
      "?GLO:INF_MCN = Clasificado\n"
      "press ?OkButton\n"
      "  ?GLO:FUENTE = Nomina\n"
      "  press ?Cancel\n"
      "press ?Cancel\n");
  m_->setUi(scripted);
  m_->call("TNLG:WINMCN");
  EXPECT_EQ(m_->outcome, Outcome::Cancelled) << m_->outcomeMessage;
  EXPECT_EQ(std::count(scripted.log.begin(), scripted.log.end(),
                       "window Seleccion de Campos de Clasificacion"),
            1);
  // Cancelling both windows does not undo the source chosen in the inner one.
  EXPECT_EQ(m_->sel.FUENTE, "Nomina");
  EXPECT_EQ(m_->QCL.size(), 15u);  // kept when the window closes
}

// Fourteen dimensions are common to the four cases. "Nomina" is added when NOMINA is 0, and
// "Empresa" when either variable says yes, so the third case has 14 + 1 + 1 = 16 and the second
// stays at 14. "s" and "Si" both count as yes.
TEST_F(ClassificationWindowTest, ASourceChangeDiscardsTheRangesAndOffersItsDimensions) {
  struct Case {
    const char* genEmpss;
    const char* tipTercero;  // nullptr = not defined
    int nomina;
    std::size_t dimensions;
    const char* last;
  } cases[] = {
      {"N", nullptr, 0, 15, "Nomina"},
      {"N", "N", 1, 14, "Tercero"},
      {"s", nullptr, 0, 16, "Empresa"},
      {"N", "Si", 1, 15, "Empresa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.genEmpss) + " / " + (c.tipTercero ? c.tipTercero : "-"));
    setVariable("Tnlg:GenEmpss", c.genEmpss);
    // Rows share one database, so the value set by an earlier case has to go before a case that
    // needs it undefined.
    m_->db().exec("DELETE FROM VSV WHERE ID = 'Mcn:TipTercero'");
    if (c.tipTercero) setVariable("Mcn:TipTercero", c.tipTercero);
    m_->sel.NOMINA = c.nomina;
    WinClaMcn w(*m_);
    ASSERT_TRUE(w.open());
    // Marks the fourth entry as used by hand, without the form, so that there is a range for the
    // source change to discard.
    m_->QCL.entries[3].CNS = m_->QCL.entries[3].ORDEN = 1;  // a range given before the change
    m_->QCL.sort();
    w.setValue("?GLO:FUENTE", "Autoliquidacion");
    // setValue puts the value in the control; changed() then triggers the window's reaction, which
    // refills the queue and the list of kinds.
    w.changed("?GLO:FUENTE");
    EXPECT_FALSE(m_->QCL.anyUsed());
    EXPECT_EQ(m_->QCL.size(), c.dimensions);
    const auto n = names();
    EXPECT_EQ(n.back(), c.last);
    EXPECT_EQ(std::count(n.begin(), n.end(), "Codigo"), 0);
    EXPECT_EQ(w.control("?GLO:INFORME").items.back(), "Codigo Resumido");
    // The kind in use is also offered by the new source, so it stands.
    EXPECT_EQ(m_->sel.INFORME, "Empleado Detallado");  // kept
  }
}

// The script gives "Tercero" a range through the form, runs one report by code, changes the kind
// and runs a second by employee. Both runs must use the same range, and neither may clear it.
TEST_F(ClassificationWindowTest, RangesGoThroughTheFormAndRunsKeepThem) {
  // ?Button2 means two things here: in the window it opens the form for the selected row, and in
  // the form it stores the range. ?Button3 in the window runs the report.
  ScriptedUi scripted(
      "?GLO:FUENTE = Autoliquidacion\n"
      "?GLO:INFORME = Codigo Resumido\n"
      "?List = Tercero\n"
      "press ?Button2\n"
      "  ?QCL:CNS = 1\n"
      "  ?QCL:DESDE = 800100\n"
      "  ?QCL:HASTA = 900200\n"
      "  press ?Button2\n"
      "press ?Button3\n"
      "?GLO:INFORME = Empleado Detallado\n"
      "press ?Button3\n"
      "press ?Cancel\n");
  m_->setUi(scripted);
  WinClaMcn w(*m_);
  ASSERT_TRUE(w.open());
  ASSERT_TRUE(m_->ui().runForm(w));
  EXPECT_EQ(scripted.log[0], "window Seleccion de Campos de Clasificacion");
  EXPECT_EQ(scripted.log[1], "window Registro de Asignacion de Clasificacion");
  // The edited entry is sorted after the unused ones and stays selected.
  const ClassificationRange& t = m_->QCL.entries.back();
  EXPECT_EQ(t.CLASIFICA, "Tercero");
  EXPECT_EQ(t.CNS, 1);
  EXPECT_EQ(t.ORDEN, 1);
  EXPECT_EQ(t.HASTA, "900200");
  // The entry moved to the end when sorted, so its row number, counted from 1, equals the size of
  // the queue.
  EXPECT_EQ(w.value("?List"), std::to_string(m_->QCL.size()));
  // The second run orders by employee again, the first did not.
  EXPECT_EQ(w.lastStatement().orden,
            "MCN:TIPO_PPR,MCN:ANO,MCN:MES,MCN:COMPROBANTE,MCN:IDTERCERO,MCN:EMPLEADO,"
            "MCN:CONCEPTO");
  // Names the second run, as each run replaces the value. The log checked below shows that the
  // first one ran too.
  EXPECT_EQ(w.lastReport(), "TNLG:RPTMCNCLAAMA");
  // Each run reached its report.
  for (const char* report : {"progress Tnlg:RptMcnClaAMACta", "progress Tnlg:RptMcnClaAMA"})
    EXPECT_EQ(std::count(scripted.log.begin(), scripted.log.end(), report), 1) << report;
  EXPECT_EQ(
      std::count(scripted.log.begin(), scripted.log.end(), "message : No Indico Clasificacion"), 0);
  // What the report saw is cleared once it returns; the ranges stay.
  EXPECT_EQ(m_->sel.SENTENCIA, "");
  EXPECT_EQ(m_->sel.ORDEN, "");
  EXPECT_EQ(m_->sel.FILTRADO, "");
  EXPECT_TRUE(m_->QCL.anyUsed());
  // Closing with ?Cancel leaves the cancelled response, although two reports ran before it.
  EXPECT_EQ(m_->GlobalResponse, kResponseCancelled);
}

// A kind can outlive a change of source. Each case sets a source and a kind, then changes to the
// final source, and looks at what ?Button3 does with the pair that results.
TEST_F(ClassificationWindowTest, WhatEachContinuarRuns) {
  struct Case {
    const char* name;
    const char* firstSource;  // chosen before `source`, with `kind`
    const char* source;
    const char* kind;
    bool range;
    const char* report;  // "" = none
    bool noRangeMessage;
  } cases[] = {
      {"a kind left over from another source runs nothing", "Parafiscales", "Nomina",
       "Empleado Sumario", true, "", false},
      {"no range: said, then run all the same", "Parafiscales", "Autoliquidacion",
       "Empleado Detallado", false, "TNLG:RPTMCNCLAAMA", true},
      {"payroll postings by employee", "Nomina", "Nomina", "Empleado Resumido", true,
       "TNLG:RPTMCNCLARST", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log belongs to the fixture and grows across cases, so it is emptied before each count.
    ui_.log.clear();
    WinClaMcn w(*m_);
    ASSERT_TRUE(w.open());
    w.setValue("?GLO:FUENTE", c.firstSource);
    w.changed("?GLO:FUENTE");
    w.setValue("?GLO:INFORME", c.kind);
    w.changed("?GLO:INFORME");
    w.setValue("?GLO:FUENTE", c.source);
    w.changed("?GLO:FUENTE");
    // Has to come after the last source change, which would throw the range away.
    if (c.range) m_->QCL.entries[0].CNS = 1;
    w.pressed("?Button3");
    EXPECT_EQ(w.lastReport(), c.report);
    EXPECT_EQ(count("message : No Indico Clasificacion"), c.noRangeMessage ? 1 : 0);
    // Looks for the progress window of whichever report, so a run under an unexpected name is
    // noticed as well.
    const bool reportRan = std::any_of(ui_.log.begin(), ui_.log.end(), [](const std::string& l) {
      return l.rfind("progress ", 0) == 0;
    });
    // An empty report name has a zero first character, so this expects no progress window for that
    // case.
    EXPECT_EQ(reportRan, *c.report != 0);
    // The statement is built even when no report follows, as in the first case.
    EXPECT_FALSE(w.lastStatement().sentencia.empty());
    EXPECT_FALSE(w.closed());
  }
}

// Each lookup kind: a value the table holds stands without a lookup; a missing one opens the
// kind's list (only the rows that belong to it), and the code chosen replaces the value.
TEST_F(ClassificationWindowTest, FormChecksEachKindAgainstItsTable) {
  struct Case {
    const char* dimension;
    const char* source;
    const char* present;
    const char* missing;
    const char* title;
    std::size_t rows;
    // Key values of the row picked in the list, which may be more than the code itself: {"01",
    // "03"} becomes "0103" for "Nomina", while {"CCosto", "200", "01"} gives just "200".
    std::vector<std::string> answer;
    const char* code;
  } cases[] = {
      {"Nit", "Nomina", "800100", "850000", "Terceros", 2, {"900200"}, "900200"},
      {"Tercero", "Nomina", "900200", "1", "Terceros", 2, {"800100"}, "800100"},
      {"Nomina", "Nomina", "0102", "0199", "Tipos de Nómina", 2, {"01", "03"}, "0103"},
      {"Oficio", "Nomina", "ING", "OPE", "Oficios", 2, {"SUP"}, "SUP"},
      {"Area", "Nomina", "A1", "A3", "Tablas de Datos", 2, {"Area", "A2"}, "A2"},
      {"CCosto",
       "Nomina",
       "100",
       "300",
       "Tablas de Datos por Compañía",
       2,
       {"CCosto", "200", "01"},
       "200"},
      {"Empleado", "Nomina", "1001", "1003", "Empleados", 2, {"1002"}, "1002"},
      {"Codigo",
       "Provisiones",
       "11",
       "99",
       "Entidades de Provisiones y Parafiscales",
       2,
       {"12"},
       "12"},
      {"Codigo",
       "Parafiscales",
       "21",
       "x",
       "Entidades de Provisiones y Parafiscales",
       1,
       {"21"},
       "21"},
      {"Empresa",
       "Autoliquidacion",
       "EPS001",
       "EPS009",
       "Entidades de Seguridad Social",
       2,
       {"AFP002"},
       "AFP002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dimension) + " " + c.source);
    ui_.lookups.clear();
    auto f = form(c.dimension, c.source);
    f->setValue("?QCL:DESDE", c.present);
    f->accepted("?QCL:DESDE");
    EXPECT_TRUE(ui_.lookups.empty());
    EXPECT_EQ(f->entry().DESDE, c.present);

    // The false marks a list that was answered and not cancelled. The answer is queued first
    // because accepted() opens the list and takes it during the call.
    ui_.lookupAnswers.push_back({false, c.answer});
    f->setValue("?QCL:HASTA", c.missing);
    f->accepted("?QCL:HASTA");
    ASSERT_EQ(ui_.lookups.size(), 1u);
    EXPECT_EQ(ui_.lookups[0].title, c.title);
    EXPECT_EQ(ui_.lookups[0].rows.size(), c.rows);
    // The upper limit never ends below the lower one. For "Tercero" DESDE is 900200 and the row
    // picked is 800100, so HASTA becomes 900200; for "Nit" the pick of 900200 is above 800100 and
    // stands.
    EXPECT_EQ(f->entry().HASTA, std::max(std::string(c.code), std::string(c.present)));
    // An empty name means no field asks for the focus back: the value was settled by the list.
    EXPECT_EQ(f->takeFocus(), "");

    // The button opens the list without checking first.
    ui_.lookupAnswers.push_back({false, c.answer});
    // ?Button3 belongs to DESDE. The value there is already valid, yet the list opens and the pick
    // replaces it.
    f->pressed("?Button3");
    EXPECT_EQ(ui_.lookups.size(), 2u);
    EXPECT_EQ(f->entry().DESDE, c.code);
  }
  // The company-specific table is read for the user's company only.
  auto f = form("CCosto", "Nomina");
  // Comes from the 1 in the DTR row of "CCosto" and marks the codes as kept per company.
  EXPECT_EQ(f->entry().POR_CIA, 1);
  EXPECT_TRUE(f->control("?Button3").shown());
  ui_.lookups.clear();
  f->setValue("?QCL:DESDE", "300");  // company 02's
  f->accepted("?QCL:DESDE");
  EXPECT_EQ(ui_.lookups.size(), 1u);
}

TEST_F(ClassificationWindowTest, FormWithoutACodedTableDefinitionHidesItsButtons) {
  auto f = form("Seccion", "Nomina");
  EXPECT_FALSE(f->control("?Button3").shown());
  EXPECT_FALSE(f->control("?Button4").shown());
  // A typed value is still checked against the shared coded values; cancelling the list leaves
  // it as typed, back in its field.
  f->setValue("?QCL:DESDE", "OFI");
  f->accepted("?QCL:DESDE");
  EXPECT_TRUE(ui_.lookups.empty());
  // A true first member cancels the list, so no code comes back.
  ui_.lookupAnswers.push_back({true, {}});
  f->setValue("?QCL:DESDE", "ZZZ");
  f->accepted("?QCL:DESDE");
  ASSERT_EQ(ui_.lookups.size(), 1u);
  EXPECT_EQ(ui_.lookups[0].title, "Tablas de Datos");
  // Just "OFI" is listed: rows of other tables in DTS stay out even though "Seccion" has no
  // definition.
  EXPECT_EQ(ui_.lookups[0].rows.size(), 1u);
  EXPECT_EQ(f->takeFocus(), "?QCL:DESDE");
  f->pressed("?Button2");
  // A cancelled lookup does not block storing: the unknown code goes into the queue as typed.
  EXPECT_EQ(m_->QCL.current().DESDE, "ZZZ");
}

// Covers what ends up in HASTA. A blank one becomes twenty nines, an upper limit standing for an
// open end, and a reversed pair such as A2 to A1 becomes A2 to A2.
TEST_F(ClassificationWindowTest, FormStoresRangesAsTheWindowNeedsThem) {
  struct Case {
    const char* name;
    const char* desde;
    const char* hasta;
    const char* stored;
  } cases[] = {
      {"a blank Hasta reaches every code", "", "", "99999999999999999999"},
      {"a blank Hasta after a Desde is still open", "A1", "", "99999999999999999999"},
      {"a reversed range is raised to a single value", "A2", "A1", "A2"},
      {"an ordinary range", "A1", "A2", "A2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = form("Area", "Nomina");
    f->setValue("?QCL:CNS", "2");
    // DESDE is accepted before HASTA, as when the fields are filled in order, so the upper limit
    // is compared with a lower one already in place.
    f->setValue("?QCL:DESDE", c.desde);
    f->accepted("?QCL:DESDE");
    f->setValue("?QCL:HASTA", c.hasta);
    f->accepted("?QCL:HASTA");
    f->pressed("?Button2");
    EXPECT_TRUE(f->closed());
    EXPECT_EQ(m_->GlobalResponse, kResponseCompleted);
    const ClassificationRange& e = m_->QCL.current();
    EXPECT_EQ(e.HASTA, c.stored);
    EXPECT_EQ(e.CNS, 2);
    // ORDEN takes the number typed in CNS when the range is stored.
    EXPECT_EQ(e.ORDEN, 2);
    // The current entry is still the one edited after the store.
    EXPECT_EQ(e.NOMBRE, "Area");
  }
}

TEST_F(ClassificationWindowTest, CancelarLeavesTheEntryAsItWas) {
  auto f = form("Area", "Nomina");
  // A copy, because a reference into the queue would show later changes and the comparison would
  // prove nothing.
  const ClassificationRange before = m_->QCL.current();
  f->setValue("?QCL:CNS", "5");
  ui_.lookupAnswers.push_back({false, {"Area", "A2"}});
  f->pressed("?Button3");
  // The pick reaches the form's own entry; the queue gets it with ?Button2, which is not pressed
  // here.
  EXPECT_EQ(f->entry().DESDE, "A2");
  f->pressed("?Cancel");
  EXPECT_EQ(m_->GlobalResponse, kResponseCancelled);
  const ClassificationRange& after = m_->QCL.current();
  EXPECT_EQ(after.CNS, before.CNS);
  EXPECT_EQ(after.DESDE, before.DESDE);
  EXPECT_EQ(after.ORDEN, 0);
  EXPECT_EQ(after.POR_CIA, before.POR_CIA);
}

TEST_F(ClassificationWindowTest, FormAsksItsRightAndGivesEntityTypeBySource) {
  m_->sel.TIPPRV = "X";
  // Opening the form is enough to set TIPPRV, so the returned form is dropped at once.
  form("Area", "Nomina");
  EXPECT_EQ(m_->sel.TIPPRV, "X");  // left as it was
  form("Area", "Provisiones");
  // "V" is the type of the two provision entities in PPR, which is how the lookup for that source
  // leaves out the entity of type P.
  EXPECT_EQ(m_->sel.TIPPRV, "V");
  m_->db().exec("DELETE FROM KRIGHTS");
  // Goes through the module by name, the path on which the user's right is checked, unlike the
  // forms built directly above.
  m_->call("TNLG:FRMQCL");
  EXPECT_EQ(m_->outcome, Outcome::Refused);
}

}  // namespace
}  // namespace kapor::selection
