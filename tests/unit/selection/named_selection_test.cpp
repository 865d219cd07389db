// Named selections: relative periods against the run's date and CPC, the round trip through
// KAPOR.INI, and what a loaded selection leaves in the globals and the classification queue.
#include "selection/named_selection.hpp"

#include <gtest/gtest.h>

#include "registry/registry.hpp"
#include "selection/pack.hpp"
#include "support/database.hpp"
#include "ui/batch_ui.hpp"

namespace kapor::selection {
namespace {

// Cases run through resolvePeriod with a text, a run date and an optional pack month. A pack month
// stands in for both "mes anterior" and "mes actual" without moving, so 2026-03 stays 2026-03,
// while "mismo mes del año anterior" still takes a year off it: 2026-01 gives 2025-01. An explicit
// month such as "2024-7" ignores both the run date and the pack.
TEST(RelativePeriods, ResolveAgainstTheRunDateOrThePacksMonth) {
  struct Case {
    const char* text;
    Date run;
    // Empty means there is no pack, and the month is then worked out from the run date.
    std::optional<YearMonth> pack;
    YearMonth want;
  };
  // Matching tolerates capitals, doubled or trailing blanks and "ano" typed without the tilde. The
  // month of an explicit period may have one digit.
  const Case cases[] = {
      {"mes anterior", {2026, 1, 15}, {}, {2025, 12}},  // January looks back into last year
      {"mes anterior", {2026, 4, 1}, {}, {2026, 3}},
      {"Mes  Anterior ", {2026, 4, 1}, {}, {2026, 3}},
      {"mes actual", {2026, 1, 31}, {}, {2026, 1}},
      {"mismo mes del año anterior", {2026, 3, 5}, {}, {2025, 3}},
      {"mismo mes del ano anterior", {2026, 12, 5}, {}, {2025, 12}},
      {"2024-07", {2026, 3, 5}, {}, {2024, 7}},
      {"2024-7", {2026, 3, 5}, YearMonth{2026, 3}, {2024, 7}},
      // The pack's month wins over the run's date.
      {"mes anterior", {2026, 1, 15}, YearMonth{2026, 3}, {2026, 3}},
      {"mes actual", {2026, 1, 15}, YearMonth{2026, 3}, {2026, 3}},
      {"mismo mes del año anterior", {2026, 1, 15}, YearMonth{2026, 1}, {2025, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolvePeriod(c.text, c.run, c.pack), c.want) << c.text;
  // In a pack run in April for March, the comparison month is March of last year.
  EXPECT_EQ(resolvePeriod("mismo mes del año anterior", {2026, 4, 2}, {}, YearMonth{2026, 3}),
            (YearMonth{2025, 3}));
  // Nothing falls back to a default period: a blank text, an unknown phrase, months 00 and 13, a
  // two-digit year and a slash all throw.
  for (const char* bad : {"", "mes siguiente", "2026-13", "2026-00", "26-03", "2026/03"})
    EXPECT_THROW(resolvePeriod(bad, {2026, 3, 1}), SelectionError) << bad;
  // Twelve months back from 2026-03 is 2025-03, and three more cross the year end to 2024-12.
  EXPECT_EQ(addMonths({2026, 3}, -15), (YearMonth{2024, 12}));
  EXPECT_EQ(formatYearMonth({2025, 12}), "2025-12");
}

// CPC holds the open periods per company, so the check has to match company, year and month
// together.
TEST(RelativePeriods, APeriodMissingFromCpcIsAnErrorNamingIt) {
  test::TempDatabase tdb("named_cpc");
  auto db = tdb.open();
  db->exec("INSERT INTO CPC (COMPANIA, ANO, MES) VALUES ('01', '2026', '03')");
  db->exec("INSERT INTO CPC (COMPANIA, ANO, MES) VALUES ('02', '2025', '12')");
  EXPECT_NO_THROW(requireOpenPeriod(*db, "01", {2026, 3}));
  // A run on 10 January 2026 looks back to 2025-12, which has a row under company 02. A check that
  // left the company out would wrongly accept it for 01.
  const YearMonth december = resolvePeriod("mes anterior", {2026, 1, 10});
  try {
    requireOpenPeriod(*db, "01", december);  // December 2025 is open for company 02 only
    // Without this line a call that throws nothing would let the test pass.
    FAIL() << "2025-12 is not open for company 01";
  } catch (const SelectionError& e) {
    EXPECT_NE(std::string(e.what()).find("2025-12"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("compañía 01"), std::string::npos) << e.what();
  }
}

// Two selections share one KAPOR.INI and must come back separately. The first is compared as a
// whole, so a text changed on the way through the file shows up as a difference.
TEST(NamedSelections, SaveAndLoadBackThroughKaporIni) {
  test::TempDir dir("named_ini");
  NamedSelection s;
  s.name = "nomina ccosto";
  s.type = "Clasificado";
  s.period = "mismo mes del año anterior";
  s.vouchers = "000100-000200";
  // Month and period are written with two digits, the form captureSelection also gives back.
  s.payroll = "01/02/2026/03/01";
  s.blankCostCentres = true;
  s.filter = "MCN:Ano = glo:ano_a AND MCN:Valor > 0";  // '=' inside a value
  s.order = "MCN:CCOSTO,MCN:Comprobante";
  s.breakField = "clip(MCN:CCOSTO)";
  s.source = "Nomina";
  s.kind = "Empleado Resumido";
  s.ranges = {"CCosto=100..199", "Area=A1.."};
  {
    // The inner block ends this object's life before the path is opened again, so the values read
    // below come from a fresh IniFile and not from what this one holds in memory.
    IniFile ini(dir / "KAPOR.INI");
    saveSelection(ini, s);
    NamedSelection other;
    other.name = "otra";
    other.type = "Cuenta Sumario";
    saveSelection(ini, other);
  }
  IniFile again(dir / "KAPOR.INI");
  EXPECT_EQ(loadSelection(again, "nomina ccosto"), s);
  EXPECT_EQ(loadSelection(again, "otra")->type, "Cuenta Sumario");
  // An unknown name gives an empty result, not an exception; saving without a name, below, does
  // throw.
  EXPECT_FALSE(loadSelection(again, "nada"));
  EXPECT_EQ(selectionNames(again), (std::vector<std::string>{"nomina ccosto", "otra"}));
  NamedSelection unnamed;
  EXPECT_THROW(saveSelection(again, unnamed), SelectionError);
}

// "outputs" serves the reports that have no "outputs.<report>" key of their own. Here "a" takes
// pdf and text from the common list, while "b" and "c" use their own lists in place of it, not
// added to it.
TEST(Packs, LoadWithCommonAndOwnOutputs) {
  test::TempDir dir("named_pack");
  IniFile ini(dir / "KAPOR.INI");
  // Blanks around the commas are dropped and the order of the reports is kept.
  ini.set("pack cierre", "reports", "a, b ,c");
  ini.set("pack cierre", "outputs", "pdf, text");
  ini.set("pack cierre", "outputs.b", "csv");  // as packs always read it: the delimited file
  ini.set("pack cierre", "outputs.c", "XLSX, lines-csv");
  ini.set("pack cierre", "email", "yes");
  const auto p = loadPack(ini, "cierre");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->items.size(), 3u);
  EXPECT_EQ(p->items[0], (PackItem{"a", {PackOutput::Pdf, PackOutput::Text}}));
  EXPECT_EQ(p->items[1], (PackItem{"b", {PackOutput::Delimited}}));
  EXPECT_EQ(p->items[2], (PackItem{"c", {PackOutput::Xlsx, PackOutput::LinesCsv}}));
  EXPECT_TRUE(p->email);
  savePack(ini, *p);
  // Opened while the first object is still alive, so savePack itself must have made the pack
  // readable from the path.
  IniFile again(dir / "KAPOR.INI");
  EXPECT_EQ(loadPack(again, "cierre"), p);
  // A "seleccion" section must not turn up among the pack names, while "pack malo" is listed even
  // before it has outputs.
  ini.set("seleccion a", "type", "Cuenta Sumario");
  ini.set("pack malo", "reports", "a");
  EXPECT_EQ(packNames(ini), (std::vector<std::string>{"cierre", "malo"}));
  // One unknown output rejects the whole pack and is named in the error; it is not skipped in
  // favour of the valid "pdf".
  ini.set("pack malo", "outputs", "pdf, docx");
  try {
    loadPack(ini, "malo");
    FAIL();
  } catch (const SelectionError& e) {
    EXPECT_NE(std::string(e.what()).find("docx"), std::string::npos);
  }
}

class ApplySelection : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = std::make_unique<Module>(tdb_.open(), ui_, registered());
    m_->init(nullptr, nullptr);
    m_->sel.CIAUSR = "01";
  }
  test::TempDatabase tdb_{"named_apply"};
  BatchUi ui_;
  // Declared last, so it is destroyed first, while the database helper and the UI it was built
  // with still exist.
  std::unique_ptr<Module> m_;
};

TEST_F(ApplySelection, PutsTheSelectionInTheGlobalsAndCapturesItBack) {
  NamedSelection s;
  s.name = "x";
  s.type = "Clasificado";
  s.vouchers = "000100-000200";
  // Month and period have one digit here on purpose: the globals get "03" and "01".
  s.payroll = "01/02/2026/3/1";
  s.pagePerGroup = true;
  s.source = "Nomina";
  s.kind = "Empleado Detallado";
  s.ranges = {"CCosto=100..199", "Area=A1..A9"};
  applySelection(*m_, s, {2025, 12});
  const GlobalSelection& g = m_->sel;
  EXPECT_EQ(g.ANO_A, "2025");
  EXPECT_EQ(g.MES_M, "12");
  EXPECT_EQ(g.CMP_D, "000100");
  EXPECT_EQ(g.CMP_H, "000200");
  EXPECT_EQ(g.NOMINA, 1);
  EXPECT_EQ(g.MES, "03");
  EXPECT_EQ(g.PRD, "01");
  EXPECT_EQ(g.SALTO, 1);
  // The ranges reach the queue in the order saved, as the range form would store them.
  std::vector<std::string> used;
  // The queue also holds dimensions without a range, so used() picks out those that count. CNS
  // numbers them 1, 2 in the order of s.ranges.
  for (const auto& e : m_->QCL.entries)
    if (e.used()) used.push_back(e.CLASIFICA + ":" + std::to_string(e.CNS));
  EXPECT_EQ(used, (std::vector<std::string>{"CCosto:1", "Area:2"}));
  NamedSelection back = captureSelection(*m_, "x");
  // Capturing gives the normal form, not the text typed: payroll padded to two digits and the
  // period as the absolute month that was applied.
  s.payroll = "01/02/2026/03/01";
  s.period = "2025-12";
  EXPECT_EQ(back.ranges, (std::vector<std::string>{"CCosto=100..199", "Area=A1..A9"}));
  EXPECT_EQ(back, s);
}

TEST_F(ApplySelection, RefusesWhatTheWindowsWouldNotOffer) {
  struct Case {
    const char* what;
    NamedSelection s;
    const char* said;
  };
  // A selection whose fields are all acceptable. Each case below changes one field of a copy, so
  // the error found can be put down to that field.
  NamedSelection base;
  base.name = "x";
  base.type = "Clasificado";
  base.source = "Nomina";
  base.kind = "Empleado Resumido";
  base.vouchers = "000100-000200";
  auto with = [&](auto change) {
    NamedSelection s = base;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"unknown type", with([](auto& s) { s.type = "Nada"; }), "tipo de informe desconocido"},
      {"kind not offered", with([](auto& s) { s.kind = "Totalizado"; }), "no hay informe clasificado"},
      {"unknown dimension", with([](auto& s) { s.ranges = {"Planeta=1..2"}; }), "Planeta"},
      {"vouchers", with([](auto& s) { s.vouchers = "000100"; }), "DESDE-HASTA"},
      {"no vouchers", with([](auto& s) { s.vouchers = " "; }), "Diligencie Campos de Pantalla"},
      {"payroll part blank", with([](auto& s) { s.payroll = "01//2026/03/01"; }),
       "TIPO/CLASE/AÑO/MES/PERIODO"},
  };
  for (const auto& c : cases) {
    try {
      applySelection(*m_, c.s, {2026, 3});
      // ADD_FAILURE records the miss and lets the remaining cases run, where FAIL would leave the
      // test.
      ADD_FAILURE() << c.what;
    } catch (const SelectionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << c.what << ": "
                                                                          << e.what();
    }
  }
}

// A saved selection runs through the main window's final check, as a person's does at
// "Aceptar": a range that runs backwards or a filter that does not parse runs nothing.
TEST_F(ApplySelection, RunsThroughTheMainWindowsFinalCheck) {
  // Opens March 2026 for the company, so a missing period cannot be what stops these runs.
  m_->db().exec("INSERT INTO CPC (COMPANIA, ANO, MES) VALUES ('01', '2026', '03')");
  struct Case {
    const char* what;
    NamedSelection s;
  };
  NamedSelection base;
  base.name = "x";
  base.type = "Clasificado por el Usuario";
  base.vouchers = "000200-000100";
  NamedSelection badFilter = base;
  // Puts the vouchers in the right order, leaving the doubled "=" in the filter as the one reason
  // to refuse.
  badFilter.vouchers = "000100-000200";
  badFilter.filter = "MCN:Ano = =";
  for (const auto& [what, s] : {Case{"reversed range", base}, Case{"bad filter", badFilter}}) {
    SCOPED_TRACE(what);
    // Cleared so that the last check speaks for this run and not for an earlier document.
    m_->lastDocument.reset();
    // Applying raises no error for either case; the refusal comes later, from runSelection, as a
    // false result and a "Revise: " text on stderr.
    applySelection(*m_, s, {2026, 3});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(runSelection(*m_, s));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Revise: "), std::string::npos) << said;
    EXPECT_FALSE(m_->lastDocument);
  }
}

}  // namespace
}  // namespace kapor::selection
