// What every built report of a design must do, run over every report the registry holds as
// built: a report is covered here by being registered. A report whose own behaviour differs
// in one of these tests stands in kOwnBehaviour with the reason and where that behaviour is
// tested instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "data/traced_database.hpp"
#include "registry/registry.hpp"
#include "reports/common/sql_report.hpp"
#include "runtime/render.hpp"
#include "support/database.hpp"
#include "support/golden.hpp"
#include "support/pages.hpp"
#include "support/run.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

using test::Backend;

enum class Shared { PeriodTexts, Rejected, TooLong, MissingPeriod, DemoTotals, FirstPage };

struct OwnBehaviour {
  const char* procedure;
  Shared test;
  const char* reason;
};

constexpr OwnBehaviour windowBuilds(const char* procedure) {
  return {procedure, Shared::TooLong,
          "sends GLO:SENTENCIA as the classification window built it, which refuses a statement "
          "that does not fit (Classified.AnOverLongStatementIsNeverSent)"};
}

// The one table of reports left out of a shared test: for a behaviour of their own (tested
// where the reason says), or for a known fault not mended yet.
const OwnBehaviour kOwnBehaviour[] = {
    // Driven by VSY rows, with selections of their own (ProvisionsRuns.*).
    {"TNLG:RPTMCNTSU", Shared::PeriodTexts,
     "walks VSY, not CPC: it leaves no period control texts (ProvisionsRuns.*)"},
    {"TNLG:RPTMCNTSUUBIC", Shared::PeriodTexts,
     "walks VSY, not CPC: it leaves no period control texts (ProvisionsRuns.*)"},
    {"TNLG:RPTMCNTSU", Shared::Rejected,
     "sends its statement once per VSY row, which this fixture has none of "
     "(ProvisionsRuns.RejectedStatementStopsTheRunWithTheStatement)"},
    {"TNLG:RPTMCNTSU", Shared::TooLong,
     "sends its statement once per VSY row, which this fixture has none of "
     "(ProvisionsRuns.StatementLongerThanItsBufferIsNeverSent)"},
    {"TNLG:RPTMCNTSUUBIC", Shared::Rejected,
     "sends its statement once per VSY row, which this fixture has none of "
     "(ProvisionsRuns.RejectedStatementStopsTheRunWithTheStatement)"},
    {"TNLG:RPTMCNTSUUBIC", Shared::TooLong,
     "sends its statement once per VSY row, which this fixture has none of "
     "(ProvisionsRuns.StatementLongerThanItsBufferIsNeverSent)"},
    {"TNLG:INFPPMCN", Shared::DemoTotals,
     "its selection names an entity type, a voucher or a VSY row; its totals against SQL are "
     "DemoProvisionsReports.*"},
    {"TNLG:INFPPMCNDET", Shared::DemoTotals,
     "its selection names an entity type, a voucher or a VSY row; its totals against SQL are "
     "DemoProvisionsReports.*"},
    {"TNLG:RPTMCNPRVD", Shared::DemoTotals,
     "its selection names an entity type, a voucher or a VSY row; its totals against SQL are "
     "DemoProvisionsReports.*"},
    {"TNLG:RPTMCNPRVS", Shared::DemoTotals,
     "its selection names an entity type, a voucher or a VSY row; its totals against SQL are "
     "DemoProvisionsReports.*"},
    {"TNLG:RPTMCNTSU", Shared::DemoTotals,
     "its selection names an entity type, a voucher or a VSY row; its totals against SQL are "
     "DemoProvisionsReports.*"},
    {"KAPO:RPTMCNTERSUCLA", Shared::DemoTotals,
     "its selection names an entity type, a voucher or a VSY row; its totals against SQL are "
     "DemoProvisionsReports.*"},
    {"TNLG:RPTMCNTSUUBIC", Shared::DemoTotals,
     "its selection names an entity type, a voucher or a VSY row; its totals against SQL are "
     "DemoProvisionsReports.*"},
    {"TNLG:RPTMCNCPTCTA", Shared::PeriodTexts,
     "its condition and order are built in GLO:FILTRADO and GLO:ORDEN and stay there "
     "(ConceptReports.AccountReportsConceptsAndDelimitedFiles)"},
    {"TNLG:RPTMCNCPTD", Shared::PeriodTexts,
     "hands back the classification's condition it found in GLO:FILTRADO "
     "(ConceptReports.ClassificationConditionRejectedOrRefused)"},
    {"KAPO:RPTMCNCTAEMPDPTO", Shared::PeriodTexts,
     "keeps the period control texts to itself: GLO:FILTRADO and GLO:ORDEN stay as found "
     "(AccountDepartmentEmployee.PagesShowTheBreakValueAndTheBaseSumsDebitsOnly)"},
    // The classified reports run the statement the classification window built; the window
    // refuses one that does not fit before any report runs (Classified.*).
    windowBuilds("TNLG:RPTMCNCLAAMA"),
    windowBuilds("TNLG:RPTMCNCLAAMARE"),
    windowBuilds("TNLG:RPTMCNCLAAMACTA"),
    windowBuilds("TNLG:RPTMCNCLAAMAR"),
    windowBuilds("TNLG:RPTMCNCLAPRV"),
    windowBuilds("TNLG:RPTMCNCLAPRVR"),
    windowBuilds("TNLG:RPTMCNCLAPRVS"),
    windowBuilds("KAPO:RPTMCNCLAPRVT"),
    windowBuilds("TNLG:RPTMCNCLARST"),
    {"TNLG:RPTMCNCLARST", Shared::PeriodTexts,
     "keeps the period control texts to itself: GLO:FILTRADO and GLO:ORDEN stay as the "
     "classification window left them (Cli.ClassifiedRunsByItsOptionsAndThroughItsWindow)"},
    {"KAPO:RPTMCNCLAPRVT", Shared::DemoTotals,
     "its general total sums its lines per break value, with the employees counted after the "
     "amounts (DemoClassified.TotalsEqualIndependentSqlSumsPerBreakValueAndInAll)"},
};

