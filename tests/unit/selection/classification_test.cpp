// The classified statement: what the window builds from the selection and the ranges, the
// dispatch table, the range arguments of scripts, and the statement sent to each backend.
#include "selection/classification.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/text.hpp"
#include "data/database.hpp"
#include "selection/scripted_ui.hpp"
#include "services/db_suite.hpp"
#include "support/database.hpp"

namespace kapor::selection {
namespace {

namespace fs = std::filesystem;

// One range as a test states it. The dimension must be spelled exactly as the queue spells it, and
// a lower priority number goes earlier in the statement.
struct Range {
  const char* dimension;
  int priority;
  const char* desde;
  const char* hasta;
};

// The queue as the window leaves it: the dimensions of the source, the ranges given by the
// range form (its sort key is the priority), sorted.
ClassificationQueue queueWith(const GlobalSelection& sel, const std::vector<Range>& ranges) {
  // The dimensions depend on the source and on whether NOMINA is set, so both must be in the
  // selection before this is called. Entries without a range stay in the queue as fillDimensions
  // left them.
  ClassificationQueue q;
  fillDimensions(q, sel.FUENTE, sel.NOMINA != 0, false);
  for (const auto& r : ranges) {
    bool found = false;
    for (auto& e : q.entries)
      if (e.CLASIFICA == r.dimension) {
        // Both fields take the priority: with Area at 2 and CCosto at 1, CCosto comes first after
        // the sort although the test lists Area first.
        e.CNS = e.ORDEN = r.priority;
        e.DESDE = r.desde;
        e.HASTA = r.hasta;
        found = true;
      }
    // A misspelled dimension would otherwise drop its range silently and fail later as a puzzling
    // text difference. It is an EXPECT because a fatal gtest assertion cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(found) << r.dimension;
  }
  q.sort();
  return q;
}

// Gives each test an open database, the suite built on it and a selection with the accounting
// period and voucher bounds filled in. A test sets FUENTE and INFORME itself and then calls build,
// which turns the selection and its ranges into a statement.
class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time on separate files; the removal
    // below clears a leftover from an earlier process with the same id.
    path_ = fs::temp_directory_path() / ("kapor_cla_" + std::to_string(getpid()) + ".db");
    fs::remove(path_);
    db_ = data::openDatabase(path_.string(), true);
    suite_ = std::make_unique<DbSuite>(*db_, ui_);
    // These four values reappear in kPeriod, so a change here must be made there too.
    sel_.ANO_A = "2026";
    sel_.MES_M = "03";
    sel_.CMP_D = "000100";
    sel_.CMP_H = "000200";
  }
  void TearDown() override {
    // The suite was built on the database, so it goes first, and the files are removed only once
    // the database is closed.
    suite_.reset();
    db_.reset();
    // The empty suffix is the database file itself; the other two are SQLite's write-ahead log and
    // shared memory files. Removing a file that does not exist is not an error.
    for (const char* x : {"", "-wal", "-shm"}) fs::remove(path_.string() + x);
  }
  ClassificationStatement build(const std::vector<Range>& ranges) {
    return buildClassificationStatement(sel_, queueWith(sel_, ranges), *suite_);
  }

  fs::path path_;
  ScriptedUi ui_;
  std::unique_ptr<data::Database> db_;
  // Declared after ui_ and db_, so that it is also destroyed before them if TearDown has not reset
  // it.
  std::unique_ptr<Suite> suite_;
  GlobalSelection sel_;
};

// The blanks and the mixed case of And are part of the expected text, as the tests compare whole
// strings: two blanks stand before each operator here, while the payroll period has one.
const char* const kPeriod =
    " And MCN:ANO  = '2026' AND MCN:MES  = '03' AND MCN:COMPROBANTE  >= '000100' AND "
    "MCN:COMPROBANTE  <= '000200'";
const char* const kBaseOrder = "MCN:TIPO_PPR,MCN:ANO,MCN:MES,MCN:COMPROBANTE";

