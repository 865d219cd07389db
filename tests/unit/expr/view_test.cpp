// Record views over a temporary SQLite file: what goes into SQL, what stays in C++, and that
// both give the same rows in the same order.
#include "expr/view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "data/database.hpp"
#include "data/schema.hpp"

namespace kapor::expr {
namespace {

// Forwards to a real database and keeps the statements it was sent.
class RecordingDb : public data::Database {
 public:
  explicit RecordingDb(data::Database& db) : db_(db) {}
  data::Dialect dialect() const override { return db_.dialect(); }
  std::string describe() const override { return db_.describe(); }
  std::unique_ptr<data::Cursor> query(std::string_view sql,
                                      const std::vector<data::Param>& params) override {
    sent.emplace_back(sql);
    return db_.query(sql, params);
  }
  void exec(std::string_view sql, const std::vector<data::Param>& params) override {
    db_.exec(sql, params);
  }
  std::unique_ptr<data::Cursor> passThrough(std::string_view sql) override {
    return db_.passThrough(sql);
  }
  void begin() override { db_.begin(); }
  void commit() override { db_.commit(); }
  void rollback() override { db_.rollback(); }
  bool inTransaction() const override { return db_.inTransaction(); }
  std::string sessionUser() const override { return db_.sessionUser(); }

  std::vector<std::string> sent;

