/*
 * Checks the text helpers that reports share and the help key's path through a running report. The
 * helper tests compare results directly, with no database. The help test seeds a temporary
 * database, runs a report through a module with a Ui that presses the key once, then reads which
 * document that Ui was asked to show.
 */
#include <gtest/gtest.h>

#include "data/database.hpp"
#include "registry/registry.hpp"
#include "runtime/report_frame.hpp"
#include "support/database.hpp"
#include "ui/batch_ui.hpp"

namespace kapor::runtime {
namespace {

// A month outside 1 to 12, empty or not a number gives an empty name, yet " de " and the year
// remain, leading blank included.
TEST(ReportFrame, PeriodTextFromMonthNumber) {
  struct Case {
    const char* month;
    const char* year;
    const char* text;
  } cases[] = {
      {"3", "2024", "Marzo de 2024"},     {"03", "2024", "Marzo de 2024"},
      {"12", "2026", "Diciembre de 2026"}, {"9", "2026", "Septiembre de 2026"},
      {"13", "2026", " de 2026"},         {"", "2026", " de 2026"},
      {"x", "2026", " de 2026"},
  };
  for (const auto& c : cases) {
    GlobalSelection s;
    s.MES_M = c.month;
    s.ANO_A = c.year;
    EXPECT_EQ(periodText(s), c.text) << c.month;
  }
}

TEST(ReportFrame, DestinationTests) {
  EXPECT_TRUE(isDisco("Disco"));
  EXPECT_TRUE(isDisco("Disco   "));
  EXPECT_FALSE(isDisco("disco"));  // exact case
  EXPECT_TRUE(isDestination("archivo", "ARCHIVO"));
  EXPECT_TRUE(isDestination("Archivo  ", "ARCHIVO"));
  EXPECT_TRUE(isDestination("email", "EMAIL"));
  // The whole word must match: one extra letter is enough to fail.
  EXPECT_FALSE(isDestination("MetaFiles", "METAFILE"));
}

}  // namespace
}  // namespace kapor::runtime

namespace kapor::runtime {
namespace {

// A batch Ui whose help key is pressed once while the report runs.
class HelpPressingUi : public BatchUi {
 public:
  // The assignment runs only while pressed_ is false, so the first poll answers true and later
  // ones false.
  bool helpRequested() override { return !pressed_ && (pressed_ = true); }
  void showHelp(const std::string& document) override { shown.push_back(document); }
  std::vector<std::string> shown;

 private:
  bool pressed_ = false;
};

TEST(ReportFrame, HelpKeyOpensTheDocumentNamedAfterTheReport) {
  const test::TempDatabase file("help");
  {
    auto db = file.open();
    test::allowEverything(*db);
    db->exec("INSERT INTO MCN (ANO, MES, COMPROBANTE, CCOSTO, TIPO, VALOR) VALUES "
             "('2026', '03', '000100', 'C1', 'DB', 5)");
  }
  {
    HelpPressingUi ui;
    Module m(file.open(), ui, registered());
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "03";
    m.sel.CMP_D = "000000";
    m.sel.CMP_H = "999999";
    m.call("TNLG:RPTMCNCCO");
    EXPECT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
    // Comparing the whole vector also proves that help opened exactly once.
    EXPECT_EQ(ui.shown, std::vector<std::string>{"tnlg_RptMCNCCo"});
  }
}

}  // namespace
}  // namespace kapor::runtime
