// "Cuenta Depto Empleado" beyond its golden pages: the break value of the classification heads
// the pages, the base sums only debits, and on the demo company the totals equal independent
// SQL sums.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "data/database.hpp"
#include "data/demo_seed.hpp"
#include "data/import.hpp"
#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "selection/classification.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

namespace fs = std::filesystem;

long long cents(double v) { return std::llround(v * 100); }

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void selectMarch(Module& m, const char* first, const char* last) {
  m.init(nullptr, nullptr);
  m.sel.CIAUSR = "01";
  m.sel.ANO_A = "2026";
  m.sel.MES_M = "03";
  m.sel.CMP_D = first;
  m.sel.CMP_H = last;
}

TEST(AccountDepartmentEmployee, PagesShowTheBreakValueAndTheBaseSumsDebitsOnly) {
  const fs::path dir = fs::temp_directory_path() / ("kapor_ctaemp_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    auto db = data::openDatabase((dir / "t.db").string(), true);
    data::createSchema(*db);
    const fs::path fixture = fs::path(KAPOR_SOURCE_DIR) / "tests/fixtures/ctaempdpto";
    for (const auto& entry : fs::directory_iterator(fixture)) {
      std::string csv = slurp(entry.path());
      for (auto at = csv.find("@USER@"); at != std::string::npos; at = csv.find("@USER@"))
        csv.replace(at, 6, db->sessionUser());
      const fs::path copy = dir / entry.path().filename();
      std::ofstream(copy) << csv;
      data::importCsv(*db, data::table(entry.path().stem().string()), copy.string());
    }
  }
  BatchUi ui;
  auto mp = std::make_unique<Module>(data::openDatabase((dir / "t.db").string()), ui, registered());
  Module& m = *mp;
  selectMarch(m, "000100", "000200");
  selection::fillDimensions(m.QCL, "Nomina", false, false);
  selection::applyRanges(m.QCL, {selection::parseRangeArgument("Depto=0..99")});
  m.call("KAPO:RPTMCNCTAEMPDPTO");
  ASSERT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
  ASSERT_TRUE(m.lastDocument);

  // The first page is headed by its first movement's department and description.
  const runtime::Page first = m.lastDocument->pages[0];
  bool value = false, description = false;
  for (const auto& t : first.texts) {
    if (t.text == "Empleado") {
      for (const auto& u : first.texts)
        if (u.y == t.y) {
          value = value || u.text == "10";
          description = description || u.text == "Contabilidad";
        }
    }
  }
  EXPECT_TRUE(value);
  EXPECT_TRUE(description);
  EXPECT_EQ(m.sel.SENTENCIA.rfind("SELECT * FROM MCN WHERE MCN.ANO  = '2026'", 0), 0u);
  // The summary section leaves no break value behind.
  EXPECT_EQ(m.sel.RPMTO, "");
  EXPECT_EQ(m.sel.VRL_DB, 0);

  // The resolver's summary per department: bases of debits only (a credit of 50.25 carries a
  // base of 50.25 that must not count).
  ASSERT_EQ(m.QRS.size(), 3u);
  const BreakSummary* ten = m.QRS.find({"10"});
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(cents(ten->BASE.value()), cents(1000.40 + 800 + 1000 + 1000.40));
  EXPECT_EQ(cents(ten->VLR_CR.value()), cents(50.25 + 1750.15 + 1000.40));
  EXPECT_EQ(ten->DESCRIP, "Contabilidad");
  EXPECT_EQ(cents(m.QRS.find({"0"})->BASE.value()), cents(700));
  mp.reset();
  fs::remove_all(dir);
}

// The demo company's June, every voucher, to the delimited file.
class DemoAccountDepartmentEmployee : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("kapor_ctaemp_demo_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto db = data::openDatabase((dir_ / "demo.db").string(), true);
    data::createSchema(*db);
    data::SeedOptions o;
    o.user = db->sessionUser();
    data::seedDemo(*db, o);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static fs::path dir_;
};
fs::path DemoAccountDepartmentEmployee::dir_;

