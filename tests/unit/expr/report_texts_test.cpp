// The filter, order and break texts the reports use, against movements whose answer is known,
// both through the evaluator and through a view over a one-row table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/database.hpp"
#include "data/schema.hpp"
#include "expr/expr.hpp"
#include "expr/view.hpp"

namespace kapor::expr {
namespace {

// Runs filter and break texts over one movement, one period control row and a set of selection
// values. Selection builds these, and a FilterCase gives a text, the changes to apply first and
// whether the row should pass. One case list drives two tests: the first compiles the filter over
// records in memory, the second stores the row in a temporary SQLite file and lets a RecordView
// select it. Each case works on a fresh Selection, so its changes do not reach the next. The break
// texts are evaluated on the fixture's own movement.
const std::string kAccounting =
    "MCN:Ano = glo:Ano_a And format(MCN:Mes,@n02) = format(glo:Mes_m,@n02)";
// The payroll year is compared as it stands, while months and periods go through @n02 on both
// sides, so a stored "3" and a selected "03" both become "03" and match.
const std::string kPayroll =
    "MCN:Ano_n = glo:Ano And Format(MCN:Mes_n,@n02) = format(glo:mes,@n02) And "
    "Format(MCN:Periodo_n,@n02) = format(glo:prd,@n02) And MCN:Ano = glo:Ano_a And "
    "format(MCN:Mes,@n02) = format(glo:Mes_m,@n02)";
// The concept reports' texts keep their stored spacing.
const std::string kConceptAccounting =
    "MCN:Ano                    = Glo:Ano_a              And format(MCN:Mes,@n02)       = "
    "format(Glo:mes_m,@n02) and Mcn:Comprobante            >= glo:cmp_d             and "
    "Mcn:Comprobante           <= glo:cmp_h";
// Joined to kConceptAccounting while the program starts. Objects in one source file are
// initialised in the order they are defined, so that text must stay above this one.
const std::string kConceptPayroll =
    "UPPER(mcn:tipo_nom)        = UPPER(GLO:tipo_nom)   AND UPPER(mcn:Clase_nom)       = "
    "UPPER(GLO:Clase_nom)   AND UPPER(mcn:ano_n)           = UPPER(GLO:Ano)         AND "
    "format(mcn:mes_n,@n02)     = format(GLO:Mes,@n02)   AND format(mcn:periodo_n,@n02) = "
    "Format(GLO:Prd,@n02)   AND " +
    kConceptAccounting;
// Keeps movements whose cost centre is not blank. It is appended to other filters, and its leading
// blank matters: without it "glo:cmp_h" and "and" would run together into one name.
const std::string kBlankCostCentre = " and MCN:CCOSTO > ''";
const std::string kProvisions =
    "UPPER(mcn:tipo_nom)    = UPPER(GLO:tipo_nom)   AND UPPER(mcn:Clase_nom)   = "
    "UPPER(GLO:Clase_nom)   AND UPPER(mcn:ano_n)       = UPPER(GLO:Ano)         AND "
    "UPPER(mcn:mes_n)       = UPPER(GLO:Mes)         AND UPPER(mcn:periodo_n)   = "
    "UPPER(GLO:Prd)         AND MCN:Ano                = Glo:Ano_a              And "
    "format(MCN:Mes,@n02)   = format(Glo:mes_m,@n02) and Mcn:Comprobante        = "
    "glo:comprobante        ";
// The cost centre summary states its conditions in words; this is the text it runs.
const std::string kCostCentrePayroll =
    "UPPER(MCN:TIPO_NOM) = UPPER(GLO:TIPO_NOM) AND UPPER(MCN:CLASE_NOM) = UPPER(GLO:CLASE_NOM) "
    "AND UPPER(MCN:ANO_N) = UPPER(GLO:ANO) AND FORMAT(MCN:MES_N,@n02) = FORMAT(GLO:MES,@n02) "
    "AND FORMAT(MCN:PERIODO_N,@n02) = FORMAT(GLO:PRD,@n02) AND MCN:ANO = GLO:ANO_A AND "
    "FORMAT(MCN:MES,@n02) = FORMAT(GLO:MES_M,@n02) AND MCN:COMPROBANTE >= GLO:CMP_D AND "
    "MCN:COMPROBANTE <= GLO:CMP_H AND MCN:CCOSTO > ''";
// The driving filter over the period control, with literals as the SQL-literal service
// writes them.
const std::string kPeriodControl =
    " CPC:COMPANIA = 'O''Neil' AND  CPC:ANO = '2024' AND  CPC:MES = '03'";

// Nothing separates the joined fields, so the printed text alone does not show where one field
// ends and the next begins.
const std::string kBreakAccounting =
    "clip(MCN:ANO) & clip(MCN:MES) & clip(MCN:TIPO) & clip(MCN:COMPROBANTE) & "
    "clip(MCN:COD_CONTABLE) & clip(MCN:NIT)";
const std::string kBreakPayroll =
    "clip(MCN:ANO_n) & clip(MCN:MES_n) & clip(MCN:Periodo_n) & clip(MCN:ANO) & clip(MCN:MES) & "
    "clip(MCN:TIPO) & clip(MCN:COMPROBANTE) & clip(MCN:COD_CONTABLE) & clip(MCN:NIT)";

// A change to the fixture: "MCN:FIELD" or "CPC:FIELD" sets a field, anything else rebinds.
struct Change {
  std::string name, value;
};

// The filter is held as a string of its own because some cases join two texts. An empty change
// list means the row and selection exactly as Selection builds them.
struct FilterCase {
  const char* what;
  std::string filter;
  std::vector<Change> changes;
  bool passes;
};

// One movement, one period control row and the selection values, as a report sees them.
struct Selection {
  Selection() : mcn_(data::table("MCN")), cpc_(data::table("CPC")) {
    // The first entry spells out std::pair to fix the list's element type; the braces after it
    // convert to that type. The month is "3" here and "03" in the selection, and the payroll type
    // is "Q" against "q", so a filter passes only if it formats or upper-cases both sides.
    for (auto [f, v] : {std::pair{"TIPO_NOM", "Q"},
                        {"CLASE_NOM", "01"},
                        {"ANO_N", "2024"},
                        {"MES_N", "3"},
                        {"PERIODO_N", "2"},
                        {"ANO", "2024"},
                        {"MES", "3"},
                        {"COMPROBANTE", "000150"},
                        {"CCOSTO", "ADM"},
                        {"TIPO", "DB"},
                        {"COD_CONTABLE", "510506"},
                        {"NIT", "800123456"}})
      mcn_.setText(f, v);
    cpc_.setText("COMPANIA", "O'Neil");
    cpc_.setText("ANO", "2024");
    cpc_.setText("MES", "03");
    // As the reports bind them, in their own spelling.
    for (auto [n, v] : {std::pair{"GLO:ANO", "2024"},
                        {"GLO:MES", "03"},
                        {"GLO:PRD", "02"},
                        {"glo:ano_a", "2024"},
                        {"glo:mes_m", "03"},
                        {"glo:cmp_d", "000100"},
                        {"glo:cmp_h", "000200"},
                        {"GLO:TIPO_NOM", "q"},
                        {"GLO:CLASE_NOM", "01"},
                        {"glo:comprobante", "000150"}})
      vars_.bind(n, Value::ofText(v));
  }