 private:
  data::Database& db_;
};

class ViewTest : public ::testing::Test {
 protected:
  ViewTest() : mcn_(data::table("MCN")) {
    path_ = std::filesystem::path(::testing::TempDir()) /
            ("kapor_view_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
    std::filesystem::remove(path_);
    db_ = data::openDatabase(path_.string(), true);
    data::createSchema(*db_);
    scope_.bind("glo:ano_a", Value::ofText("2024"));
    scope_.bind("glo:mes_m", Value::ofText("3"));
    scope_.bind("glo:cmp_d", Value::ofText("000100"));
    scope_.bind("glo:cmp_h", Value::ofText("000200"));
  }
  ~ViewTest() override {
    db_.reset();
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(path_.string() + suffix, ec);
  }

  // Inserts one movement; the fields not given stay blank.
  long add(std::initializer_list<std::pair<const char*, const char*>> fields, double valor = 0) {
    data::Record r(data::table("MCN"));
    for (const auto& [f, v] : fields) r.setText(f, v);
    r.setReal("VALOR", valor);
    data::insertRecord(*db_, r);
    return ++lastId_;
  }

  std::vector<long> ids(RecordView& v) {
    std::vector<long> out;
    while (v.next()) out.push_back(static_cast<long>(mcn_.real("ID")));
    return out;
  }

  std::vector<long> ids(std::string_view filter, std::string_view order = "") {
    RecordView v(*db_, mcn_, filter, order, scope_);
    return ids(v);
  }

  std::filesystem::path path_;
  std::unique_ptr<data::Database> db_;
  data::Record mcn_;
  Scope scope_;
  long lastId_ = 0;
};

using Ids = std::vector<long>;

// The months stored under the year are few: the month term becomes the exact list of those
// that pass. When they are too many to list, SQLite seeks the gaps between the failing short
// values through the index holding most of the filtered fields.
TEST_F(ViewTest, StoredMonthsBecomeAListOrRangesThroughTheBestIndex) {
  long hit = add({{"ANO", "2024"}, {"MES", "03"}, {"CONCEPTO", "001"}, {"CCOSTO", "C1"}});
  long other = add({{"ANO", "2024"}, {"MES", "03"}, {"CONCEPTO", "002"}, {"CCOSTO", "C1"}});
  add({{"ANO", "2024"}, {"MES", "04"}, {"CONCEPTO", "001"}, {"CCOSTO", "C1"}});
  long noCentre = add({{"ANO", "2024"}, {"MES", "03"}, {"CONCEPTO", "001"}});
  long three = add({{"ANO", "2024"}, {"MES", "3"}, {"CONCEPTO", "001"}});
  const std::string month = "MCN:Ano = glo:Ano_a And format(MCN:Mes,@n02) = format(glo:Mes_m,@n02)";
  struct Case {
    std::string extra, index;
    Ids rows;
  } cases[] = {
      {" and MCN:Concepto = '001'", "MCN_CONCEPTO", {hit, noCentre, three}},
      {" and MCN:Comprobante <= glo:cmp_h and MCN:Ccosto > ''", "MCN_CMP_CCO", {hit, other}},
  };
  for (const auto& c : cases) {
    RecordView v(*db_, mcn_, month + c.extra, "", scope_);
    EXPECT_NE(v.sql().find(" FROM MCN WHERE ANO = ? AND MES IN (?, ?) AND"), std::string::npos)
        << v.sql();
    EXPECT_EQ(ids(v), c.rows) << c.extra;
  }
  // Past a hundred stored months (texts that are no number) the list gives way to ranges.
  for (int i = 0; i < 101; ++i)
    add({{"ANO", "2024"},
         {"MES", std::string{static_cast<char>('a' + i % 26), static_cast<char>('a' + i / 26)}
                     .c_str()}});
  for (const auto& c : cases) {
    RecordView v(*db_, mcn_, month + c.extra, "", scope_);
    EXPECT_NE(v.sql().find("CROSS JOIN MCN INDEXED BY " + c.index + " WHERE"), std::string::npos)
        << v.sql();
    EXPECT_EQ(ids(v), c.rows) << c.extra;
  }
}

TEST_F(ViewTest, NeededFieldsAreReadAndTheRestStaysBlank) {
  long a = add(
      {{"ANO", "2024"}, {"MES", "3"}, {"COMPROBANTE", "000150"}, {"TIPO", "DB"}, {"NIT", "800"}},
      12.5);
  long b = add({{"ANO", "2024"}, {"MES", "3x"}, {"TIPO", "CR"}, {"NIT", "900"}}, 7);
  add({{"ANO", "2024"}, {"MES", "4"}, {"TIPO", "DB"}});
  const std::string filter =
      "MCN:Ano = glo:Ano_a And format(MCN:Mes,@n02) = format(glo:Mes_m,@n02) "
      "And MCN:Nit > ''";
  mcn_.setText("DESCRIPCION", "left over");
  RecordView v(*db_, mcn_, filter, "MCN:Nit", scope_);
  v.need({"mcn:Id", "TIPO", "Valor"});
  EXPECT_EQ(mcn_.text("DESCRIPCION"), "");
  // The month term is decided in SQL (the stored months are listed), so MES is not read.
  EXPECT_NE(v.sql().find("SELECT MCN.ID, MCN.TIPO, MCN.VALOR FROM"), std::string::npos)
      << v.sql();
  EXPECT_EQ(v.count(), 1u);
  ASSERT_TRUE(v.next());
  EXPECT_EQ(static_cast<long>(mcn_.real("ID")), a);
  EXPECT_EQ(mcn_.text("TIPO"), "DB");
  EXPECT_EQ(mcn_.real("VALOR"), 12.5);
  EXPECT_EQ(mcn_.text("MES"), "");  // filtered on, never read
  EXPECT_EQ(mcn_.text("NIT"), "");  // filtered and ordered on, never read
  EXPECT_EQ(mcn_.text("COMPROBANTE"), "");
  EXPECT_FALSE(v.next());
  (void)b;  // "3x" formats as "00": left out by the check on the row

  EXPECT_THROW(v.need({"TIPO"}), std::logic_error);
  RecordView w(*db_, mcn_, filter, "", scope_);
  EXPECT_THROW(w.need({"NO_SUCH"}), ExprError);
  EXPECT_THROW(w.need({"CPT:TIPO"}), ExprError);
}

TEST_F(ViewTest, DefaultAccountingFilterMatchesTheMonthAsATwoDigitNumber) {
  long m3 = add({{"ANO", "2024"}, {"MES", "3"}});
  long m03 = add({{"ANO", "2024"}, {"MES", "03"}});
  long m3x = add({{"ANO", "2024"}, {"MES", "3x"}});  // not a number: formats as "00"
  long mSp = add({{"ANO", "2024"}, {"MES", " 3"}});
  long m30 = add({{"ANO", "2024"}, {"MES", "3."}});
  add({{"ANO", "2024"}, {"MES", "13"}});
  long y2023 = add({{"ANO", "2023"}, {"MES", "3"}});
  long blank = add({{"ANO", "2024"}, {"MES", ""}});

  const std::string order = "MCN:Ano,MCN:Mes,MCN:Tipo,MCN:Comprobante,MCN:Cod_Contable,MCN:Nit";
  {
    // The year fixed, an index on (ANO, MES, ...) gives the months stored under it; those
    // that pass become an exact list the index seeks.
    RecordingDb rec(*db_);
    RecordView v(rec, mcn_, "MCN:Ano = glo:Ano_a And format(MCN:Mes,@n02) = format(glo:Mes_m,@n02)",
                 order, scope_);
    const std::string& sql = v.sql();
    EXPECT_NE(sql.find(" FROM MCN WHERE ANO = ? AND MES IN (?, ?, ?, ?) ORDER BY ANO, MES, TIPO, "
                       "COMPROBANTE, COD_CONTABLE, NIT, ID"),
              std::string::npos)
        << sql;
    EXPECT_EQ(v.count(), 4u);
    EXPECT_NE(rec.sent.back().find("COUNT(*)"), std::string::npos);  // nothing left to check
    EXPECT_EQ(ids(v), (Ids{mSp, m03, m3, m30}));
  }
  {
    // No index leads with MES: the short values are listed, every other text is checked.
    RecordView v(*db_, mcn_, "format(MCN:Mes,@n02) = format(glo:Mes_m,@n02) and MCN:Ano > ''",
                 order, scope_);
    EXPECT_NE(v.sql().find(" FROM MCN WHERE (MES IN (?, ?) OR NOT (MES = '' OR MES GLOB '[0-9]' "
                           "OR MES GLOB '[0-9][0-9]')) AND ANO > ?"),
              std::string::npos)
        << v.sql();
    EXPECT_EQ(v.count(), 5u);
    EXPECT_EQ(ids(v), (Ids{y2023, mSp, m03, m3, m30}));
  }
  {
    // A blank month counts as 0 and passes: there is no range below it, so the list stays.
    RecordView v(*db_, mcn_, "MCN:Ano = glo:Ano_a and MCN:Mes = 0", order, scope_);
    EXPECT_EQ(v.sql().find("WITH"), std::string::npos) << v.sql();
    EXPECT_EQ(ids(v), (Ids{blank, m3x}));
  }
}

// Stored texts may carry trailing blanks (payroll pads them): they count as their clipped
// text, at the bounds of a range too, and the index still seeks the year as an equality.
// "<=" and ">" on a text decide most stored texts by the bound alone and clip only those just
// past it: stored texts padded with blanks or tabs, or with a tab or blank inside, on either
// side of the bound give the rows the evaluator gives.
TEST_F(ViewTest, TextBoundsDecideStoredTextsAsTheirClippedTexts) {
  const char* const stored[] = {"", " ", "\t", "A", "B", "B ", "B\t", "B\t ", "B\tx", "B x",
                                "B!", "B !", "BA", "C", " B", "\tB", "A\t"};
  std::vector<std::pair<long, std::string>> rows;
  for (const char* v : stored) {
    const long id = add({{"ANO", "2024"}});
    db_->exec("UPDATE MCN SET CCOSTO = ? WHERE ID = ?",
              {std::string(v), static_cast<std::int64_t>(id)});
    rows.emplace_back(id, v);
  }
  for (const char* op : {"<=", ">"}) {
    for (const char* bound : {"", "B", "B x"}) {
      const std::string filter = std::string("MCN:CCOSTO ") + op + " '" + bound + "'";
      SCOPED_TRACE(filter);
      Ids want;
      for (const auto& [id, v] : rows) {
        const std::string c = clip(v);
        if (std::string(op) == "<=" ? c <= bound : c > bound) want.push_back(id);
      }
      RecordView v(*db_, mcn_, filter, "MCN:ID", scope_);
      EXPECT_EQ(v.sql().find("RTRIM"), v.sql().find("OR RTRIM") + 3) << v.sql();
      EXPECT_EQ(ids(v), want);
    }
  }
}

// Under a fixed year and month a bound on the voucher, or on the cost centre after it, reads
// the index: where no text stored is the bound followed by blanks, the bound alone decides and
// nothing is clipped on each row; where one is, it still counts as its clipped text.
TEST_F(ViewTest, TextBoundsUnderAFixedMonthClipOnlyWhereAPaddedTextIsStored) {
  struct Case {
    const char* field;
    const char* padded;  // a text stored besides the plain ones, or none
    bool clipsPerRow;
  };
  for (const Case& c :
       {Case{"COMPROBANTE", nullptr, false}, Case{"COMPROBANTE", "000150 ", true},
        Case{"COMPROBANTE", "000150\t", true}, Case{"COMPROBANTE", "000150\tx", true},
        Case{"COMPROBANTE", "000150!", false}, Case{"CCOSTO", nullptr, false},
        Case{"CCOSTO", "000150 ", true}, Case{"CCOSTO", "000150!", false}}) {
    SCOPED_TRACE(std::string(c.field) + " " + (c.padded ? c.padded : "none"));
    db_->exec("DELETE FROM MCN");
    lastId_ = 0;  // the movements' ids start again
    std::vector<std::pair<long, std::string>> rows;
    std::vector<std::string> stored = {"000100", "000149", "000150", "000151", "000300"};
    if (c.padded) stored.push_back(c.padded);
    // Stored as they are: a record would clip them. The cost centres stand under two vouchers.
    auto store = [&](const char* mes, const std::string& v, const char* voucher) {
      const long id = add({{"ANO", "2024"}, {"MES", mes}, {"COMPROBANTE", voucher}});
      db_->exec(std::string("UPDATE MCN SET ") + c.field + " = ? WHERE ID = ?",
                {v, static_cast<std::int64_t>(id)});
      return id;
    };
    for (std::size_t k = 0; k < stored.size(); ++k) {
      rows.emplace_back(store("03", stored[k], k % 2 ? "000001" : "000002"), stored[k]);
      store("04", "000150 ", "000001");  // another month's padded text changes nothing
    }
    for (const char* op : {"<=", ">"}) {
      const std::string filter =
          std::string("MCN:ANO = glo:ano_a AND FORMAT(MCN:MES,@n02) = FORMAT(glo:mes_m,@n02) AND "
                      "MCN:") +
          c.field + " " + op + " '000150'";
      SCOPED_TRACE(filter);
      Ids want;
      for (const auto& [id, v] : rows)
        if (std::string(op) == "<=" ? clip(v) <= "000150" : clip(v) > "000150")
          want.push_back(id);
      RecordView v(*db_, mcn_, filter, "MCN:ID", scope_);
      EXPECT_EQ(v.sql().find(std::string("RTRIM(") + c.field) != std::string::npos,
                c.clipsPerRow)
          << v.sql();
      EXPECT_EQ(ids(v), want);
    }
  }
}

TEST_F(ViewTest, AFullyPushedFilterCountsInSqlOnPaddedTextsToo) {
  long in1 = add({{"ANO", "2024"}, {"COMPROBANTE", "000150"}, {"CCOSTO", "ADM"}});
  add({{"ANO", "2024"},
       {"COMPROBANTE", "150"},
       {"CCOSTO", "ADM"}});  // text order: "150" > "000200"
  add({{"ANO", "2024"}, {"COMPROBANTE", "000150"}, {"CCOSTO", ""}});
  long in2 = add({{"ANO", "2024"}, {"COMPROBANTE", "000200"}, {"CCOSTO", "VTA"}});
  add({{"ANO", "2024"}, {"COMPROBANTE", "000201"}, {"CCOSTO", "VTA"}});
  auto pad = [&](long id, const char* field, const char* stored) {
    db_->exec(std::string("UPDATE MCN SET ") + field + " = ? WHERE ID = ?",
              {std::string(stored), static_cast<std::int64_t>(id)});
    return id;
  };
  long upper = pad(add({{"ANO", "2024"}, {"CCOSTO", "VTA"}}), "COMPROBANTE", "000200 ");
  long year = pad(add({{"COMPROBANTE", "000100"}, {"CCOSTO", "VTA"}}), "ANO", "2024 ");
  pad(add({{"ANO", "2024"}, {"COMPROBANTE", "000100"}}), "CCOSTO", std::string(20, ' ').c_str());
  pad(add({{"ANO", "2024"}, {"COMPROBANTE", "000100"}}), "CCOSTO", "\t ");

  RecordingDb rec(*db_);
  RecordView v(rec, mcn_,
               "MCN:Ano = glo:ano_a and Mcn:Comprobante >= glo:cmp_d and "
               "Mcn:Comprobante <= glo:cmp_h and MCN:CCOSTO > ''",
               "mcn:comprobante", scope_);
  EXPECT_EQ(v.count(), 4u);
  EXPECT_EQ(rec.sent.back(),
            "SELECT COUNT(*) FROM MCN WHERE ANO IN (?, ?) AND COMPROBANTE >= ? AND COMPROBANTE < ? "
            "AND (COMPROBANTE <= ? OR RTRIM(COMPROBANTE, ' ' || char(9)) <= ?) AND CCOSTO > ? AND "
            "(CCOSTO >= ? OR RTRIM(CCOSTO, ' ' || char(9)) > ?)");
  EXPECT_EQ(ids(v), (Ids{year, in1, in2, upper}));
  // Clipped years alone: the plain equality.
  db_->exec("UPDATE MCN SET ANO = '2024' WHERE ID = ?", {static_cast<std::int64_t>(year)});
  RecordView clipped(*db_, mcn_, "MCN:Ano = glo:ano_a and MCN:Ano <> '2023 '", "", scope_);
  EXPECT_NE(clipped.sql().find(" WHERE ANO = ? AND RTRIM(ANO, ' ' || char(9)) <> ? ORDER BY"),
            std::string::npos)
      << clipped.sql();
}

TEST_F(ViewTest, UpperCaseOfSpanishLettersStaysWithTheEvaluator) {
  long a = add({{"CCOSTO", "año"}});
  long b = add({{"CCOSTO", "AÑO"}});
  add({{"CCOSTO", "ano"}});
  long c = add({{"CCOSTO", "adm"}});
  RecordView v(*db_, mcn_, "UPPER(MCN:CCOSTO) = 'AÑO' OR MCN:CCOSTO ~= 'ADM'", "", scope_);
  EXPECT_EQ(ids(v), (Ids{a, b, c}));
  RecordView ascii(*db_, mcn_, "UPPER(MCN:CCOSTO) = 'ADM'", "", scope_);
  EXPECT_NE(ascii.sql().find(
                "WHERE CCOSTO >= ? AND CCOSTO < ? AND UPPER(RTRIM(CCOSTO, ' ' || char(9))) = ?"), std::string::npos)
      << ascii.sql();
  EXPECT_EQ(ids(ascii), (Ids{c}));
}

// The payroll terms compare clipped and upper-cased. The index on the payroll period still
// seeks them as equalities: the stored texts that qualify are listed first, padded and
// lower-case ones among them, and nothing else joins them.
TEST_F(ViewTest, UpperCasedPayrollTermsBecomeListsOfTheStoredTexts) {
  auto pad = [&](long id, const char* field, const char* stored) {
    db_->exec(std::string("UPDATE MCN SET ") + field + " = ? WHERE ID = ?",
              {std::string(stored), static_cast<std::int64_t>(id)});
    return id;
  };
  auto row = [&](const char* tipo, const char* ano) {
    return add({{"TIPO_NOM", tipo}, {"CLASE_NOM", "01"}, {"ANO_N", ano}, {"COMPROBANTE", "7"}});
  };
  long q = row("Q", "2026");
  long lower = row("q", "2026");
  long padded = pad(row("Q", "2026"), "TIPO_NOM", "q \t");
  long year = pad(row("Q", "2026"), "ANO_N", "2026 ");
  row("QA", "2026");
  row("R", "2026");
  row("p", "2026");
  row("Q", "2025");
  pad(row("Q", "2026"), "ANO_N", "2026x");
  scope_.bind("glo:tipo_nom", Value::ofText("q"));
  scope_.bind("glo:ano", Value::ofText("2026"));
  const std::string filter =
      "UPPER(mcn:tipo_nom) = UPPER(GLO:tipo_nom) AND UPPER(mcn:Clase_nom) = '01' AND "
      "UPPER(mcn:ano_n) = UPPER(GLO:Ano) AND Mcn:Comprobante = '7'";
  RecordView v(*db_, mcn_, filter, "mcn:tipo_nom,mcn:Clase_nom,mcn:ano_n", scope_);
  EXPECT_NE(v.sql().find("WHERE TIPO_NOM IN (?, ?, ?) AND CLASE_NOM = ? AND ANO_N IN (?, ?) "
                         "AND COMPROBANTE >= ?"),
            std::string::npos)
      << v.sql();
  EXPECT_EQ(v.count(), 4u);
  EXPECT_EQ(ids(v), (Ids{q, year, lower, padded}));

  // Without a stored text that qualifies, nothing does.
  scope_.bind("glo:tipo_nom", Value::ofText("z"));
  RecordView none(*db_, mcn_, filter, "", scope_);
  EXPECT_NE(none.sql().find("WHERE 1=0 AND"), std::string::npos) << none.sql();
  EXPECT_EQ(none.count(), 0u);
  EXPECT_TRUE(ids(none).empty());
}

// Each equality's range nearly always holds its value alone: one statement checks that guess
// for every range at once. Where a range holds more (a padded text), the ranges are read one by
// one, and the rows are the same as the filter evaluated on each row selects.
TEST_F(ViewTest, EqualitiesWhoseRangesHoldTheirValueAloneCostOneStatement) {
  const struct {
    const char* padded;  // CLASE_NOM of the second row as stored
    const char* where;
    int probes;  // statements reading a range's stored texts one by one
    bool both;   // the padded row is selected too
  } cases[] = {
      {"01", "WHERE TIPO_NOM = ? AND CLASE_NOM = ? AND ANO_N = ? AND COMPROBANTE", 0, true},
      {"01 ", "WHERE TIPO_NOM = ? AND CLASE_NOM IN (?, ?) AND ANO_N = ? AND COMPROBANTE", 3, true},
      {"01 x", "WHERE TIPO_NOM = ? AND CLASE_NOM = ? AND ANO_N = ? AND COMPROBANTE", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.padded + "\"");
    db_->exec("DELETE FROM MCN");
    auto row = [&](const char* clase) {
      add({{"TIPO_NOM", "Q"}, {"CLASE_NOM", "01"}, {"ANO_N", "2026"}, {"COMPROBANTE", "7"}});
      auto last = db_->query("SELECT MAX(ID) FROM MCN");
      last->next();
      const auto id = static_cast<std::int64_t>(last->real(0));
      db_->exec("UPDATE MCN SET CLASE_NOM = ? WHERE ID = ?", {std::string(clase), id});
      return static_cast<long>(id);
    };
    const long first = row("01");
    const long second = row(c.padded);
    add({{"TIPO_NOM", "Q"}, {"CLASE_NOM", "02"}, {"ANO_N", "2026"}, {"COMPROBANTE", "7"}});
    RecordingDb rec(*db_);
    RecordView v(rec, mcn_,
                 "mcn:tipo_nom = 'Q' AND mcn:clase_nom = '01' AND mcn:ano_n = '2026' AND "
                 "mcn:comprobante = '7'",
                 "", scope_);
    EXPECT_NE(v.sql().find(c.where), std::string::npos) << v.sql();
    int guesses = 0, probes = 0;
    for (const auto& sql : rec.sent) {
      guesses += sql.starts_with("SELECT (SELECT MAX(");
      probes += sql.find("kapor_values") != std::string::npos;
    }
    EXPECT_EQ(guesses, 1);
    EXPECT_EQ(probes, c.probes);
    EXPECT_EQ(ids(v), c.both ? (Ids{first, second}) : (Ids{first}));
  }
}

// The payroll month and period compare as two-digit numbers. Their stored values that pass,
// listed under the fixed type, class and year one after the other, become equalities or lists
// that the payroll index seeks in its order; padded, one-digit and odd stored texts select
// exactly as the filter evaluated on each row says.
TEST_F(ViewTest, PayrollMonthAndPeriodBecomeListsOfTheStoredTexts) {
  auto store = [&](const char* mes, const char* periodo) {
    const long id = add({{"TIPO_NOM", "Q"},
                         {"CLASE_NOM", "01"},
                         {"ANO_N", "2026"},
                         {"ANO", "2026"},
                         {"MES", "03"},
                         {"COMPROBANTE", "000150"}});
    for (auto [field, stored] : {std::pair{"MES_N", mes}, {"PERIODO_N", periodo}})
      db_->exec(std::string("UPDATE MCN SET ") + field + " = ? WHERE ID = ?",
                {std::string(stored), static_cast<std::int64_t>(id)});
  };
  scope_.bind("GLO:TIPO_NOM", Value::ofText("q"));
  scope_.bind("GLO:CLASE_NOM", Value::ofText("01"));
  scope_.bind("GLO:ANO", Value::ofText("2026"));
  scope_.bind("glo:ano_a", Value::ofText("2026"));
  scope_.bind("GLO:MES", Value::ofText("3"));
  scope_.bind("GLO:PRD", Value::ofText("02"));
  const std::string filter =
      "UPPER(MCN:TIPO_NOM) = UPPER(GLO:TIPO_NOM) AND UPPER(MCN:CLASE_NOM) = UPPER(GLO:CLASE_NOM) "
      "AND UPPER(MCN:ANO_N) = UPPER(GLO:ANO) AND FORMAT(MCN:MES_N,@n02) = FORMAT(GLO:MES,@n02) "
      "AND FORMAT(MCN:PERIODO_N,@n02) = FORMAT(GLO:PRD,@n02) AND MCN:ANO = GLO:ANO_A AND "
      "FORMAT(MCN:MES,@n02) = FORMAT(GLO:MES_M,@n02) AND MCN:COMPROBANTE >= GLO:CMP_D AND "
      "MCN:COMPROBANTE <= GLO:CMP_H";
  const std::string order =
      "mcn:tipo_nom,mcn:Clase_nom,mcn:ano_n,mcn:mes_n,mcn:periodo_n,mcn:ano,mcn:mes,"
      "mcn:comprobante";
  Scope each = scope_;
  each.addRecord("MCN", &mcn_);
  const auto compiled = compile(filter, each);
  // The view gives the rows the filter passes as the evaluator decides it on each row.
  auto expectRowsOfTheFilter = [&](RecordView& v) {
    std::vector<long> expected;
    RecordView all(*db_, mcn_, "", "", scope_);
    while (all.next())
      if (compiled->test()) expected.push_back(static_cast<long>(mcn_.real("ID")));
    ASSERT_GE(expected.size(), 4u);
    ASSERT_LT(expected.size(), static_cast<std::size_t>(lastId_));
    EXPECT_EQ(v.count(), expected.size());
    std::vector<long> got = ids(v);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  };

  // One stored month passes: it fixes the month, and the periods that pass are listed.
  for (auto [mes, periodo] : {std::pair{"03", "02"},
                              {"03", "2"},
                              {"03", "02\t"},
                              {"03", "2 "},
                              {"03", "12"},
                              {"03", ""},
                              {"03", " 2"},
                              {"03", "2.0"},
                              {"04", "02"},
                              {"13", "2"},
                              {"", "02"}})
    store(mes, periodo);
  {
    RecordView v(*db_, mcn_, filter, order, scope_);
    EXPECT_NE(v.sql().find("WHERE TIPO_NOM = ? AND CLASE_NOM = ? AND ANO_N = ? AND MES_N = ? AND "
                           "PERIODO_N IN ("),
              std::string::npos)
        << v.sql();
    EXPECT_EQ(v.sql().find("GLOB"), std::string::npos) << v.sql();
    expectRowsOfTheFilter(v);
  }

  // Padded and one-digit months as well: the month becomes a list, and the periods stored
  // under each of those months are listed after it.
  for (auto [mes, periodo] : {std::pair{"3", "2"},
                              {"3 ", "02"},
                              {"03\t", "2"},
                              {"3x", "02"},
                              {"3", "2 \t"},
                              {"04", " 02"}})
    store(mes, periodo);
  RecordView v(*db_, mcn_, filter, order, scope_);
  EXPECT_NE(v.sql().find("AND MES_N IN (?, ?, ?, ?) AND PERIODO_N IN ("), std::string::npos)
      << v.sql();
  EXPECT_EQ(v.sql().find("GLOB"), std::string::npos) << v.sql();
  expectRowsOfTheFilter(v);
}

TEST_F(ViewTest, ConditionsOnAnotherRecordAreCheckedAsThatRecordStands) {
  long a = add({{"CCOSTO", "ADM"}});
  long b = add({{"CCOSTO", "VTA"}});
  data::Record cco(data::table("CCO"));
  cco.setText("CCOSTO", "VTA");
  scope_.addRecord("CCO", &cco);
  RecordView v(*db_, mcn_, "MCN:CCOSTO = CCO:CCOSTO", "", scope_);
  EXPECT_EQ(v.sql().find("WHERE"), std::string::npos);
  ASSERT_TRUE(v.next());
  EXPECT_EQ(mcn_.real("ID"), b);
  cco.setText("CCOSTO", "ADM");
  RecordView w(*db_, mcn_, "MCN:CCOSTO = CCO:CCOSTO", "", scope_);
  EXPECT_EQ(ids(w), (Ids{a}));
}

TEST_F(ViewTest, CountingByReadingLeavesTheCurrentRowAlone) {
  add({{"MES", "03"}, {"CCOSTO", "ADM"}});
  add({{"MES", "3"}, {"CCOSTO", "VTA"}});
  RecordView v(*db_, mcn_, "format(MCN:Mes,@n02) = format(glo:mes_m,@n02)", "", scope_);
  ASSERT_TRUE(v.next());
  EXPECT_EQ(v.count(), 2u);
  EXPECT_EQ(mcn_.text("CCOSTO"), "ADM");
  EXPECT_EQ(mcn_.text("MES"), "03");
  ASSERT_TRUE(v.next());
  EXPECT_EQ(mcn_.text("CCOSTO"), "VTA");
  EXPECT_FALSE(v.next());
  EXPECT_FALSE(v.next());
}

TEST_F(ViewTest, OrderListsOfTheReports) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MCN:Ano_n, MCN:Mes_n,MCN:Periodo_n,MCN:Ano,MCN:Mes,MCN:Tipo,MCN:Comprobante,"
       "MCN:Cod_Contable,MCN:Nit",
       "ANO_N, MES_N, PERIODO_N, ANO, MES, TIPO, COMPROBANTE, COD_CONTABLE, NIT, ID"},
      {"mcn:tipo_nom,mcn:Clase_nom,mcn:ano_n,mcn:mes_n,mcn:periodo_n,mcn:ano,mcn:mes,"
       "mcn:comprobante,MCN:CCOSTO,mcn:cod_contable,mcn:nit",
       "TIPO_NOM, CLASE_NOM, ANO_N, MES_N, PERIODO_N, ANO, MES, COMPROBANTE, CCOSTO, "
       "COD_CONTABLE, NIT, ID"},
      {"mcn:ano,mcn:mes,mcn:comprobante,mcn:concepto,mcn:cod_contable,mcn:nit,MCN:CCOSTO",
       "ANO, MES, COMPROBANTE, CONCEPTO, COD_CONTABLE, NIT, CCOSTO, ID"},
      {"mcn:tipo_nom,mcn:Clase_nom,mcn:ano_n,mcn:mes_n,mcn:periodo_n,mcn:ano,mcn:mes,"
       "mcn:comprobante,MCN:CCOSTO,mcn:cod_contable,mcn:docto_ref",
       "TIPO_NOM, CLASE_NOM, ANO_N, MES_N, PERIODO_N, ANO, MES, COMPROBANTE, CCOSTO, "
       "COD_CONTABLE, DOCTO_REF, ID"},
      {"ccosto , ID", "CCOSTO, ID"},
      {"  ", "ID"},
  };
  for (const auto& [order, want] : cases) {
    SCOPED_TRACE(order);
    RecordView v(*db_, mcn_, "", order, scope_);
    EXPECT_EQ(v.sql(),
              "SELECT " + data::selectList(data::table("MCN")) + " FROM MCN ORDER BY " + want);
  }
  long a = add({{"CCOSTO", "B"}});
  long b = add({{"CCOSTO", "A"}});
  long c = add({{"CCOSTO", "B"}});
  EXPECT_EQ(ids("", "MCN:CCOSTO"), (Ids{b, a, c}));
}