const OwnBehaviour* ownBehaviour(const std::string& procedure, Shared test) {
  for (const auto& o : kOwnBehaviour)
    if (procedure == o.procedure && o.test == test) return &o;
  return nullptr;
}

// The built reports of `designs` that take part in `test`.
std::vector<std::string> reportsFor(Shared test, std::vector<Design> designs) {
  std::vector<std::string> out;
  for (Design d : designs)
    for (const RegistryEntry* e : registry().built(d))
      if (!ownBehaviour(e->procedure.name, test)) out.push_back(e->procedure.name);
  return out;
}

TEST(SharedReports, EveryOwnBehaviourNamesABuiltReport) {
  for (const auto& o : kOwnBehaviour) {
    const RegistryEntry* e = registry().entry(o.procedure);
    ASSERT_NE(e, nullptr) << o.procedure;
    EXPECT_TRUE(e->procedure.run) << o.procedure << " is not built";
    EXPECT_NE(e->design, Design::None) << o.procedure;
  }
}

// The SQL-driven reports over a period of one movement, on each backend.
class SqlDriven : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Postgres && test::postgresConninfo().empty())
      GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
    db_ = std::make_unique<test::TempDatabase>("shared_sql", GetParam());
    auto db = db_->open();
    test::allowEverything(*db);
    test::insertRow(*db, "CIA", {{"COMPANIA", "01"}, {"NOMBRE", "Prueba"}, {"NIT", "900"}});
    test::insertRow(*db, "CPC", {{"COMPANIA", "01"}, {"ANO", "2026"}, {"MES", "03"}});
    test::insertRow(*db, "MCN",
                    {{"ANO", "2026"},
                     {"MES", "03"},
                     {"COMPROBANTE", "000100"},
                     {"COD_CONTABLE", "510506"},
                     {"NIT", "800"},
                     {"CCOSTO", "C100"},
                     {"CONCEPTO", "0001"},
                     {"TIPO", "DB"},
                     {"VALOR", "10"}});
  }

  // Runs a report; the statements it sends through the pass-through channel are kept.
  std::unique_ptr<Module> run(BatchUi& ui, const std::string& procedure,
                              const std::function<void(Module&)>& before = {}) {
    sent_.clear();
    auto traced = std::make_unique<data::TracedDatabase>(
        db_->open(), [this](data::Channel c, const std::string& sql) {
          if (c == data::Channel::PassThrough) sent_.push_back(sql);
        });
    return test::runProcedure(std::move(traced), ui, procedure, {}, [&](Module& m) {
      if (before) before(m);
      test::classifyFor(m, procedure);  // the classified reports: what their window leaves
    });
  }

  std::unique_ptr<test::TempDatabase> db_;
  std::vector<std::string> sent_;
};

