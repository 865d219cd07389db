// The concept and account reports run whole over small databases: their groups, delimited
// files, side effects on the shared globals and rejected statements.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.hpp"
#include "data/database.hpp"
#include "frame/module.hpp"
#include "support/database.hpp"
#include "support/pages.hpp"
#include "support/run.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

namespace fs = std::filesystem;
using test::readFile;

// A small company: one period, rows given as the test needs them.
struct Movement {
  const char *cmp, *cta, *desc, *nit, *cco, *emp, *cpt, *tipo;
  double valor;
};

class SmallCompany {
 public:
  explicit SmallCompany(const std::string& name, const std::vector<Movement>& rows) : db_(name) {
    auto db = db_.open();
    auto put = [&](const char* table, const test::Fields& v) { test::insertRow(*db, table, v); };
    test::allowEverything(*db);
    put("CPC", {{"COMPANIA", "01"}, {"ANO", "2026"}, {"MES", "03"}});
    put("CPT", {{"CONCEPTO", "0001"}, {"DESCRIPCION", "Sueldo basico"}});
    put("CPT", {{"CONCEPTO", "0201"}, {"DESCRIPCION", "Aporte salud"}});
    put("CCO", {{"CCOSTO", "C100"}, {"DESCRIPCION", "Administracion"}});
    for (const auto& m : rows)
      put("MCN", {{"ANO", "2026"}, {"MES", "03"}, {"DIA", "15"}, {"COMPROBANTE", m.cmp},
                  {"COD_CONTABLE", m.cta}, {"DESCRIPCION", m.desc}, {"NIT", m.nit},
                  {"CCOSTO", m.cco}, {"EMPLEADO", m.emp}, {"CONCEPTO", m.cpt},
                  {"TIPO", m.tipo}, {"VALOR", std::to_string(m.valor)}});
  }

  void exec(const std::string& sql) { db_.open()->exec(sql); }
  // A file beside the database.
  std::string file(const std::string& name) const { return db_.dir() / name; }

  // Runs a procedure for March 2026, all vouchers.
  std::unique_ptr<Module> run(BatchUi& ui, const std::string& procedure,
                              const std::function<void(Module&)>& more = {}) {
    return test::runProcedure(db_.open(), ui, procedure, {}, more);
  }

 private:
  test::TempDatabase db_;
};

TEST(ConceptReports, CostCentreConceptSplitsNonAdjacentConceptRows) {
  // In voucher, cost centre, account order the rows of concept 0001 are not adjacent.
  SmallCompany c("split", {{"000100", "237005", "Salud", "800", "C100", "E1", "0001", "CR", 40},
                           {"000100", "250501", "Pagar", "800", "C100", "E1", "0201", "CR", 60},
                           {"000100", "510506", "Sueldo", "800", "C100", "E1", "0001", "DB", 100},
                           {"000100", "510506", "Sueldo", "900", "", "E2", "0001", "DB", 7}});
  BatchUi ui;
  auto m = c.run(ui, "TNLG:RPTMCNCPT");
  ASSERT_EQ(m->outcome, Outcome::Completed) << m->outcomeMessage;
  const auto concepts = test::amountLines(*m->lastDocument, "Total Concepto ");
  ASSERT_EQ(concepts.size(), 3u);
  EXPECT_EQ(concepts[0], (std::vector<long long>{0, 4000}));
  EXPECT_EQ(concepts[1], (std::vector<long long>{0, 6000}));
  EXPECT_EQ(concepts[2], (std::vector<long long>{10000, 0}));
  // The blank cost centre is left out unless GLO:CCOB is 1.
  EXPECT_EQ(test::amountLines(*m->lastDocument, "Total General "),
            (std::vector<std::vector<long long>>{{10000, 10000}}));
  auto with = c.run(ui, "TNLG:RPTMCNCPT", [](Module& x) { x.sel.CCOB = 1; });
  EXPECT_EQ(test::amountLines(*with->lastDocument, "Total General "),
            (std::vector<std::vector<long long>>{{10700, 10000}}));
  EXPECT_EQ(test::amountLines(*with->lastDocument, "Total Centro de Costo").size(), 2u);
}