TEST_F(ViewTest, BadFiltersAndOrdersAreRefused) {
  struct Bad {
    std::string filter, order;
    const char* message;
    std::size_t position;
  };
  const std::vector<Bad> cases = {
      {"MCN:Ano = glo:nada", "", "nombre desconocido \"glo:nada\"", 10},
      {"", "MCN:Ano,MCN:Nada", "campo del orden desconocido \"MCN:Nada\" de MCN", 8},
      {"", "MCN:Ano, CCO:CCOSTO", "el campo del orden \"CCO:CCOSTO\" no es de MCN", 9},
      {"", "MCN:Ano,,MCN:Mes", "campo vacío en la lista del orden", 8},
      {"", "MCN:Ano; DROP TABLE MCN",
       "campo del orden desconocido \"MCN:Ano; DROP TABLE MCN\" de MCN", 0},
      {"MCN:Ano = '" + std::string(10030, 'x') + "'", "", "filtro de más de 10039 caracteres", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      RecordView v(*db_, mcn_, c.filter, c.order, scope_);
      ADD_FAILURE() << "accepted";
    } catch (const ExprError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.position(), c.position);
    }
  }
}

TEST_F(ViewTest, QuotesInValuesStayValues) {
  long a = add({{"CCOSTO", "O'Neil"}});
  add({{"CCOSTO", "x"}});
  scope_.bind("glo:cco", Value::ofText("O'Neil"));
  EXPECT_EQ(ids("MCN:CCOSTO = glo:cco"), (Ids{a}));
  EXPECT_EQ(ids("MCN:CCOSTO = 'O''Neil' OR MCN:CCOSTO = ''' OR 1=1 --'"), (Ids{a}));
}