TEST_P(SqlDriven, LeaveThePeriodControlFilterAndOrder) {
  for (const auto& p : reportsFor(Shared::PeriodTexts, {Design::Sql})) {
    SCOPED_TRACE(p);
    BatchUi ui;
    // Quotes doubled: the filter stays one literal.
    auto m = run(ui, p, [](Module& x) { x.sel.CIAUSR = "0'1"; });
    EXPECT_EQ(m->outcome, Outcome::Completed) << m->outcomeMessage;
    EXPECT_EQ(m->sel.FILTRADO, " CPC:COMPANIA = '0''1' AND  CPC:ANO = '2026' AND  CPC:MES = '03'");
    EXPECT_EQ(m->sel.ORDEN, "CPC:COMPANIA,CPC:ANO,CPC:MES");
  }
}

TEST_P(SqlDriven, PeriodMissingFromControlSendsNothing) {
  for (const auto& p : reportsFor(Shared::MissingPeriod, {Design::Sql})) {
    SCOPED_TRACE(p);
    BatchUi ui;
    auto m = run(ui, p, [](Module& x) { x.sel.MES_M = "04"; });
    EXPECT_EQ(m->outcome, Outcome::Completed) << m->outcomeMessage;
    EXPECT_TRUE(sent_.empty());
    ASSERT_TRUE(m->lastDocument);
    EXPECT_EQ(m->lastDocument->pages.size(), 1u);
  }
}

// A statement the database rejects is an error the report shows with the statement (also put
// on the clipboard), never an empty report.
TEST_P(SqlDriven, RejectedStatementStopsTheRunWithTheStatement) {
  // A column every statement needs is missing: the database rejects each of them.
  db_->open()->exec("ALTER TABLE MCN RENAME COLUMN COMPROBANTE TO CMP");
  for (const auto& p : reportsFor(Shared::Rejected, {Design::Sql})) {
    SCOPED_TRACE(p);
    BatchUi ui;
    auto m = run(ui, p);
    EXPECT_EQ(m->outcome, Outcome::Failed);
    EXPECT_EQ(m->GlobalResponse, 2);
    EXPECT_FALSE(m->lastDocument) << "no report from a rejected statement";
    ASSERT_EQ(sent_.size(), 1u);
    // The report's statement, sent as it is, for its named columns or read by groups: what
    // it selects from is in what was sent.
    const std::string sql = ui.clipboard();
    const std::size_t from = sql.find("FROM MCN");
    ASSERT_NE(from, std::string::npos) << sql;
    EXPECT_NE(sent_.front().find(sql.substr(from, sql.find(" ORDER BY ") - from)),
              std::string::npos)
        << sent_.front();
    EXPECT_EQ(ui.messagesShown(), 1);
    const std::string& text = m->outcomeMessage;
    EXPECT_EQ(text.rfind("Error al ejecutar la sentencia SQL", 0), 0u) << text;
    EXPECT_NE(text.find(sql), std::string::npos) << text;
    // The database's own reason, besides the statement that names the column too.
    const std::size_t at = text.find(sql);
    const std::string reason = upper(text.substr(0, at) + text.substr(at + sql.size()));
    EXPECT_NE(reason.find("COMPROBANTE"), std::string::npos) << text;
  }
}

