// On the demo company, the grand totals of the provisions reports and the third-party summaries
// equal independent SQL sums of the movements each selects, to the cent (to the peso where the
// report prints whole pesos).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/database.hpp"
#include "data/demo_seed.hpp"
#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

long long cents(double v) { return std::llround(v * 100); }

// The amounts of the "Total General " line of the last page, left to right, in cents.
std::vector<long long> grandTotal(const runtime::Document& doc) {
  const auto& page = doc.pages.back();
  for (const auto& t : page.texts) {
    if (t.text != "Total General ") continue;
    std::vector<std::pair<int, long long>> found;
    for (const auto& u : page.texts) {
      if (u.y != t.y || &u == &t) continue;
      std::string digits;
      for (char c : u.text)
        if (c != ',' && c != ' ') digits += c;
      found.push_back({u.x, digits.empty() ? 0 : cents(std::stod(digits))});
    }
    std::sort(found.begin(), found.end());
    std::vector<long long> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
  }
  ADD_FAILURE() << "no general total";
  return {};
}

long long pesos(long long c) { return std::llround(static_cast<double>(c) / 100.0) * 100; }

class DemoProvisionsReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = (std::filesystem::temp_directory_path() /
             ("kapor_demo_provis_" + std::to_string(getpid()) + ".db"))
                .string();
    std::filesystem::remove(path_);
    auto db = data::openDatabase(path_, true);
    data::createSchema(*db);
    data::SeedOptions o;
    o.user = db->sessionUser();
    data::seedDemo(*db, o);
  }
  static void TearDownTestSuite() {
    for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + ext);
  }

  // Runs a procedure on June of the demo year, every voucher, and returns its grand total.
  std::vector<long long> run(const char* procedure,
                             const std::vector<std::pair<const char*, const char*>>& sets = {}) {
    BatchUi ui;
    Module m(data::openDatabase(path_), ui, registered());
    m.init(nullptr, nullptr);
    m.sel.CIAUSR = "01";
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "06";
    m.sel.CMP_D = "000000";
    m.sel.CMP_H = "999999";
    for (const auto& [name, value] : sets) m.globals.set(name, value);
    m.call(procedure);
    EXPECT_EQ(m.outcome, Outcome::Completed) << procedure << ": " << m.outcomeMessage;
    if (!m.lastDocument) return {};
    return grandTotal(*m.lastDocument);
  }

  static std::unique_ptr<data::Database> db() { return data::openDatabase(path_); }
  static const char* period() {
    return " FROM MCN WHERE ANO = '2026' AND MES = '06' AND COMPROBANTE >= '000000' AND "
           "COMPROBANTE <= '999999'";
  }

  // The nets of the combinations of `groups` split as the summaries print them: positive as
  // debits, zero or negative as credits.
  static std::vector<long long> nets(const std::string& groups, const std::string& extra) {
    auto q = db()->query("SELECT SUM(CASE WHEN TIPO = 'DB' THEN VALOR ELSE -VALOR END)" +
                         std::string(period()) + extra + " GROUP BY " + groups);
    long long debit = 0, credit = 0;
    int combinations = 0;
    while (q->next()) {
      const long long net = cents(q->real(0));
      (net > 0 ? debit : credit) += net;
      ++combinations;
    }
    EXPECT_GT(combinations, 10) << groups;
    return {debit, credit};
  }

  static std::string path_;
};
std::string DemoProvisionsReports::path_;

