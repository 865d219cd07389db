// On the demo company, the voucher totals of "Centro de Costo Sumario" equal an independent
// SQL sum of the same rows, to the cent (its general total is checked with every report's).
#include <gtest/gtest.h>

#include <vector>

#include "data/database.hpp"
#include "frame/module.hpp"
#include "support/database.hpp"
#include "support/pages.hpp"
#include "support/run.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

using test::cents;

TEST(DemoCostCentreSummary, VoucherTotalsEqualSqlSums) {
  auto db = data::openDatabase(test::demoDatabase());
  BatchUi ui;
  auto m = test::runProcedure(data::openDatabase(test::demoDatabase()), ui, "TNLG:RPTMCNCCO",
                              {.company = test::firstCompany(*db), .month = "6"});
  ASSERT_EQ(m->outcome, Outcome::Completed) << m->outcomeMessage;
  ASSERT_TRUE(m->lastDocument);

  // The debit column stands left of the credit column; a blank sum may print nothing.
  std::vector<std::pair<long long, long long>> vouchers;
  for (const auto& line : test::amountLines(*m->lastDocument, "Total Comprobante ")) {
    ASSERT_EQ(line.size(), 2u);
    vouchers.emplace_back(line[0], line[1]);
  }

  auto q = db->query(
      "SELECT COMPROBANTE, SUM(CASE WHEN TIPO = 'DB' THEN VALOR ELSE 0 END), "
      "SUM(CASE WHEN TIPO = 'DB' THEN 0 ELSE VALOR END) FROM MCN WHERE ANO = '2026' AND "
      "CAST(MES AS INTEGER) = 6 AND COMPROBANTE >= '000000' AND COMPROBANTE <= '999999' AND "
      "CCOSTO > '' GROUP BY COMPROBANTE ORDER BY COMPROBANTE");
  std::vector<std::pair<long long, long long>> expected;
  while (q->next()) expected.emplace_back(cents(q->real(1)), cents(q->real(2)));
  ASSERT_GT(expected.size(), 1u);
  EXPECT_EQ(vouchers, expected);
}

}  // namespace
}  // namespace kapor