TEST(ConceptReports, AccountReportsConceptsAndDelimitedFiles) {
  SmallCompany c("accounts",
                 {{"000100", "510506", "Sueldo, marzo", "800", "C100", "E1", "0001", "DB", 100},
                  {"000100", "510506", "Sueldo", "900", "C200", "E2", "0201", "DB", 50.25},
                  {"000100", "510506", "Ajuste", "900", "C200", "E2", "", "db", 9},
                  {"000100", "250501", "Pagar", "800", "C100", "E1", "0001", "CR", 150.25},
                  {"000101", "510506", "Otro", "800", "C100", "E1", "0001", "DB", 1}});
  const std::string base = c.file("cta");
  DeviceChoice device;
  device.destination = "Archivo";
  device.fileBase = base;
  BatchUi ui(device);

  // Summary: the blank concept is left out; one entry per voucher and account.
  auto sum = c.run(ui, "KAPO:RPTMCNCTASUM");
  ASSERT_EQ(sum->outcome, Outcome::Completed) << sum->outcomeMessage;
  EXPECT_EQ(readFile(base + ".syt"),
            "000100,250501,000000000000.00,000000000150.25,\n"
            "000100,510506,000000000150.25,000000000000.00,\n"
            "000101,510506,000000000001.00,000000000000.00,\n");
  EXPECT_EQ(test::amountLines(*sum->lastDocument, "Cuenta Contable :").size(), 3u);
  EXPECT_EQ(test::amountLines(*sum->lastDocument, "Total General "),
            (std::vector<std::vector<long long>>{{15125, 15025}}));
  EXPECT_EQ(sum->sel.FILTRADO, " CPC:COMPANIA = '01' AND  CPC:ANO = '2026' AND  CPC:MES = '03'");
  EXPECT_EQ(sum->sel.ORDEN, "CPC:COMPANIA,CPC:ANO,CPC:MES");

  // Detailed: the blank concept has its own group ("db" counts as a credit); one file line
  // per movement.
  auto det = c.run(ui, "KAPO:RPTMCNCTADET");
  ASSERT_EQ(det->outcome, Outcome::Completed) << det->outcomeMessage;
  EXPECT_EQ(readFile(base + ".syt"),
            "0001,Sueldo basico,000000000000.00,000000000150.25,\n"
            ",,000000000000.00,000000000009.00,\n"
            "0001,Sueldo basico,000000000100.00,000000000000.00,\n"
            "0201,Aporte salud,000000000050.25,000000000000.00,\n"
            "0001,Sueldo basico,000000000001.00,000000000000.00,\n");
  EXPECT_EQ(test::amountLines(*det->lastDocument, "Concepto :").size(), 5u);
  EXPECT_EQ(test::amountLines(*det->lastDocument, "Total General "),
            (std::vector<std::vector<long long>>{{15125, 15925}}));

  // The concept files write the movement line; a text holding a comma is quoted, so the
  // fields after it stay in place.
  auto cpt = c.run(ui, "TNLG:RPTMCNCPTS");
  ASSERT_EQ(cpt->outcome, Outcome::Completed) << cpt->outcomeMessage;
  const std::string file = readFile(base + ".syt");
  EXPECT_NE(file.find("510506,800,\"Sueldo, marzo\",000000000100.00,000000000000.00,E1,\n"),
            std::string::npos)
      << file;
  // "Concepto Cuenta Detallado" creates the file and writes nothing to it.
  auto cta = c.run(ui, "TNLG:RPTMCNCPTCTA");
  ASSERT_EQ(cta->outcome, Outcome::Completed) << cta->outcomeMessage;
  EXPECT_TRUE(fs::exists(base + ".syt"));
  EXPECT_EQ(readFile(base + ".syt"), "");
  // Its condition and order stay in the shared globals.
  EXPECT_EQ(cta->sel.FILTRADO.rfind("MCN.ANO = '2026' AND ", 0), 0u) << cta->sel.FILTRADO;
  EXPECT_EQ(cta->sel.ORDEN.rfind("MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.CONCEPTO", 0), 0u);
}

