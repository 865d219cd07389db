// "Clasificado por el Usuario" over a small database: the percentage it leaves in GLO:TREG, the
// defaults it takes when run without the window, and the expressions it refuses.
#include <gtest/gtest.h>

#include "data/database.hpp"
#include "frame/default_expressions.hpp"
#include "frame/module.hpp"
#include "support/database.hpp"
#include "support/run.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

// Records GLO:TREG as the progress window would show it.
class TregUi : public BatchUi {
 public:
  Module* m = nullptr;
  std::vector<int> seen;
  void progress(int percent, const std::string& text) override {
    if (m) seen.push_back(m->sel.TREG);
    BatchUi::progress(percent, text);
  }
};

class RptMcnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = db_.open();
    test::allowEverything(*db);
    // Payroll periods 01 and 02 of March; voucher 000100 holds three movements.
    const char* rows[][5] = {{"01", "000100", "510506", "DB", "100"},
                             {"01", "000100", "250501", "CR", "100"},
                             {"01", "000100", "510506", "DB", "20"},
                             {"02", "000101", "510506", "DB", "7"}};
    for (const auto& r : rows)
      test::insertRow(*db, "MCN",
                      {{"TIPO_NOM", "NQ"},
                       {"CLASE_NOM", "01"},
                       {"ANO_N", "2026"},
                       {"MES_N", "03"},
                       {"PERIODO_N", r[0]},
                       {"ANO", "2026"},
                       {"MES", "03"},
                       {"COMPROBANTE", r[1]},
                       {"COD_CONTABLE", r[2]},
                       {"NIT", "800"},
                       {"TIPO", r[3]},
                       {"VALOR", r[4]}});
  }

  std::unique_ptr<Module> run(BatchUi& ui, const std::function<void(Module&)>& more = {}) {
    auto m = test::startedModule(db_.open(), ui);
    m->sel.ANO_A = "2026";
    m->sel.MES_M = "03";
    if (auto* t = dynamic_cast<TregUi*>(&ui)) t->m = m.get();
    if (more) more(*m);
    m->call("TNLG:RPTMCN");
    return m;
  }

  // The amounts printed from the detail area down: the lines, then the general total.
  static std::vector<std::string> amounts(const Module& m) {
    std::vector<std::string> out;
    for (const auto& page : m.lastDocument->pages)
      for (const auto& t : page.texts)
        if (t.y >= 1417 && t.text.find('.') != std::string::npos &&
            t.text.find_first_not_of("0123456789.,- ") == std::string::npos)
          out.push_back(std::string(t.text.substr(t.text.find_first_not_of(' '))));
    return out;
  }

  test::TempDatabase db_{"rptmcn"};
};

TEST_F(RptMcnTest, TregReachesOneHundredAtTheLastReadAndReturnsToZero) {
  TregUi ui;
  auto m = run(ui);
  ASSERT_EQ(m->outcome, Outcome::Completed) << m->outcomeMessage;
  // One value per movement read: 4 movements give 25, 50, 75, 100.
  EXPECT_EQ(ui.seen, (std::vector<int>{25, 50, 75, 100}));
  EXPECT_EQ(m->sel.TREG, 0);

  // An empty view: no read, no division, and still 0 at the end.
  TregUi none;
  auto e = run(none, [](Module& x) {
    x.sel.FILTRO = "MCN:Ano = '1999'";
    x.sel.ORDEN = "MCN:Comprobante";
  });
  ASSERT_EQ(e->outcome, Outcome::Completed) << e->outcomeMessage;
  EXPECT_TRUE(none.seen.empty());
  EXPECT_EQ(e->sel.TREG, 0);
}

TEST_F(RptMcnTest, BlankExpressionsTakeTheDefaultsOfTheMode) {
  BatchUi ui;
  // Accounting: both periods; the two debits of 510506 in voucher 000100 are one line.
  auto acc = run(ui);
  ASSERT_EQ(acc->outcome, Outcome::Completed) << acc->outcomeMessage;
  EXPECT_EQ(acc->sel.RPMTO, defaultBreak(false));
  EXPECT_EQ(amounts(*acc),
            (std::vector<std::string>{"-100.00", "120.00", "7.00", "127.00", "-100.00"}));
  // Payroll: only period 02 of the payroll filter.
  auto pay = run(ui, [](Module& x) {
    x.sel.NOMINA = 1;
    x.sel.ANO = "2026";
    x.sel.MES = "3";
    x.sel.PRD = "2";
  });
  ASSERT_EQ(pay->outcome, Outcome::Completed) << pay->outcomeMessage;
  EXPECT_EQ(pay->sel.FILTRO, defaultFilter(true));
  EXPECT_EQ(amounts(*pay), (std::vector<std::string>{"7.00", "7.00"}));
}

TEST_F(RptMcnTest, AnExpressionErrorEndsTheRunWithoutAReport) {
  struct Case {
    const char *filtro, *orden, *rpmto, *named;
  };
  const Case cases[] = {
      {"MCN:Ano = = '2026'", "MCN:Comprobante", "clip(MCN:NIT)", "filtro (GLO:FILTRO)"},
      {"MCN:Ano = '2026'", "MCN:Comprobante,MCN:NoExiste", "clip(MCN:NIT)", "orden (GLO:ORDEN)"},
      {"MCN:Ano = '2026'", "MCN:Comprobante", "clip(MCN:NIT", "rompimiento (GLO:RPMTO)"},
      {"MCN:Ano = '2026'", "MCN:Comprobante", "clip(MCN:Nada)", "rompimiento (GLO:RPMTO)"},
  };
  for (const auto& c : cases) {
    BatchUi ui;
    auto m = run(ui, [&](Module& x) {
      x.sel.FILTRO = c.filtro;
      x.sel.ORDEN = c.orden;
      x.sel.RPMTO = c.rpmto;
    });
    EXPECT_EQ(m->outcome, Outcome::Failed) << c.named;
    EXPECT_NE(m->outcomeMessage.find(c.named), std::string::npos) << m->outcomeMessage;
    EXPECT_NE(m->outcomeMessage.find(" (posición "), std::string::npos) << m->outcomeMessage;
    EXPECT_FALSE(m->lastDocument) << c.named;
    EXPECT_EQ(m->sel.TREG, 0);
  }
}

}  // namespace
}  // namespace kapor