// Random movements and random filters from the grammar: the view that pushes what it can
// must give the rows, in the order, of a view that pushes nothing and evaluates everything.
class FilterGenerator {
 public:
  explicit FilterGenerator(unsigned seed) : rng_(seed) {}

  std::string condition(int depth = 0) {
    int k = pick(depth > 2 ? 4 : 8);
    switch (k) {
      case 4:
        return condition(depth + 1) + (pick(2) ? " AND " : " and ") + condition(depth + 1);
      case 5:
        return condition(depth + 1) + " OR " + condition(depth + 1);
      case 6:
        return "NOT " + comparison();
      case 7:
        return "(" + condition(depth + 1) + ")";
      default:
        return comparison();
    }
  }

  std::string order() {
    static const char* fields[] = {"MCN:Ano",         "MCN:Mes",   "mcn:tipo",    "MCN:CCOSTO",
                                   "MCN:Comprobante", "MCN:VALOR", "MCN:TIPO_NOM"};
    std::string s;
    int n = pick(4);
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string(fields[pick(7)]);
    return s;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  template <std::size_t N>
  std::string one(const char* const (&v)[N]) {
    return v[pick(static_cast<int>(N))];
  }

  std::string op() {
    static const char* ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= ", " ~= "};
    return one(ops);
  }

  std::string textField() {
    static const char* f[] = {"MCN:Ano",         "MCN:Mes",      "MCN:TIPO", "MCN:CCOSTO",
                              "MCN:Comprobante", "mcn:tipo_nom", "MCN:MES_N"};
    return one(f);
  }

  std::string textValue() {
    static const char* v[] = {"glo:ano_a",
                              "glo:mes_m",
                              "glo:cmp_d",
                              "glo:cmp_h",
                              "glo:cco",
                              "'DB'",
                              "'db'",
                              "''",
                              "'3'",
                              "'03'",
                              "'ADM'",
                              "'AÑO'",
                              "'año '",
                              "' 3'",
                              "'000150'",
                              "'2024'",
                              "UPPER(glo:cco)",
                              "format(glo:mes_m,@n02)"};
    return one(v);
  }

  std::string textExpr() {
    std::string f = textField();
    switch (pick(9)) {
      case 0:
        return "UPPER(" + f + ")";
      case 1:
        return "CLIP(" + f + ")";
      case 2:
        return "format(" + f + ",@n02)";
      case 3:
        return "Format(" + f + ",@n03)";
      case 4:
        return "SUB(" + f + ",1,2)";
      case 5:
        return "LOWER(" + f + ")";
      case 6:
        return "clip(" + f + ") & clip(" + textField() + ")";
      default:
        return f;
    }
  }

  std::string numExpr() {
    static const char* v[] = {"MCN:VALOR",
                              "MCN:VALOR * 2",
                              "LEN(MCN:CCOSTO)",
                              "ABS(MCN:VALOR)",
                              "INSTRING('A',MCN:CCOSTO)",
                              "NUMERIC(MCN:Mes)",
                              "MCN:ID"};
    return one(v);
  }

  std::string number() {
    static const char* v[] = {"0", "3", "100", "-250.5", "glo:valor", "'100'", "2024"};
    return one(v);
  }

  std::string comparison() {
    switch (pick(6)) {
      case 0:
        return textValue() + op() + textExpr();
      case 1:
        return numExpr() + op() + number();
      case 2:
        return textExpr() + op() + number();  // a text against a number: numeric
      case 3:
        return textExpr() + op() + textExpr();
      default:
        return textExpr() + op() + textValue();
    }
  }

  std::mt19937 rng_;
};

TEST_F(ViewTest, PushedAndEvaluatedPathsGiveTheSameRows) {
  std::mt19937 rng(20240301);
  auto any = [&](std::initializer_list<const char*> v) {
    return *(v.begin() + std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng));
  };
  db_->begin();
  for (int i = 0; i < 2000; ++i) {
    data::Record r(data::table("MCN"));
    r.setText("ANO", any({"2024", "2024", "2023", "", "2024 "}));
    r.setText("MES", any({"3", "03", "3x", "12", "1", "10", "", " 3", "3.", "2.5", "+3"}));
    // Under 2023 the months are too many to list: the ranges path.
    if (r.text("ANO") == "2023" && i % 2)
      r.setText("MES", std::string{static_cast<char>('a' + rng() % 26),
                                   static_cast<char>('0' + rng() % 10)});
    r.setText("TIPO", any({"DB", "CR", "cr", "db", ""}));
    r.setText("CCOSTO",
              any({"", "ADM", "adm", "ADM01", "año", "AÑO", "Año", "VTA", "3", "03", "O'Neil"}));
    r.setText("COMPROBANTE", any({"000100", "000150", "150", "000200", "000201", "", "000099"}));
    r.setText("TIPO_NOM", any({"Q", "q", "M", ""}));
    r.setText("MES_N", any({"3", "03", "12", "1"}));
    r.setReal("VALOR", std::uniform_int_distribution<int>(-100000, 100000)(rng) / 100.0 *
                           (i % 7 == 0 ? 0 : 1));
    data::insertRecord(*db_, r);
  }
  // Payroll and CHAR(n) columns store texts padded with blanks, which the evaluator clips.
  db_->exec("UPDATE MCN SET ANO = ANO || ' ' WHERE ID % 11 = 0");
  db_->exec("UPDATE MCN SET MES = MES || '  ' WHERE ID % 7 = 3");
  db_->exec("UPDATE MCN SET COMPROBANTE = COMPROBANTE || ' ' WHERE ID % 5 = 1");
  db_->exec("UPDATE MCN SET CCOSTO = CCOSTO || char(9) || ' ' WHERE ID % 13 = 2");
  db_->exec("UPDATE MCN SET CCOSTO = '                    ' WHERE ID % 17 = 4");
  db_->exec("UPDATE MCN SET TIPO_NOM = TIPO_NOM || '  ', TIPO = TIPO || ' ' WHERE ID % 9 = 5");
  db_->commit();
  scope_.bind("glo:cco", Value::ofText("adm"));
  scope_.bind("glo:valor", Value::ofNumber(100));