TEST(ConceptReports, ClassificationConditionRejectedOrRefused) {
  SmallCompany c("reject", {{"000100", "510506", "Sueldo", "800", "C100", "E1", "0001", "DB", 1}});
  {
    // A condition the database rejects: stop message with the statement, which also goes to
    // the clipboard; the run fails instead of printing an empty report.
    BatchUi ui;
    auto m = c.run(ui, "TNLG:RPTMCNCPTD", [](Module& x) { x.sel.FILTRADO = "MCN.CONCEPTO ="; });
    EXPECT_EQ(m->outcome, Outcome::Failed);
    EXPECT_NE(ui.clipboard().find(" SELECT * FROM MCN  WHERE "), std::string::npos);
    EXPECT_NE(ui.clipboard().find("AND (MCN.CONCEPTO =) ORDER BY"), std::string::npos);
    EXPECT_NE(m->outcomeMessage.find(ui.clipboard()), std::string::npos);
    EXPECT_FALSE(m->lastDocument);
    // The classification's condition is handed back as it was found.
    EXPECT_EQ(m->sel.FILTRADO, "MCN.CONCEPTO =");
  }
  {
    // A condition reaching past MCN is never sent.
    BatchUi ui;
    auto m = c.run(ui, "TNLG:RPTMCNCPTD", [](Module& x) {
      x.sel.FILTRADO = "1=1 UNION SELECT * FROM KRIGHTS";
    });
    EXPECT_EQ(m->outcome, Outcome::Failed);
    EXPECT_NE(m->outcomeMessage.find("KRIGHTS"), std::string::npos);
    EXPECT_EQ(ui.clipboard(), "");
  }
  {
    BatchUi ui;
    auto m = c.run(ui, "TNLG:RPTMCNCPTD",
                   [](Module& x) { x.sel.FILTRADO = "MCN.CONCEPTO = '0201'"; });
    ASSERT_EQ(m->outcome, Outcome::Completed) << m->outcomeMessage;
    EXPECT_EQ(test::amountLines(*m->lastDocument, "Total General "),
              (std::vector<std::vector<long long>>{{0, 0}}));
  }
}

// Answers every stop message the same way and keeps its texts.
class StopAnsweringUi : public BatchUi {
 public:
  explicit StopAnsweringUi(bool end) : end_(end) {}
  bool stop(const std::string& text) override {
    stops.push_back(text);
    return end_;
  }
  std::vector<std::string> stops;

 private:
  bool end_;
};

// The diagnostic switch "Tnlg:Vereporte" shows the filter and order texts in a stop message:
// "Concepto Sumario" once before its view, "Cuenta Detallado" before every movement, "Cuenta
// Sumario" never. Ending there cancels the run without a report; going on runs it whole.
TEST(ConceptReports, DiagnosticSwitchEndsTheRunOrGoesOn) {
  SmallCompany c("vereporte",
                 {{"000100", "510506", "Sueldo", "800", "C100", "E1", "0001", "DB", 5},
                  {"000100", "250501", "Pagar", "800", "C100", "E1", "0001", "CR", 5}});
  c.exec(
      "INSERT INTO VSV (ID, TIPO, DESCRIPCION, VALOR) VALUES "
      "('Tnlg:Vereporte', 'Numerica', 'Visualizar tnlg:RptMCNCpts', '1')");
  const std::pair<const char*, std::size_t> cases[] = {
      {"TNLG:RPTMCNCPTS", 1}, {"KAPO:RPTMCNCTADET", 2}, {"KAPO:RPTMCNCTASUM", 0}};
  for (const auto& [procedure, shown] : cases) {
    StopAnsweringUi goOn(false);
    auto m = c.run(goOn, procedure);
    EXPECT_EQ(m->outcome, Outcome::Completed) << procedure << ": " << m->outcomeMessage;
    EXPECT_TRUE(m->lastDocument) << procedure;
    ASSERT_EQ(goOn.stops.size(), shown) << procedure;
    for (const auto& text : goOn.stops) {
      EXPECT_EQ(text.rfind(" loc:filtrado ", 0), 0u) << text;
      EXPECT_NE(text.find(" loc:orden "), std::string::npos) << text;
    }
    if (shown == 0) continue;
    StopAnsweringUi end(true);
    m = c.run(end, procedure);
    EXPECT_EQ(m->outcome, Outcome::Cancelled) << procedure << ": " << m->outcomeMessage;
    EXPECT_FALSE(m->lastDocument) << procedure;
    EXPECT_EQ(end.stops.size(), 1u) << procedure;
  }
}

}  // namespace
}  // namespace kapor