TEST_P(SqlDriven, StatementLongerThanItsBufferIsNeverSent) {
  for (const auto& p : reportsFor(Shared::TooLong, {Design::Sql})) {
    SCOPED_TRACE(p);
    BatchUi ui;
    auto m =
        run(ui, p, [](Module& x) { x.sel.CMP_H = std::string(reports::kStatementLimit, '9'); });
    EXPECT_EQ(m->outcome, Outcome::Failed);
    EXPECT_TRUE(sent_.empty());
    EXPECT_FALSE(m->lastDocument);
    EXPECT_NE(m->outcomeMessage.find("10039"), std::string::npos) << m->outcomeMessage;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlDriven, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return test::backendName(info.param); });

TEST(SqlReportLength, LimitIsInclusiveAndCountsCharacters) {
  EXPECT_NO_THROW(reports::SqlReport::checkLength(std::string(10039, 'x'), "t"));
  EXPECT_THROW(reports::SqlReport::checkLength(std::string(10040, 'x'), "t"), ProcedureError);
  std::string accented;
  for (int i = 0; i < 10039; ++i) accented += "\xc3\xb1";  // two bytes, one character
  EXPECT_NO_THROW(reports::SqlReport::checkLength(accented, "t"));
}

// What each report totals on the demo company's June, every voucher: the movements it reads
// besides the period and the vouchers, and how its general total adds them up.
struct DemoTotals {
  const char* procedure;
  const char* rows;             // an SQL condition on MCN
  const char* netBy = nullptr;  // the report prints nets of these groups: a positive one as a
                                // debit, the others as a (negative) credit
  int decimals = 2;             // of the general total's picture
};

constexpr const char* kPrintedProvisions =
    "TIPO_PPR = 'V' AND CONCEPTO NOT IN (SELECT CONCEPTO FROM VCP WHERE VARIABLE = 'KAPO:ImpRep' "
    "AND VALOR = 'N')";

const DemoTotals kDemoTotals[] = {
    // The main window's default break: one net per run of year, month, nature, voucher,
    // account and third party, which the default order keeps together.
    {"TNLG:RPTMCN", "1 = 1", "ANO, MES, TIPO, COMPROBANTE, COD_CONTABLE, NIT"},
    {"TNLG:RPTMCNCCO", "CCOSTO > ''"},
    {"TNLG:RPTMCNCCODET", "CCOSTO > ''"},
    {"TNLG:RPTMCNCPT", "CCOSTO > ''"},
    {"TNLG:RPTMCNCPTCTA", "CCOSTO > ''"},
    {"TNLG:RPTMCNCPTD", "CCOSTO > ''"},
    {"TNLG:RPTMCNCPTS", "1 = 1"},
    {"KAPO:RPTMCNCTADET", "1 = 1"},
    {"KAPO:RPTMCNCTASUM", "CONCEPTO > ' '"},
    {"TNLG:RPTMCNTER", "CCOSTO > ''"},
    {"TNLG:RPTMCNTERSU", "CCOSTO > ''", "COMPROBANTE, COD_CONTABLE, NIT"},
    {"KAPO:RPTMCNCTAEMPDPTO", "1 = 1", nullptr, 0},
    {"KAPO:RPTMCNCCORES", "CCOSTO > ''"},
    // Classified, without ranges: every posting of the source the window offers them for.
    {"TNLG:RPTMCNCLAAMA", "TIPO_PPR = 'L'", nullptr, 0},
    {"TNLG:RPTMCNCLAAMARE", "TIPO_PPR = 'L'", nullptr, 0},
    {"TNLG:RPTMCNCLAAMACTA", "TIPO_PPR = 'L'", nullptr, 0},
    {"TNLG:RPTMCNCLAAMAR", "TIPO_PPR = 'L'", nullptr, 0},
    // A concept whose "KAPO:ImpRep" is "N" is left out.
    {"TNLG:RPTMCNCLAPRV", kPrintedProvisions, nullptr, 0},
    {"TNLG:RPTMCNCLAPRVR", kPrintedProvisions, nullptr, 0},
    {"TNLG:RPTMCNCLAPRVS", kPrintedProvisions, nullptr, 0},
    {"TNLG:RPTMCNCLARST", "TIPO_PPR = 'N'", nullptr, 0},
};

