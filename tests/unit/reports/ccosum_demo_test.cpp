// On the demo company, the voucher totals and the grand total of "Centro de Costo Sumario"
// equal an independent SQL sum of the same rows, to the cent.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "base/text.hpp"
#include "data/database.hpp"
#include "data/demo_seed.hpp"
#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

double amount(const std::string& s) {
  std::string t;
  for (char c : s)
    if (c != ',' && c != ' ') t += c;
  return t.empty() ? 0 : std::stod(t);
}

long long cents(double v) { return std::llround(v * 100); }

class DemoCostCentreSummary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    path_ = (std::filesystem::temp_directory_path() /
             ("kapor_demo_ccosum_" + std::to_string(getpid()) + ".db"))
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
  static std::string path_;
};
std::string DemoCostCentreSummary::path_;

TEST_F(DemoCostCentreSummary, TotalsEqualSqlSums) {
  BatchUi ui;
  Module m(data::openDatabase(path_), ui, registered());
  m.init(nullptr, nullptr);
  auto cia = m.db().query("SELECT COMPANIA FROM CIA ORDER BY COMPANIA");
  ASSERT_TRUE(cia->next());
  m.sel.CIAUSR = std::string(cia->text(0));
  m.sel.ANO_A = "2026";
  m.sel.MES_M = "6";
  m.sel.CMP_D = "000000";
  m.sel.CMP_H = "999999";
  m.call("TNLG:RPTMCNCCO");
  ASSERT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
  ASSERT_TRUE(m.lastDocument);

  // Read the printed voucher totals and the last page's general total from the pages.
  std::vector<std::pair<long long, long long>> vouchers;
  std::pair<long long, long long> general{0, 0};
  for (const auto& page : m.lastDocument->pages) {
    for (std::size_t i = 0; i < page.texts.size(); ++i) {
      const auto& t = page.texts[i];
      if (t.text != "Total Comprobante " && t.text != "Total General ") continue;
      // The debit column stands left of the credit column; a blank sum may print nothing.
      std::pair<long long, long long> sums{0, 0};
      for (const auto& u : page.texts) {
        if (u.y != t.y || &u == &t) continue;
        (u.x < 6000 ? sums.first : sums.second) = cents(amount(u.text));
      }
      if (t.text == "Total Comprobante ")
        vouchers.push_back(sums);
      else
        general = sums;
    }
  }

  auto q = m.db().query(
      "SELECT COMPROBANTE, SUM(CASE WHEN TIPO = 'DB' THEN VALOR ELSE 0 END), "
      "SUM(CASE WHEN TIPO = 'DB' THEN 0 ELSE VALOR END) FROM MCN WHERE ANO = '2026' AND "
      "CAST(MES AS INTEGER) = 6 AND COMPROBANTE >= '000000' AND COMPROBANTE <= '999999' AND "
      "CCOSTO > '' GROUP BY COMPROBANTE ORDER BY COMPROBANTE");
  std::vector<std::pair<long long, long long>> expected;
  long long db = 0, cr = 0;
  while (q->next()) {
    expected.push_back({cents(q->real(1)), cents(q->real(2))});
    db += cents(q->real(1));
    cr += cents(q->real(2));
  }
  ASSERT_GT(expected.size(), 1u);
  EXPECT_EQ(vouchers, expected);
  EXPECT_EQ(general.first, db);
  EXPECT_EQ(general.second, cr);
}

}  // namespace
}  // namespace kapor