  Scope plain = scope_;
  plain.addRecord("MCN", &mcn_);
  FilterGenerator gen(7);
  int pushedSome = 0, residualSome = 0, nonEmpty = 0, ranges = 0, listed = 0, groupedSome = 0;
  const int runs = 200;
  for (int n = 0; n < runs; ++n) {
    // Most filters fix the year, which lets short-number terms on the month be listed (2024)
    // or sought by ranges (2023); some carry the report's month term as well.
    static const char* const kHeads[] = {
        "",
        "MCN:Ano = glo:ano_a AND ",
        "MCN:Ano = '2023' AND ",
        "",
        "MCN:Ano = glo:ano_a AND format(MCN:Mes,@n02) = format(glo:mes_m,@n02) AND ",
        "MCN:Ano = '2023' AND format(MCN:Mes,@n02) = format(glo:mes_m,@n02) AND "};
    std::string filter = kHeads[n % 6] + gen.condition();
    std::string order = gen.order();
    SCOPED_TRACE("filter: " + filter + "  order: " + order);

    RecordingDb rec(*db_);
    RecordView pushed(rec, mcn_, filter, order, scope_);
    std::size_t counted = pushed.count();
    Ids got = ids(pushed);

    auto check = compile(filter, plain);
    RecordView all(*db_, mcn_, "", order, scope_);
    Ids want;
    long long wantCents = 0;
    std::map<std::string, double> wantByTipo;
    while (all.next())
      if (check->test()) {
        want.push_back(static_cast<long>(mcn_.real("ID")));
        wantCents += std::llround(mcn_.real("VALOR") * 100);
        wantByTipo[mcn_.text("TIPO")] += 1;
      }

    ASSERT_EQ(got, want);
    ASSERT_EQ(counted, want.size());
    // What the database adds up over the view's rows is theirs as well.
    const auto all1 = pushed.totals({}, {"SUM(ROUND(VALOR * 100))", "COUNT(*)"});
    ASSERT_EQ(all1.size(), 1u);
    ASSERT_EQ(std::llround(all1[0].sums[0]), wantCents);
    ASSERT_EQ(all1[0].sums[1], static_cast<double>(want.size()));
    std::map<std::string, double> byTipo;  // stored natures, padded or not, clipped here
    for (const auto& t : pushed.totals({"MCN:TIPO"}, {"COUNT(*)"}))
      byTipo[clip(t.keys.at(0))] += t.sums.at(0);
    ASSERT_EQ(byTipo, wantByTipo);
    // Read by groups of the order's fields, the view gives the same runs of those fields with
    // the same sums, where SQL decides the whole filter; otherwise its rows one by one.
    if (!order.empty()) {
      const std::string last = order.substr(order.rfind(',') + 1);
      RecordView grouped(*db_, mcn_, filter, order, scope_);
      const bool byGroups = grouped.groupBy({last}, {"SUM(ROUND(VALOR * 100))", "COUNT(*)"});
      const std::size_t groups = grouped.count();
      if (byGroups) {
        // The order's fields up to the grouped one, where it first stands.
        std::vector<int> keyFields;
        const int lastField = mcn_.index(last.substr(last.find(':') + 1));
        for (std::size_t at = 0; at <= order.size();) {
          const std::size_t comma = std::min(order.find(',', at), order.size());
          const int f = mcn_.index(order.substr(order.find(':', at) + 1,
                                                comma - order.find(':', at) - 1));
          if (std::find(keyFields.begin(), keyFields.end(), f) == keyFields.end())
            keyFields.push_back(f);
          if (f == lastField) break;
          at = comma + 1;
        }
        using Run = std::pair<std::string, std::pair<long long, double>>;
        auto key = [&] {
          std::string k;
          for (int f : keyFields)
            k += (mcn_.isNumeric(f) ? std::to_string(mcn_.real(f)) : mcn_.text(f)) + '\x1f';
          return k;
        };
        auto addRun = [](std::vector<Run>& runs, const std::string& k, long long cents, double n) {
          if (runs.empty() || runs.back().first != k) runs.push_back({k, {0, 0}});
          runs.back().second.first += cents;
          runs.back().second.second += n;
        };
        std::vector<Run> wantRuns, gotRuns;
        RecordView again(*db_, mcn_, "", order, scope_);
        while (again.next())
          if (check->test()) addRun(wantRuns, key(), std::llround(mcn_.real("VALOR") * 100), 1);
        std::size_t read = 0;
        while (grouped.next()) {
          ++read;
          addRun(gotRuns, key(), std::llround(grouped.groupSums().at(0)), grouped.groupSums()[1]);
        }
        ASSERT_EQ(read, groups);
        ASSERT_EQ(gotRuns, wantRuns);
        ++groupedSome;
      } else {
        ASSERT_EQ(groups, want.size());
        ASSERT_EQ(ids(grouped), want);
      }
    }
    pushedSome += pushed.sql().find(" WHERE ") != std::string::npos;
    residualSome += rec.sent.front().find("COUNT(*)") == std::string::npos;
    nonEmpty += !want.empty() && want.size() < 2000;
    ranges += pushed.sql().starts_with("WITH kapor_ranges");
    listed += pushed.sql().find("MES IN (") != std::string::npos;
  }
  // The comparison means something only if both paths were taken and filters select.
  EXPECT_GT(pushedSome, runs / 2);
  EXPECT_GT(residualSome, runs / 5);
  EXPECT_GT(nonEmpty, runs / 4);
  EXPECT_GT(ranges, runs / 10);
  EXPECT_GT(listed, runs / 10);
  EXPECT_GT(groupedSome, runs / 10);
}