// The independent sums of `t`'s movements: (debit, credit) in cents, rounded as printed.
std::vector<long long> expectedTotals(data::Database& db, const DemoTotals& t) {
  const std::string where =
      " FROM MCN WHERE ANO = '2026' AND MES = '06' AND COMPROBANTE >= '000000' AND "
      "COMPROBANTE <= '999999' AND " +
      std::string(t.rows);
  double debit = 0, credit = 0;
  if (t.netBy) {
    auto q = db.query("SELECT SUM(CASE WHEN TIPO = 'DB' THEN VALOR ELSE -VALOR END)" + where +
                      " GROUP BY " + t.netBy);
    int nets = 0;
    while (q->next()) {
      const double net = q->real(0);
      (std::llround(net * 100) > 0 ? debit : credit) += net;
      ++nets;
    }
    EXPECT_GT(nets, 10);
  } else {
    auto q = db.query(
        "SELECT COUNT(*), SUM(CASE WHEN TIPO = 'DB' THEN VALOR ELSE 0 END), "
        "SUM(CASE WHEN TIPO = 'DB' THEN 0 ELSE VALOR END)" +
        where);
    EXPECT_TRUE(q->next());
    EXPECT_GT(q->real(0), 100);
    debit = q->real(1);
    credit = q->real(2);
  }
  // In cents, rounded to the picture's decimals first.
  const long long step = std::llround(std::pow(10.0, 2 - t.decimals));
  auto rounded = [&](double v) { return std::llround(v * 100 / step) * step; };
  return {rounded(debit), rounded(credit)};
}

// On the demo company the general total of every built report equals an independent SQL sum
// of the movements it reports, to the cent (or to the unit its picture prints).
TEST(DemoTotalsOfEveryReport, GeneralTotalEqualsAnIndependentSqlSum) {
  const std::string& demo = test::demoDatabase();
  auto db = data::openDatabase(demo);
  const test::Selection june{.company = test::firstCompany(*db), .month = "06"};
  for (const auto& p : reportsFor(Shared::DemoTotals, {Design::RecordView, Design::Sql})) {
    SCOPED_TRACE(p);
    const auto t = std::find_if(std::begin(kDemoTotals), std::end(kDemoTotals),
                                [&](const DemoTotals& d) { return p == d.procedure; });
    if (t == std::end(kDemoTotals)) {
      ADD_FAILURE() << p << " is built but kDemoTotals says nothing of what it totals";
      continue;
    }
    BatchUi ui;
    auto m = test::runProcedure(data::openDatabase(demo), ui, p, june,
                                [&](Module& x) { test::classifyFor(x, p); });
    ASSERT_EQ(m->outcome, Outcome::Completed) << m->outcomeMessage;
    ASSERT_TRUE(m->lastDocument);
    const auto general = test::amountLines(*m->lastDocument, "Total General ");
    ASSERT_FALSE(general.empty()) << "no general total";
    // The last page's footer holds the report's total: its debit and credit are the last two
    // amounts (a count or a base may stand before them).
    const std::vector<long long>& last = general.back();
    ASSERT_GE(last.size(), 2u);
    EXPECT_EQ(std::vector<long long>(last.end() - 2, last.end()), expectedTotals(*db, *t));
  }
}

// The first page of every built report, upright and landscape, on the fixture of its golden
// baseline: no two texts drawn over each other, as the PDF draws them, and all on the paper.
bool overlap(const runtime::TextBox& a, const runtime::TextBox& b) {
  constexpr int kSlack = 3;  // thousandths of an inch: texts that only touch do not count
  return a.x + a.width > b.x + kSlack && b.x + b.width > a.x + kSlack &&
         a.y + a.height > b.y + kSlack && b.y + b.height > a.y + kSlack;
}

