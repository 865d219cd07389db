// "Cuenta Depto Empleado" beyond its golden pages: the break value of the classification heads
// the pages, the base sums only debits, and on the demo company the totals equal independent
// SQL sums.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>

#include "data/database.hpp"
#include "frame/module.hpp"
#include "selection/classification.hpp"
#include "support/database.hpp"
#include "support/pages.hpp"
#include "support/run.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

using test::cents;

TEST(AccountDepartmentEmployee, PagesShowTheBreakValueAndTheBaseSumsDebitsOnly) {
  test::TempDatabase db("ctaemp");
  test::importFixture(*db.open(), "ctaempdpto", db.dir().path());
  BatchUi ui;
  auto mp = test::runProcedure(db.open(), ui, "KAPO:RPTMCNCTAEMPDPTO",
                               {.firstVoucher = "000100", .lastVoucher = "000200"}, [](Module& x) {
                                 selection::fillDimensions(x.QCL, "Nomina", false, false);
                                 selection::applyRanges(
                                     x.QCL, {selection::parseRangeArgument("Depto=0..99")});
                                 // What the shared texts held before: the report leaves them so.
                                 x.sel.FILTRADO = "MCN.CONCEPTO = '0001'";
                                 x.sel.ORDEN = "MCN.EMPLEADO";
                               });
  Module& m = *mp;
  ASSERT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
  ASSERT_TRUE(m.lastDocument);
  EXPECT_EQ(m.sel.FILTRADO, "MCN.CONCEPTO = '0001'");
  EXPECT_EQ(m.sel.ORDEN, "MCN.EMPLEADO");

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
}

// The demo company's June, every voucher, to the delimited file: the resolver's summary and
// the file's summary lines against independent SQL sums (the general total is checked with
// every report's).
TEST(DemoAccountDepartmentEmployee, TotalsEqualIndependentSqlSums) {
  test::TempDir dir("ctaemp_demo");
  DeviceChoice device;
  device.destination = "Archivo";
  device.fileBase = dir / "cta";
  BatchUi ui(device);
  auto db = data::openDatabase(test::demoDatabase());
  auto mp =
      test::runProcedure(data::openDatabase(test::demoDatabase()), ui, "KAPO:RPTMCNCTAEMPDPTO",
                         {.company = test::firstCompany(*db), .month = "06"});
  Module& m = *mp;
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

  // The summary lines of the file: one per account and department, the debit in whole pesos,
  // the credit to the cent.
  std::istringstream file(test::readFile(dir.path() / "cta.syt"));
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