TEST_F(DemoAccountDepartmentEmployee, TotalsEqualIndependentSqlSums) {
  DeviceChoice device;
  device.destination = "Archivo";
  device.fileBase = (dir_ / "cta").string();
  BatchUi ui(device);
  Module m(data::openDatabase((dir_ / "demo.db").string()), ui, registered());
  m.init(nullptr, nullptr);
  auto cia = m.db().query("SELECT COMPANIA FROM CIA ORDER BY COMPANIA");
  ASSERT_TRUE(cia->next());
  m.sel.CIAUSR = std::string(cia->text(0));
  m.sel.ANO_A = "2026";
  m.sel.MES_M = "06";
  m.sel.CMP_D = "000000";
  m.sel.CMP_H = "999999";
  m.call("KAPO:RPTMCNCTAEMPDPTO");
  ASSERT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;

  // Per account and department, and in all.
  struct Sums {
    double debit = 0, credit = 0;
  };
  std::map<std::pair<std::string, std::string>, Sums> groups;
  Sums all;
  auto q = m.db().query(
      "SELECT COD_CONTABLE, DPTO, SUM(CASE WHEN TIPO = 'DB' THEN VALOR ELSE 0 END), "
      "SUM(CASE WHEN TIPO = 'DB' THEN 0 ELSE VALOR END) FROM MCN WHERE ANO = '2026' AND "
      "MES = '06' AND COMPROBANTE >= '000000' AND COMPROBANTE <= '999999' "
      "GROUP BY COD_CONTABLE, DPTO");
  while (q->next()) {
    Sums s{q->real(2), q->real(3)};
    groups[{std::string(q->text(0)), std::string(q->text(1))}] = s;
    all.debit += s.debit;
    all.credit += s.credit;
  }
  ASSERT_GT(groups.size(), 5u);

  // What the report summed, to the cent: with no classification every movement falls in the
  // resolver's one blank entry.
  ASSERT_EQ(m.QRS.size(), 1u);
  EXPECT_EQ(cents(m.QRS.entries()[0]->VLR_DB.value()), cents(all.debit));
  EXPECT_EQ(cents(m.QRS.entries()[0]->VLR_CR.value()), cents(all.credit));

  // The printed general total, in whole pesos as its picture prints it.
  const auto& last = m.lastDocument->pages.back();
  std::vector<long long> printed;
  for (const auto& t : last.texts)
    if (t.text == "Total General ")
      for (const auto& u : last.texts)
        if (u.y == t.y && &u != &t) {
          std::string digits;
          for (char c : u.text)
            if (c != ',') digits += c;
          printed.push_back(std::stoll(digits));
        }
  EXPECT_EQ(printed, (std::vector<long long>{std::llround(all.debit), std::llround(all.credit)}));

  // The summary lines of the file: one per account and department, the debit in whole pesos,
  // the credit to the cent.
  std::istringstream file(slurp(dir_ / "cta.syt"));
  std::size_t lines = 0;
  bool summary = false;
  long long creditCents = 0;
  for (std::string line; std::getline(file, line);) {
    if (line == "RESUMEN del Pago,Debitos,Creditos,") {
      summary = true;
      continue;
    }
    if (!summary) continue;
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
    ASSERT_EQ(f.size(), 4u) << line;
    const auto slash = f[2].find(" / ");
    ASSERT_NE(slash, std::string::npos) << line;
    const auto key = std::make_pair(f[2].substr(0, slash), f[2].substr(slash + 3));
    ASSERT_TRUE(groups.count(key)) << line;
    EXPECT_EQ(std::stoll(f[0]), std::llround(groups[key].debit)) << line;
    EXPECT_EQ(cents(std::stod(f[1])), cents(groups[key].credit)) << line;
    creditCents += cents(std::stod(f[1]));
    ++lines;
  }
  EXPECT_EQ(lines, groups.size());
  EXPECT_EQ(creditCents, cents(all.credit));
}

}  // namespace
}  // namespace kapor