std::string describe(const runtime::TextBox& b) {
  return "\"" + b.text + "\" at (" + std::to_string(b.x) + ", " + std::to_string(b.y) + ") " +
         std::to_string(b.width) + " x " + std::to_string(b.height);
}

// The page header's texts stand on whole lines: two of them are on one line or a line apart
// (the compact header's lines are the detail lines' 146), never half a line off.
void expectWholeLines(const runtime::Document& doc) {
  const runtime::Page page = doc.pages[0];
  ASSERT_FALSE(page.lines.empty());
  int rule = page.lines.front().y1;  // the header's rule, over the detail area
  for (const auto& l : page.lines) rule = std::min(rule, l.y1);
  std::vector<const runtime::TextRun*> header;
  for (const auto& t : page.texts)
    if (t.y < rule && t.text.find_first_not_of(' ') != std::string::npos) header.push_back(&t);
  for (std::size_t i = 0; i < header.size(); ++i)
    for (std::size_t j = i + 1; j < header.size(); ++j) {
      const int apart = std::abs(header[i]->y - header[j]->y);
      EXPECT_TRUE(apart == 0 || apart >= 146)
          << "\"" << header[i]->text << "\" at " << header[i]->y << " and \"" << header[j]->text
          << "\" at " << header[j]->y;
    }
}

TEST(FirstPageOfEveryReport, NoTwoTextsOverlap) {
  const auto cases = test::goldenCases(test::goldenCasesFolder());
  for (const auto& p : reportsFor(Shared::FirstPage, {Design::RecordView, Design::Sql})) {
    const test::GoldenCase* golden = test::baselineOf(cases, p);
    if (!golden) {
      ADD_FAILURE() << p << " has no golden baseline to take its fixture from";
      continue;
    }
    test::TempDatabase db("first_page");
    {
      auto w = db.open();
      test::importFixture(*w, golden->fixture, db.dir().path());
    }
    for (bool landscape : {false, true}) {
      SCOPED_TRACE(p + " on " + golden->fixture + (landscape ? ", landscape" : ", upright"));
      DeviceChoice device;
      device.destination = "Pantalla";
      device.landscape = landscape;
      BatchUi ui(device, BatchOutputs{});
      auto m = test::runProcedure(
          db.open(), ui, p, {.firstVoucher = "000100", .lastVoucher = "000200"}, [&](Module& x) {
            auto cia = x.db().query("SELECT COMPANIA, NOMBRE, NIT FROM CIA ORDER BY COMPANIA");
            if (cia->next()) {
              x.sel.CIAUSR = std::string(cia->text(0));
              x.sel.EMPRESA = std::string(cia->text(1));
              x.sel.NIT = std::string(cia->text(2));
            }
            x.session.COMPANIA = x.sel.CIAUSR;
            x.sel.USUARIO = x.session.USUARIO;
            x.fixedNow = std::make_pair(Date{2026, 12, 22}, Time{9, 30, 0});
            x.sel.INF_MCN = golden->type;
            if (!golden->source.empty())
              test::classify(x, golden->source, golden->kind, golden->ranges);
          });
      EXPECT_EQ(m->outcome, Outcome::Completed) << m->outcomeMessage;
      ASSERT_TRUE(m->lastDocument);
      ASSERT_FALSE(m->lastDocument->pages.empty());
      const auto& doc = *m->lastDocument;
      const auto boxes = runtime::textBoxes(doc, 0);
      EXPECT_GT(boxes.size(), 10u);
      expectWholeLines(doc);
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_GE(boxes[i].x, 0) << describe(boxes[i]);
        EXPECT_LE(boxes[i].x + boxes[i].width, doc.paperWidth) << describe(boxes[i]);
        EXPECT_LE(boxes[i].y + boxes[i].height, doc.paperHeight) << describe(boxes[i]);
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
          EXPECT_FALSE(overlap(boxes[i], boxes[j]))
              << describe(boxes[i]) << " and " << describe(boxes[j]);
      }
    }
  }
}

}  // namespace
}  // namespace kapor