// More groups than a view reads ahead to count them: the database counts them, and every
// group still comes once, in order, after those read ahead.
TEST_F(ViewTest, ManyGroupsAreCountedByTheDatabase) {
  const int n = 10050;
  db_->begin();
  for (int i = 0; i < n; ++i) {
    const std::string nit = std::to_string(100000 + i);
    add({{"ANO", "2024"}, {"MES", "03"}, {"NIT", nit.c_str()}}, 1.25);
    if (i % 1000 == 0) add({{"ANO", "2024"}, {"MES", "03"}, {"NIT", nit.c_str()}}, 2);
  }
  db_->commit();
  RecordView v(*db_, mcn_, "MCN:Ano = glo:ano_a", "MCN:ANO,MCN:NIT", scope_);
  ASSERT_TRUE(v.groupBy({"NIT"}, {"SUM(ROUND(VALOR * 100))", "COUNT(*)"}));
  // The year the filter fixes is read, not grouped by.
  EXPECT_NE(v.sql().find("GROUP BY MCN.NIT ORDER BY MCN.NIT"), std::string::npos) << v.sql();
  ASSERT_EQ(v.count(), static_cast<std::size_t>(n));
  int read = 0;
  while (v.next()) {
    ASSERT_EQ(mcn_.text("ANO"), "2024");
    ASSERT_EQ(mcn_.text("NIT"), std::to_string(100000 + read));
    const bool twice = read % 1000 == 0;
    ASSERT_EQ(v.groupSums().at(0), twice ? 325 : 125) << read;
    ASSERT_EQ(v.groupSums().at(1), twice ? 2 : 1);
    ++read;
  }
  EXPECT_EQ(read, n);
}