// One range shows all three parts at once. The condition runs source, period, range; the order
// runs base columns, the range's column, then the columns of the source and report kind. The full
// statement joins both, with MCN: turned into MCN. throughout.
TEST_F(StatementTest, TheExampleOfParafiscalesByCostCentreCharacterForCharacter) {
  sel_.FUENTE = "Parafiscales";
  sel_.INFORME = "Empleado Detallado";
  ClassificationStatement st = build({{"CCosto", 1, "100", "199"}});
  EXPECT_EQ(st.filtrado,
            "MCN:TIPO_PPR = 'P' And MCN:ANO  = '2026' AND MCN:MES  = '03' AND "
            "MCN:COMPROBANTE  >= '000100' AND MCN:COMPROBANTE  <= '000200' AND "
            "MCN:CCOSTO  >= '100' AND MCN:CCOSTO <= '199'");
  EXPECT_EQ(st.orden,
            "MCN:TIPO_PPR,MCN:ANO,MCN:MES,MCN:COMPROBANTE,MCN:CCOSTO,MCN:EMPLEADO,"
            "MCN:CODIGO_PPR,MCN:GRUPO_PPR,MCN:AGRUPA_TRAPR");
  EXPECT_EQ(st.sentencia,
            "SELECT * FROM MCN WHERE MCN.TIPO_PPR = 'P' And MCN.ANO  = '2026' AND "
            "MCN.MES  = '03' AND MCN.COMPROBANTE  >= '000100' AND MCN.COMPROBANTE  <= "
            "'000200' AND MCN.CCOSTO  >= '100' AND MCN.CCOSTO <= '199' ORDER BY "
            "MCN.TIPO_PPR,MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.CCOSTO,MCN.EMPLEADO,"
            "MCN.CODIGO_PPR,MCN.GRUPO_PPR,MCN.AGRUPA_TRAPR");
  EXPECT_EQ(st.usedRanges, 1);
}