  // The prefix test is case-sensitive and substr(4) drops exactly "MCN:" or "CPC:". A name written
  // "mcn:" would be bound as a value and leave the record unchanged.
  void apply(const std::vector<Change>& changes) {
    for (const auto& c : changes) {
      if (c.name.starts_with("MCN:"))
        mcn_.setText(c.name.substr(4), c.value);
      else if (c.name.starts_with("CPC:"))
        cpc_.setText(c.name.substr(4), c.value);
      else
        vars_.bind(c.name, Value::ofText(c.value));
    }
  }

  // Works on a copy, so vars_ itself never holds a record and can be handed to a RecordView, which
  // gets its record separately. The copy points at this object's records: the Selection must
  // outlive it. Later field changes are seen through it, later binds to vars_ are not.
  Scope withRecords() const {
    Scope s = vars_;
    s.addRecord("MCN", &mcn_);
    s.addRecord("CPC", &cpc_);
    return s;
  }

  data::Record mcn_, cpc_;
  Scope vars_;
};

class ReportTextsTest : public ::testing::Test, public Selection {};

// Built once on the first call and shared by reference. Two rows to trace: month "3x" is no
// number, formats as "00" and misses "03"; voucher "150" is compared as text, where '1' sorts
// after '0', so it lies above "000200" and fails the range.
const std::vector<FilterCase>& filterCases() {
  static const std::vector<FilterCase> cases = {
      {"accounting period", kAccounting, {}, true},
      {"month 03 against 3", kAccounting, {{"MCN:MES", "03"}}, true},
      {"month 3 against 03", kAccounting, {{"MCN:MES", "3"}, {"glo:mes_m", "3"}}, true},
      {"month not a number", kAccounting, {{"MCN:MES", "3x"}}, false},
      {"other month", kAccounting, {{"MCN:MES", "4"}}, false},
      {"other year", kAccounting, {{"MCN:ANO", "2023"}}, false},
      {"payroll period", kPayroll, {{"MCN:MES_N", "03"}, {"MCN:PERIODO_N", "02"}}, true},
      {"payroll period 3 and 2", kPayroll, {}, true},
      {"payroll year compared exactly", kPayroll, {{"MCN:ANO_N", "2023"}}, false},
      {"other payroll period", kPayroll, {{"MCN:PERIODO_N", "12"}}, false},
      {"voucher in range", kConceptAccounting, {}, true},
      {"voucher at the range's ends", kConceptAccounting, {{"MCN:COMPROBANTE", "000100"}}, true},
      {"voucher at the range's end", kConceptAccounting, {{"MCN:COMPROBANTE", "000200"}}, true},
      {"voucher compared as text", kConceptAccounting, {{"MCN:COMPROBANTE", "150"}}, false},
      {"voucher past the range", kConceptAccounting, {{"MCN:COMPROBANTE", "000201"}}, false},
      {"payroll type in any case", kConceptPayroll, {{"MCN:TIPO_NOM", "q"}}, true},
      {"payroll type upper-cased", kConceptPayroll, {}, true},
      {"other payroll class", kConceptPayroll, {{"MCN:CLASE_NOM", "02"}}, false},
      {"payroll month as a number", kConceptPayroll, {{"GLO:MES", "3"}, {"MCN:MES_N", "03"}}, true},
      {"cost centre present", kConceptAccounting + kBlankCostCentre, {}, true},
      {"cost centre blank", kConceptAccounting + kBlankCostCentre, {{"MCN:CCOSTO", ""}}, false},
      {"provisions voucher", kProvisions, {{"MCN:MES_N", "03"}, {"MCN:PERIODO_N", "02"}}, true},
      // Here the payroll month and period are compared as texts, upper-cased.
      {"provisions month as text", kProvisions, {{"MCN:PERIODO_N", "02"}}, false},
      {"provisions other voucher",
       kProvisions,
       {{"MCN:MES_N", "03"}, {"MCN:PERIODO_N", "02"}, {"glo:comprobante", "000151"}},
       false},
      {"provisions blank cost centre",
       kProvisions + kBlankCostCentre,
       {{"MCN:MES_N", "03"}, {"MCN:PERIODO_N", "02"}, {"MCN:CCOSTO", ""}},
       false},
      {"provisions with cost centre",
       kProvisions + kBlankCostCentre,
       {{"MCN:MES_N", "03"}, {"MCN:PERIODO_N", "02"}},
       true},
      {"cost centre summary", kCostCentrePayroll, {}, true},
      {"cost centre summary, blank centre", kCostCentrePayroll, {{"MCN:CCOSTO", ""}}, false},
      {"cost centre summary, voucher 150", kCostCentrePayroll, {{"MCN:COMPROBANTE", "150"}}, false},
      {"period control row", kPeriodControl, {}, true},
      {"period control, month 3", kPeriodControl, {{"CPC:MES", "3"}}, false},
      {"period control, other company", kPeriodControl, {{"CPC:COMPANIA", "ONeil"}}, false},
  };
  return cases;
}

TEST_F(ReportTextsTest, FiltersGiveTheKnownAnswer) {
  for (const auto& c : filterCases()) {
    SCOPED_TRACE(c.what);
    Selection fresh;
    // The changes must come before the compile, which fixes bound values; a rebind made afterwards
    // would have no effect on the filter.
    fresh.apply(c.changes);
    EXPECT_EQ(compile(c.filter, fresh.withRecords())->test(), c.passes);
  }
}

TEST_F(ReportTextsTest, ViewsGiveTheSameAnswerAsTheEvaluator) {
  // The process id in the name keeps test runs going on at the same time apart, and the removal
  // below clears a file left by an earlier run with the same id.
  auto path = std::filesystem::path(::testing::TempDir()) /
              ("kapor_texts_" + std::to_string(::getpid()) + ".db");
  std::filesystem::remove(path);
  {
    // The inner block closes the database before its files are removed.
    auto db = data::openDatabase(path.string(), true);
    data::createSchema(*db);
    for (const auto& c : filterCases()) {
      SCOPED_TRACE(c.what);
      Selection fresh;
      fresh.apply(c.changes);
      // The filter text itself tells which table it runs over: a mention of "CPC:" selects the
      // period control row, otherwise the movement is stored.
      bool onCpc = c.filter.find("CPC:") != std::string::npos;
      data::Record& row = onCpc ? fresh.cpc_ : fresh.mcn_;
      // Emptying the table leaves the inserted row as the only one, so the view's count can be
      // just 1 or 0.
      db->exec("DELETE FROM " + row.def().name);
      data::insertRecord(*db, row);
      // A separate, empty record receives what the view reads. With the filled record as buffer, a
      // value already in memory could hide one that was not read from the table.
      data::Record buffer(row.def());
      RecordView v(*db, buffer, c.filter, "", fresh.vars_);
      EXPECT_EQ(v.count(), c.passes ? 1u : 0u);
      EXPECT_EQ(v.next(), c.passes);
    }
  }
  // SQLite may leave -wal and -shm files beside the database; removing a path that does not exist
  // is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
}

TEST_F(ReportTextsTest, BreakExpressionsJoinTheClippedFields) {
  // The scope points at the fixture's movement, so the two expressions compiled once below follow
  // each later setText.
  Scope s = withRecords();
  auto accounting = compile(kBreakAccounting, s);
  auto payroll = compile(kBreakPayroll, s);
  EXPECT_EQ(accounting->eval().text, "20243DB000150510506800123456");
  // The payroll text puts its own year, month and period first: "2024", "3", "2", then the
  // accounting fields from "2024" and "3" on.
  EXPECT_EQ(payroll->eval().text,
            "2024322024"
            "3DB000150510506800123456");
  // The month is joined as stored: "03" and "3" are different groups.
  mcn_.setText("MES", "03");
  EXPECT_EQ(accounting->eval().text, "202403DB000150510506800123456");
  mcn_.setText("TIPO", "");
  mcn_.setText("NIT", "");
  // Blank fields add nothing to the text: with type and NIT empty, "2024", "03", "000150" and
  // "510506" remain, directly joined.
  EXPECT_EQ(accounting->eval().text, "202403000150510506");
}

}  // namespace
}  // namespace kapor::expr
