// The concept and account reports run whole over small databases: their groups, delimited
// files, side effects on the shared globals, rejected statements, and on the demo company a
// grand total equal to an independent SQL sum of the report's rows.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.hpp"
#include "data/database.hpp"
#include "data/demo_seed.hpp"
#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

namespace fs = std::filesystem;

std::string tempPath(const std::string& name) {
  return (fs::temp_directory_path() / ("kapor_cpt_" + std::to_string(getpid()) + "_" + name))
      .string();
}

void removeDb(const std::string& path) {
  for (const char* ext : {"", "-wal", "-shm"}) fs::remove(path + ext);
}

long long cents(const std::string& s) {
  std::string t;
  for (char c : s)
    if (c != ',' && c != ' ') t += c;
  return t.empty() ? 0 : std::llround(std::stod(t) * 100);
}

// Amounts printed on the line of `label`, left to right, for every line carrying it.
std::vector<std::vector<long long>> linesOf(const runtime::Document& doc,
                                            const std::string& label) {
  std::vector<std::vector<long long>> out;
  for (const auto& page : doc.pages)
    for (const auto& t : page.texts) {
      if (t.text != label) continue;
      std::vector<std::pair<int, long long>> amounts;
      for (const auto& u : page.texts)
        if (u.y == t.y && u.x > t.x && !u.text.empty() &&
            u.text.find_first_not_of("0123456789.,- ") == std::string::npos)
          amounts.push_back({u.x, cents(u.text)});
      std::sort(amounts.begin(), amounts.end());
      std::vector<long long> v;
      for (auto& a : amounts) v.push_back(a.second);
      out.push_back(v);
    }
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A small company: one period, rows given as the test needs them.
struct Movement {
  const char *cmp, *cta, *desc, *nit, *cco, *emp, *cpt, *tipo;
  double valor;
};

class SmallCompany {
 public:
  explicit SmallCompany(const std::string& name, const std::vector<Movement>& rows)
      : path_(tempPath(name + ".db")) {
    removeDb(path_);
    auto db = data::openDatabase(path_, true);
    data::createSchema(*db);
    auto put = [&](const char* table, std::vector<std::pair<const char*, std::string>> v) {
      data::Record r(data::table(table));
      for (auto& [f, x] : v) r.setFromText(r.index(f), x);
      data::insertRecord(*db, r);
    };
    put("KRIGHTS", {{"APLICACION", "KAPOR"}, {"USUARIO", db->sessionUser()}, {"PROCESO", "*"}});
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
  ~SmallCompany() { removeDb(path_); }

  void exec(const std::string& sql) { data::openDatabase(path_)->exec(sql); }

  // Runs a procedure for March 2026, all vouchers.
  std::unique_ptr<Module> run(BatchUi& ui, const std::string& procedure,
                              const std::function<void(Module&)>& more = {}) {
    auto m = std::make_unique<Module>(data::openDatabase(path_), ui, registered());
    m->init(nullptr, nullptr);
    m->sel.CIAUSR = "01";
    m->sel.ANO_A = "2026";
    m->sel.MES_M = "03";
    m->sel.CMP_D = "000000";
    m->sel.CMP_H = "999999";
    if (more) more(*m);
    m->call(procedure);
    return m;
  }

 private:
  std::string path_;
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
  const auto concepts = linesOf(*m->lastDocument, "Total Concepto ");
  ASSERT_EQ(concepts.size(), 3u);
  EXPECT_EQ(concepts[0], (std::vector<long long>{0, 4000}));
  EXPECT_EQ(concepts[1], (std::vector<long long>{0, 6000}));
  EXPECT_EQ(concepts[2], (std::vector<long long>{10000, 0}));
  // The blank cost centre is left out unless GLO:CCOB is 1.
  EXPECT_EQ(linesOf(*m->lastDocument, "Total General "),
            (std::vector<std::vector<long long>>{{10000, 10000}}));
  auto with = c.run(ui, "TNLG:RPTMCNCPT", [](Module& x) { x.sel.CCOB = 1; });
  EXPECT_EQ(linesOf(*with->lastDocument, "Total General "),
            (std::vector<std::vector<long long>>{{10700, 10000}}));
  EXPECT_EQ(linesOf(*with->lastDocument, "Total Centro de Costo").size(), 2u);
}

TEST(ConceptReports, AccountReportsConceptsAndDelimitedFiles) {
  SmallCompany c("accounts",
                 {{"000100", "510506", "Sueldo, marzo", "800", "C100", "E1", "0001", "DB", 100},
                  {"000100", "510506", "Sueldo", "900", "C200", "E2", "0201", "DB", 50.25},
                  {"000100", "510506", "Ajuste", "900", "C200", "E2", "", "db", 9},
                  {"000100", "250501", "Pagar", "800", "C100", "E1", "0001", "CR", 150.25},
                  {"000101", "510506", "Otro", "800", "C100", "E1", "0001", "DB", 1}});
  const std::string base = tempPath("cta");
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
  EXPECT_EQ(linesOf(*sum->lastDocument, "Cuenta Contable :").size(), 3u);
  EXPECT_EQ(linesOf(*sum->lastDocument, "Total General "),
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
  EXPECT_EQ(linesOf(*det->lastDocument, "Concepto :").size(), 5u);
  EXPECT_EQ(linesOf(*det->lastDocument, "Total General "),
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
  fs::remove(base + ".syt");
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
    EXPECT_NE(ui.clipboard().find("AND MCN.CONCEPTO = ORDER BY"), std::string::npos);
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
    EXPECT_EQ(linesOf(*m->lastDocument, "Total General "),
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

class DemoConceptReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = tempPath("demo.db");
    removeDb(path_);
    auto db = data::openDatabase(path_, true);
    data::createSchema(*db);
    data::SeedOptions o;
    o.user = db->sessionUser();
    data::seedDemo(*db, o);
  }
  static void TearDownTestSuite() { removeDb(path_); }
  static std::string path_;
};
std::string DemoConceptReports::path_;

TEST_F(DemoConceptReports, GrandTotalsEqualSqlSums) {
  struct Case {
    const char* procedure;
    const char* where;  // what the report selects besides the period
  } cases[] = {
      {"TNLG:RPTMCNCPT", "CCOSTO > ''"},     {"TNLG:RPTMCNCPTD", "CCOSTO > ''"},
      {"TNLG:RPTMCNCPTS", "1 = 1"},          {"TNLG:RPTMCNCPTCTA", "CCOSTO > ''"},
      {"KAPO:RPTMCNCTADET", "1 = 1"},        {"KAPO:RPTMCNCTASUM", "CONCEPTO > ' '"},
  };
  for (const auto& c : cases) {
    BatchUi ui;
    Module m(data::openDatabase(path_), ui, registered());
    m.init(nullptr, nullptr);
    auto cia = m.db().query("SELECT COMPANIA FROM CIA ORDER BY COMPANIA");
    ASSERT_TRUE(cia->next());
    m.sel.CIAUSR = std::string(cia->text(0));
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "06";
    m.sel.CMP_D = "000000";
    m.sel.CMP_H = "999999";
    m.call(c.procedure);
    ASSERT_EQ(m.outcome, Outcome::Completed) << c.procedure << ": " << m.outcomeMessage;
    auto q = m.db().query(
        std::string("SELECT COUNT(*), SUM(CASE WHEN TIPO = 'DB' THEN VALOR ELSE 0 END), "
                    "SUM(CASE WHEN TIPO = 'DB' THEN 0 ELSE VALOR END) FROM MCN WHERE ANO = "
                    "'2026' AND CAST(MES AS INTEGER) = 6 AND COMPROBANTE >= '000000' AND "
                    "COMPROBANTE <= '999999' AND ") +
        c.where);
    ASSERT_TRUE(q->next());
    ASSERT_GT(q->real(0), 100) << c.procedure;
    const auto general = linesOf(*m.lastDocument, "Total General ");
    ASSERT_FALSE(general.empty()) << c.procedure;
    // The last page's footer holds the grand total.
    EXPECT_EQ(general.back(), (std::vector<long long>{std::llround(q->real(1) * 100),
                                                      std::llround(q->real(2) * 100)}))
        << c.procedure;
  }
}

}  // namespace
}  // namespace kapor