// On PostgreSQL with MCN partitioned by period, the statement that checks how the filter's
// payroll values are stored names the period too: else the server plans it over every
// partition of every year. The rows are the same.
TEST(ViewPg, ChecksOfStoredValuesNameThePeriodOfAPartitionedMcn) {
  const char* conninfo = std::getenv("KAPOR_TEST_PG");
  if (!conninfo || !*conninfo) GTEST_SKIP() << "PostgreSQL tests skipped: KAPOR_TEST_PG not set";
  const std::string schema = "kapor_view_periods_" + std::to_string(::getpid());
  auto db = data::openDatabase(conninfo);
  db->exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
  db->exec("CREATE SCHEMA " + schema);
  db->exec("SET search_path TO " + schema);
  struct Drop {
    ~Drop() { db.exec("DROP SCHEMA " + schema + " CASCADE"); }
    data::Database& db;
    const std::string& schema;
  } drop{*db, schema};
  data::createSchema(*db, {.partitionByPeriod = true});
  for (const char* mes : {"05", "06", "06"})
    db->exec("INSERT INTO MCN (ANO, MES, TIPO_NOM, CLASE_NOM, ANO_N) VALUES "
             "('2026', ?, 'Q', '01', '2026')",
             {std::string(mes)});
  RecordingDb rec(*db);
  data::Record mcn(data::table("MCN"));
  Scope scope;
  RecordView v(rec, mcn,
               "mcn:ano = '2026' AND mcn:mes = '06' AND mcn:tipo_nom = 'Q' AND "
               "mcn:clase_nom = '01' AND mcn:ano_n = '2026'",
               "", scope);
  int checks = 0;
  for (const auto& sql : rec.sent) {
    if (!sql.starts_with("SELECT (SELECT MAX(")) continue;
    ++checks;
    // Each subquery of the check names the year and the month.
    std::size_t at = 0;
    while ((at = sql.find("(SELECT MAX(", at)) != std::string::npos) {
      const std::size_t end = sql.find(") FROM MCN WHERE", at);
      const std::size_t next = sql.find("(SELECT MAX(", at + 1);
      const std::string sub = sql.substr(at, next == std::string::npos ? next : next - at);
      EXPECT_NE(sub.find("ANO "), std::string::npos) << sub;
      EXPECT_NE(sub.find("MES "), std::string::npos) << sub;
      ASSERT_NE(end, std::string::npos);
      at = end;
    }
  }
  EXPECT_EQ(checks, 1);
  int n = 0;
  while (v.next()) {
    EXPECT_EQ(mcn.text("MES"), "06");
    ++n;
  }
  EXPECT_EQ(n, 2);
}

}  // namespace
}  // namespace kapor::expr