TEST_F(DemoProvisionsReports, EmployeeByEntityReportsTotalEveryEntityMovement) {
  struct Case {
    const char* type;
    const char* procedure;
    const char* entityType;
    bool firstBase;  // the employee's base is the first entity's (detailed) or the last's
  } cases[] = {
      {"Parafiscales Detallado", "TNLG:RPTMCNPRVD", "P", true},
      {"Provisiones Detallado", "TNLG:RPTMCNPRVD", "V", true},
      {"Parafiscales Sumario", "TNLG:RPTMCNPRVS", "P", false},
      {"Provisiones Sumario", "TNLG:RPTMCNPRVS", "V", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string where =
        std::string(period()) + " AND CCOSTO > ' ' AND TIPO_PPR = '" + c.entityType + "'";
    // Per employee and entity in key order: the base of the debits, the debits, the credits.
    auto q = db()->query(
        "SELECT EMPLEADO, SUM(CASE WHEN TIPO = 'DB' THEN BASE ELSE 0 END), "
        "SUM(CASE WHEN TIPO = 'DB' THEN VALOR ELSE 0 END), "
        "SUM(CASE WHEN TIPO = 'DB' THEN 0 ELSE VALOR END)" +
        where + " GROUP BY EMPLEADO, CODIGO_PPR ORDER BY EMPLEADO, CODIGO_PPR");
    std::map<std::string, double> baseOf;
    double debit = 0, credit = 0, base = 0;
    while (q->next()) {
      const std::string employee(q->text(0));
      if (!c.firstBase || !baseOf.count(employee)) baseOf[employee] = q->real(1);
      debit += q->real(2);
      credit += q->real(3);
    }
    ASSERT_GT(baseOf.size(), 100u);
    for (const auto& [employee, b] : baseOf) base += b;
    // Whole pesos: the report prints n14 and n15.
    EXPECT_EQ(
        run(c.procedure, {{"GLO:INF_MCN", c.type}}),
        (std::vector<long long>{pesos(cents(base)), pesos(cents(debit)), pesos(cents(credit))}));
  }
}

TEST_F(DemoProvisionsReports, ByCostCentreReportsTotalTheVoucher) {
  const std::vector<std::pair<const char*, const char*>> selection = {
      {"GLO:TIPO_NOM", "01"},
      {"GLO:CLASE_NOM", "02"},
      {"GLO:ANO", "2026"},
      {"GLO:MES", "06"},
      {"GLO:PRD", "02"},
      {"GLO:COMPROBANTE", "000604"},
      {"GLO:DSCPRV", "Provisiones"}};
  for (int ccob : {0, 1}) {
    SCOPED_TRACE(ccob);
    auto q = db()->query(
        "SELECT SUM(CASE WHEN TIPO = 'DB' THEN VALOR ELSE 0 END), "
        "SUM(CASE WHEN TIPO = 'DB' THEN 0 ELSE VALOR END) FROM MCN WHERE TIPO_NOM = '01' AND "
        "CLASE_NOM = '02' AND ANO_N = '2026' AND MES_N = '06' AND PERIODO_N = '02' AND "
        "ANO = '2026' AND MES = '06' AND COMPROBANTE = '000604'" +
        std::string(ccob ? "" : " AND CCOSTO > ''"));
    ASSERT_TRUE(q->next());
    const std::vector<long long> expected{cents(q->real(0)), cents(q->real(1))};
    ASSERT_GT(expected[0], 0);
    auto sets = selection;
    sets.push_back({"GLO:CCOB", ccob ? "1" : "0"});
    EXPECT_EQ(run("TNLG:INFPPMCN", sets), expected);
    EXPECT_EQ(run("TNLG:INFPPMCNDET", sets), expected);
  }
}

TEST_F(DemoProvisionsReports, ThirdPartySummariesTotalTheNetOfEachCombination) {
  EXPECT_EQ(run("TNLG:RPTMCNTSU"),
            nets("COMPROBANTE, CCOSTO, COD_CONTABLE, NIT", " AND CCOSTO > ' '"));
  EXPECT_EQ(run("TNLG:RPTMCNTSUUBIC"),
            nets("COMPROBANTE, UBICACION, COD_CONTABLE, NIT", " AND CCOSTO > ' '"));
  EXPECT_EQ(run("KAPO:RPTMCNTERSUCLA"), nets("COMPROBANTE, COD_CONTABLE, NIT", " AND CCOSTO > ''"));
  // The demo's day-filter variable is "S": one day of the month.
  EXPECT_EQ(run("KAPO:RPTMCNTERSUCLA", {{"GLO:DIAFILTRO", "15"}, {"GLO:CCOB", "1"}}),
            nets("COMPROBANTE, COD_CONTABLE, NIT", " AND DIA = '15'"));
}

}  // namespace
}  // namespace kapor
