// On the demo company, the grand total of each SQL-driven cost-centre and third-party report
// equals an independent SQL sum of the same movements, to the cent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "data/database.hpp"
#include "data/demo_seed.hpp"
#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

// Compares printed totals with database sums as whole cents, so that binary fractions cannot upset
// the equality. The suite seeds one database, which its tests share; run() drives a report over it
// and grandTotal() reads the two figures back from the text positions on the last page. The
// expected figures come from queries built on where(), whose period and voucher range must stay
// equal to the selection set in run().
long long cents(double v) { return std::llround(v * 100); }

// Drops thousands commas and blanks before parsing: "1,234.50" becomes "1234.50" and then 123450.
// Blank text counts as 0, while text that does not start with a number makes std::stod throw.
long long amount(const std::string& s) {
  std::string t;
  for (char c : s)
    if (c != ',' && c != ' ') t += c;
  return t.empty() ? 0 : cents(std::stod(t));
}

// The "Total General " line of the last page: (debit, credit) in cents.
std::pair<long long, long long> grandTotal(const runtime::Document& doc) {
  const auto& page = doc.pages.back();
  for (const auto& t : page.texts) {
    if (t.text != "Total General ") continue;
    std::pair<long long, long long> sums{0, 0};
    // Figures belong to the total when they share the label's y; x below 6500 goes to the debit,
    // the rest to the credit. The label itself is skipped by address, since its words would not
    // parse as a number.
    for (const auto& u : page.texts)
      if (u.y == t.y && &u != &t) (u.x < 6500 ? sums.first : sums.second) = amount(u.text);
    return sums;
  }
  // Records the failure without stopping the test, which a function returning a value could not do
  // with a fatal check.
  ADD_FAILURE() << "no general total";
  return {};
}

class DemoSqlReports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = (std::filesystem::temp_directory_path() /
             ("kapor_demo_sql_" + std::to_string(getpid()) + ".db"))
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

  // Runs a report on June of the demo year and returns its grand total.
  std::pair<long long, long long> run(const char* procedure) {
    BatchUi ui;
    Module m(data::openDatabase(path_), ui, registered());
    m.init(nullptr, nullptr);
    auto cia = m.db().query("SELECT COMPANIA FROM CIA ORDER BY COMPANIA");
    EXPECT_TRUE(cia->next());
    m.sel.CIAUSR = std::string(cia->text(0));
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "06";
    m.sel.CMP_D = "000000";
    m.sel.CMP_H = "999999";
    m.call(procedure);
    EXPECT_EQ(m.outcome, Outcome::Completed) << procedure << ": " << m.outcomeMessage;
    // A missing document gives {0, 0}; the debit and credit test requires an expected debit above
    // 0, so this cannot pass there as a match.
    if (!m.lastDocument) return {};
    return grandTotal(*m.lastDocument);
  }

  // Starts with a blank because it is appended directly to a select list. It has no company
  // condition, so the sums cover the whole table for the period. CCOSTO > '' leaves out movements
  // without a cost centre.
  static std::string where() {
    return " FROM MCN WHERE ANO = '2026' AND MES = '06' AND COMPROBANTE >= '000000' AND "
           "COMPROBANTE <= '999999' AND CCOSTO > ''";
  }
  std::pair<long long, long long> sqlDebitCredit() {
    auto db = data::openDatabase(path_);
    // Any TIPO other than 'DB' counts as credit.
    auto q = db->query("SELECT SUM(CASE WHEN TIPO = 'DB' THEN VALOR ELSE 0 END), "
                       "SUM(CASE WHEN TIPO = 'DB' THEN 0 ELSE VALOR END)" + where());
    EXPECT_TRUE(q->next());
    return {cents(q->real(0)), cents(q->real(1))};
  }
  static std::string path_;
};
std::string DemoSqlReports::path_;

TEST_F(DemoSqlReports, DebitAndCreditReportsTotalEveryMovement) {
  const auto expected = sqlDebitCredit();
  ASSERT_GT(expected.first, 0);
  for (const char* p : {"TNLG:RPTMCNCCODET", "KAPO:RPTMCNCCORES", "TNLG:RPTMCNTER"})
    EXPECT_EQ(run(p), expected) << p;
}

TEST_F(DemoSqlReports, ThirdPartySummaryTotalsTheNetOfEachCombination) {
  auto db = data::openDatabase(path_);
  auto q = db->query("SELECT SUM(CASE WHEN TIPO = 'DB' THEN VALOR ELSE -VALOR END)" + where() +
                     " GROUP BY COMPROBANTE, COD_CONTABLE, NIT");
  long long debit = 0, credit = 0;
  int combinations = 0;
  while (q->next()) {
    // Each combination is netted and rounded before it is added. A net of 70.00 adds 7000 to
    // debit, and a net of -70.00 adds -7000 to credit, so the credit total stays negative.
    const long long net = cents(q->real(0));
    (net > 0 ? debit : credit) += net;
    ++combinations;
  }
  // Keeps the comparison from passing on an empty or nearly empty period.
  ASSERT_GT(combinations, 10);
  EXPECT_EQ(run("TNLG:RPTMCNTERSU"), std::make_pair(debit, credit));
}

}  // namespace
}  // namespace kapor