// Each case holds only what differs: the text after the source condition and after the base order.
// The loop puts the common beginnings in front and compares the whole strings.
TEST_F(StatementTest, EdgeCasesOfTheConditionsAndTheOrder) {
  struct Case {
    const char* name;
    int nomina;
    const char* fuente;
    const char* informe;
    std::vector<Range> ranges;
    std::string filtrado;  // after the source condition
    std::string orden;     // after the base order
  };
  // With NOMINA set, the payroll type, class and period conditions come before the accounting
  // period and the voucher bounds.
  const std::string payrollPeriod =
      " And MCN:TIPO_NOM = '01' AND MCN:CLASE_NOM = '02' AND MCN:ANO_N = '2026' AND "
      "MCN:MES_N = '03' AND MCN:PERIODO_N = '02' AND MCN:ANO = '2026' AND MCN:MES = '03' AND "
      "MCN:COMPROBANTE >= '000100' AND MCN:COMPROBANTE <= '000200'";
  // In the expected orders, MCN:EMPLEADO is added only when there is a range, and not twice when
  // the range is on the employee itself. The payroll dimension is one range but gives two order
  // columns, type and class, while its condition compares them joined.
  const Case cases[] = {
      {"two ranges go in priority order, not list order",
       0,
       "Nomina",
       "Empleado Detallado",
       {{"Area", 2, "A1", "A9"}, {"CCosto", 1, "100", "199"}},
       std::string(kPeriod) +
           " AND MCN:CCOSTO  >= '100' AND MCN:CCOSTO <= '199' AND MCN:AREA  >= 'A1' AND "
           "MCN:AREA <= 'A9'",
       ",MCN:CCOSTO,MCN:AREA,MCN:EMPLEADO,MCN:CONCEPTO"},
      {"a range on the employee orders by it only once",
       0,
       "Ajustes",
       "Empleado Resumido",
       {{"Empleado", 1, "1001", "1099"}},
       std::string(kPeriod) + " AND MCN:EMPLEADO  >= '1001' AND MCN:EMPLEADO <= '1099'",
       ",MCN:EMPLEADO,MCN:CONCEPTO"},
      {"no range: neither employee nor range conditions",
       0,
       "Consolidacion",
       "Empleado Detallado",
       {},
       kPeriod,
       ",MCN:CONCEPTO"},
      {"self-assessment by account code orders by the account, not the employee",
       0,
       "Autoliquidacion",
       "Codigo Resumido",
       {{"Tercero", 1, "800", "899"}},
       std::string(kPeriod) + " AND MCN:IDTERCERO  >= '800' AND MCN:IDTERCERO <= '899'",
       ",MCN:IDTERCERO,MCN:COD_CONTABLE"},
      {"self-assessment by employee",
       0,
       "Autoliquidacion",
       "Empleado Detallado",
       {{"Tercero", 1, "800", "899"}},
       std::string(kPeriod) + " AND MCN:IDTERCERO  >= '800' AND MCN:IDTERCERO <= '899'",
       ",MCN:IDTERCERO,MCN:EMPLEADO,MCN:CONCEPTO"},
      {"a range on the entity code replaces the entity in the order",
       0,
       "Provisiones",
       "Empleado Resumido",
       {{"Codigo", 1, "1", "9"}},
       std::string(kPeriod) + " AND MCN:CODIGO_PPR  >= '1' AND MCN:CODIGO_PPR <= '9'",
       ",MCN:CODIGO_PPR,MCN:EMPLEADO,MCN:GRUPO_PPR,MCN:AGRUPA_TRAPR"},
      {"the office field is named in upper case",
       0,
       "Parafiscales",
       "Totalizado",
       {{"Oficio", 1, "ING", "SUP"}},
       std::string(kPeriod) + " AND MCN:OFICIO  >= 'ING' AND MCN:OFICIO <= 'SUP'",
       ",MCN:OFICIO,MCN:EMPLEADO,MCN:CODIGO_PPR,MCN:GRUPO_PPR,MCN:AGRUPA_TRAPR"},
      {"the payroll range compares type and class joined",
       0,
       "Nomina",
       "Empleado Detallado",
       {{"Nomina", 1, "0102", "0102"}},
       std::string(kPeriod) +
           " AND (MCN:TIPO_NOM || MCN:CLASE_NOM)  >= '0102' AND (MCN:TIPO_NOM || "
           "MCN:CLASE_NOM) <= '0102'",
       ",MCN:TIPO_NOM,MCN:CLASE_NOM,MCN:EMPLEADO,MCN:CONCEPTO"},
      {"payroll period: one blank before each operator",
       1,
       "Definitivas",
       "Empleado Detallado",
       {},
       payrollPeriod,
       ",MCN:CONCEPTO"},
      {"a quote in a range value is doubled",
       0,
       "Nomina",
       "Empleado Detallado",
       {{"Nit", 1, "O'Neil", "O'Neil"}},
       std::string(kPeriod) + " AND MCN:NIT  >= 'O''Neil' AND MCN:NIT <= 'O''Neil'",
       ",MCN:NIT,MCN:EMPLEADO,MCN:CONCEPTO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One selection serves every case, so each round sets all the fields that vary. The payroll
    // fields are filled even when NOMINA is 0, which shows that they stay out of the accounting
    // statement.
    sel_.NOMINA = c.nomina;
    sel_.FUENTE = c.fuente;
    sel_.INFORME = c.informe;
    sel_.TIPO_NOM = "01";
    sel_.CLASE_NOM = "02";
    sel_.ANO = "2026";
    sel_.MES = "03";
    sel_.PRD = "02";
    ClassificationStatement st = build(c.ranges);
    // The expected code comes from sourceCode itself, so this table checks where the code is
    // placed; the literal 'P' for Parafiscales is checked in the test above.
    const std::string code = "'" + sourceCode(c.fuente) + "'";
    EXPECT_EQ(st.filtrado, "MCN:TIPO_PPR = " + code + c.filtrado);
    const std::string base =
        c.nomina ? "MCN:TIPO_PPR,MCN:TIPO_NOM,MCN:CLASE_NOM,MCN:ANO_N,MCN:MES_N,MCN:PERIODO_N,"
                   "MCN:ANO,MCN:MES,MCN:COMPROBANTE"
                 : kBaseOrder;
    EXPECT_EQ(st.orden, base + c.orden);
    EXPECT_EQ(st.usedRanges, static_cast<int>(c.ranges.size()));
  }
}

TEST_F(StatementTest, OnlyTheColonsOutsideQuotedValuesBecomeFullStops) {
  sel_.FUENTE = "Nomina";
  sel_.INFORME = "Empleado Detallado";
  // The upper value already holds two quotes, and each is doubled, so four stand in the statement.
  // An even number leaves the scan inside the literal, and the colon after them must survive.
  ClassificationStatement st = build({{"CCosto", 1, "A:1", "A:1'':9"}});
  EXPECT_NE(st.sentencia.find("MCN.CCOSTO  >= 'A:1' AND MCN.CCOSTO <= 'A:1'''':9' ORDER BY "),
            std::string::npos)
      << st.sentencia;
  EXPECT_EQ(st.sentencia.find("MCN:"), std::string::npos);
  // The empty literal opens and closes at once, so g:h is outside and changes. The doubled quote
  // in it''s closes and reopens the literal, so s:x is still inside and keeps its colon.
  EXPECT_EQ(colonsToDots("a:b 'c:d' e:f '' g:h 'it''s:x'"), "a.b 'c:d' e.f '' g.h 'it''s:x'");
}

TEST_F(StatementTest, ASourceOutsideTheListHasNoSourceCondition) {
  sel_.FUENTE = "Otra";
  ClassificationStatement st = build({});
  // A search backwards from position 0 can match only at the start, so this is a prefix test:
  // without a source condition the And that would join the period to it goes too.
  EXPECT_EQ(st.filtrado.rfind("MCN:ANO  = '2026'", 0), 0u) << st.filtrado;
  EXPECT_EQ(st.orden, kBaseOrder);
}

// Names match in any case. A pair with no report gives an empty string, and the same kind can be
// valid for one source and not another: Resumido has a report for Autoliquidacion but none for
// Provisiones.
TEST(Dispatch, EachSourceAndKindCallsItsReport) {
  const struct {
    const char* fuente;
    const char* informe;
    const char* report;
  } cases[] = {
      {"Nomina", "Empleado Detallado", "TNLG:RPTMCNCLARST"},
      {"CONSOLIDACION", "empleado resumido", "TNLG:RPTMCNCLARST"},
      {"Nomina", "Empleado Sumario", ""},  // left over from another source
      {"Autoliquidacion", "Empleado Detallado", "TNLG:RPTMCNCLAAMA"},
      {"Autoliquidacion", "Empleado Resumido", "TNLG:RPTMCNCLAAMARE"},
      {"Autoliquidacion", "Codigo Resumido", "TNLG:RPTMCNCLAAMACTA"},
      {"Autoliquidacion", "Resumido", "TNLG:RPTMCNCLAAMAR"},
      {"Autoliquidacion", "Totalizado", "TNLG:RPTMCNCLAAMAR"},
      {"Provisiones", "Empleado Detallado", "TNLG:RPTMCNCLAPRV"},
      {"Parafiscales", "Empleado Resumido", "TNLG:RPTMCNCLAPRVR"},
      {"Parafiscales", "Empleado Sumario", "TNLG:RPTMCNCLAPRVS"},
      {"Provisiones", "Totalizado", "KAPO:RPTMCNCLAPRVT"},
      {"Provisiones", "Resumido", ""},
      {"Otra", "Empleado Detallado", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(classifiedReport(c.fuente, c.informe), c.report) << c.fuente << " / " << c.informe;
}

// Parsing keeps an open end empty and uses a single value for both ends; blanks around the parts
// are dropped. Filling open ends and ordering the bounds is left to applyRanges, checked further
// down.
TEST(RangeArguments, AreParsedAndGivenInPriorityOrder) {
  const struct {
    const char* text;
    const char* dimension;
    const char* desde;
    const char* hasta;
  } parsed[] = {{"CCosto=100..199", "CCosto", "100", "199"},
                {" Area = A1 .. ", "Area", "A1", ""},
                {"Empleado=1001", "Empleado", "1001", "1001"},
                {"Nit=..900", "Nit", "", "900"}};
  for (const auto& p : parsed) {
    RangeArgument r = parseRangeArgument(p.text);
    EXPECT_EQ(r.dimension, p.dimension) << p.text;
    EXPECT_EQ(r.desde, p.desde) << p.text;
    EXPECT_EQ(r.hasta, p.hasta) << p.text;
  }
  // Text without an equals sign, or with nothing before it, names no dimension and is refused.
  EXPECT_THROW(parseRangeArgument("CCosto"), std::invalid_argument);
  EXPECT_THROW(parseRangeArgument("=1..2"), std::invalid_argument);

  ClassificationQueue q;
  fillDimensions(q, "Parafiscales", false, false);
  // The priority follows the position in the list, starting at 1. The lower-case ccosto must still
  // find CCosto.
  applyRanges(q, {parseRangeArgument("ccosto=100..199"), parseRangeArgument("Area=A9..A1"),
                  parseRangeArgument("Codigo=5..")});
  const auto& e = q.entries;
  // The three ranged dimensions end up last among the sixteen, at 13 to 15, in the order they were
  // given.
  ASSERT_EQ(e.size(), 16u);
  EXPECT_EQ(e[13].CLASIFICA, "CCosto");
  EXPECT_EQ(e[13].CNS, 1);
  EXPECT_EQ(e[14].CLASIFICA, "Area");
  EXPECT_EQ(e[14].HASTA, "A9");  // raised to the first value
  EXPECT_EQ(e[15].CLASIFICA, "Codigo");
  // An open upper end is replaced by twenty nines, so the condition still has two bounds.
  EXPECT_EQ(e[15].HASTA, std::string(20, '9'));

  // Caught by hand rather than with EXPECT_THROW because the message matters too: it must list the
  // dimensions that can be used.
  try {
    applyRanges(q, {parseRangeArgument("Empresa=1..2")});
    ADD_FAILURE() << "an unknown dimension was taken";
  } catch (const std::invalid_argument& x) {
    EXPECT_NE(std::string(x.what()).find("son Empleado, Depto, Oficio"), std::string::npos)
        << x.what();
  }
  // One dimension may be given only once per call, even when its name is written in different
  // case.
  EXPECT_THROW(applyRanges(q, {parseRangeArgument("Area=1"), parseRangeArgument("AREA=2")}),
               std::invalid_argument);
}

// The statement reaches each backend as built: a range value with ":" selects the row that
// holds it, and the payroll range compares type and class joined.
class StatementOnBackend : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const auto backend =
        std::string(GetParam()) == "sqlite" ? test::Backend::Sqlite : test::Backend::Postgres;
    // Skipping returns from SetUp and the test body does not run, but TearDown still does; its
    // resets do nothing on pointers that were never filled.
    if (backend == test::Backend::Postgres && test::postgresConninfo().empty())
      GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
    file_ = std::make_unique<test::TempDatabase>("clab", backend);
    db_ = file_->open();
    int id = 0;
    // All four rows share source, period and voucher, so the ranges alone decide the result. Rows
    // 1 and 2 differ only in the colon or full stop of the cost centre, and rows 1 and 3 only in
    // the payroll class.
    for (auto [ccosto, tipo, clase] : {std::tuple{"A:1", "01", "02"}, std::tuple{"A.1", "01", "02"},
                                       std::tuple{"A:1", "01", "03"}, std::tuple{"B", "02", "01"}})
      db_->exec(
          "INSERT INTO MCN (ID, TIPO_PPR, ANO, MES, COMPROBANTE, CCOSTO, TIPO_NOM, "
          "CLASE_NOM) VALUES (?, 'N', '2026', '03', '000100', ?, ?, ?)",
          {std::int64_t{++id}, std::string(ccosto), std::string(tipo), std::string(clase)});
    suite_ = std::make_unique<DbSuite>(*db_, ui_);
  }
  void TearDown() override {
    suite_.reset();
    db_.reset();
  }
  // Builds the statement, runs it as it stands on the backend and returns the ID of each row
  // selected, sorted as text.
  std::vector<std::string> ids(const std::vector<Range>& ranges) {
    GlobalSelection sel;
    sel.FUENTE = "Nomina";
    sel.INFORME = "Empleado Detallado";
    sel.ANO_A = "2026";
    sel.MES_M = "03";
    sel.CMP_D = "000100";
    sel.CMP_H = "000100";
    auto st = buildClassificationStatement(sel, queueWith(sel, ranges), *suite_);
    std::vector<std::string> out;
    auto c = db_->passThrough(st.sentencia);
    // The position is looked up by name without regard to case, because SELECT * leaves it to the
    // table and PostgreSQL folds unquoted names to lower case.
    int idColumn = -1;
    for (int i = 0; i < c->columnCount(); ++i)
      if (iequals(c->columnName(i), "ID")) idColumn = i;
    while (c->next()) out.emplace_back(c->text(idColumn));
    std::sort(out.begin(), out.end());  // rows of equal order keys come in any order
    return out;
  }

  std::unique_ptr<test::TempDatabase> file_;
  ScriptedUi ui_;
  std::unique_ptr<data::Database> db_;
  std::unique_ptr<Suite> suite_;
};

TEST_P(StatementOnBackend, RangeValuesReachTheDatabaseUnchanged) {
  using V = std::vector<std::string>;
  // If colons inside values were converted as well, this range would select row 2 instead of rows
  // 1 and 3.
  EXPECT_EQ(ids({{"CCosto", 1, "A:1", "A:1"}}), (V{"1", "3"}));
  EXPECT_EQ(ids({{"CCosto", 1, "A.1", "A.1"}}), (V{"2"}));
  // The payroll range alone matches rows 1 and 2 and the cost centre alone rows 1 and 3; both
  // together leave row 1.
  EXPECT_EQ(ids({{"Nomina", 1, "0102", "0102"}, {"CCosto", 2, "A:1", "A:1"}}), (V{"1"}));
  // Joined, row 3 is 0103 and row 4 is 0201, both within the bounds, while 0102 falls below.
  // Comparing the class on its own, from 03 to 01, would match nothing.
  EXPECT_EQ(ids({{"Nomina", 1, "0103", "0201"}}), (V{"3", "4"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, StatementOnBackend, ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace kapor::selection
