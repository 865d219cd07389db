// The statements of "Centro de Costo Tercero Detallado" and "Tercero Sumario", and the netting
// walk of "Tercero Sumario".
#include <gtest/gtest.h>

#include <cmath>

#include "reports/thirdparty/third_party.hpp"
#include "reports/thirdparty/third_party_sql.hpp"

namespace kapor::reports {
namespace {

// Checks two things that depend on each other: the exact text of the SQL statements, and the walk
// that nets the rows such a statement delivers. Expected statements are assembled from shared
// fragments in a fixed order: head, optional payroll condition, period, optional cost centre and
// day conditions, then the order. This quoting function is handed to the statement builders, and
// doubles inner quotes so that a value stays one literal. The walk tests feed rows by hand and
// need no database.
std::string quote(const std::string& v) {
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Only the payroll switch, the blank cost centre switch and the day vary between cases. ANO, MES
// and PRD feed the payroll columns ANO_N, MES_N and PERIODO_N, while ANO_A and MES_M feed the
// accounting period.
GlobalSelection selection(int nomina, int ccob, const std::string& dia) {
  GlobalSelection s;
  s.NOMINA = nomina;
  s.TIPO_NOM = "NQ";
  s.CLASE_NOM = "01";
  s.ANO = "2026";
  s.MES = "03";
  s.PRD = "1";
  s.ANO_A = "2026";
  s.MES_M = "03";
  s.CMP_D = "000100";
  s.CMP_H = "000200";
  s.CCOB = ccob;
  s.DIAFILTRO = dia;
  return s;
}

const std::string kHead = "SELECT * FROM MCN WHERE  ";
// Ends in AND because it always stands before kPeriod, never last.
const std::string kPayroll =
    "MCN.TIPO_NOM = 'NQ' AND MCN.CLASE_NOM = '01' AND MCN.ANO_N = '2026' AND "
    "MCN.MES_N = '03' AND MCN.PERIODO_N = '1' AND ";
// Has no blank at either end; the fragments that follow bring their own leading blank.
const std::string kPeriod =
    "MCN.ANO = '2026' AND MCN.MES = '03' AND MCN.COMPROBANTE >= '000100' AND "
    "MCN.COMPROBANTE <= '000200'";
const std::string kBlank = " AND MCN.CCOSTO > ''";  // an empty literal here
const std::string kDay = " AND  MCN.DIA = '07'";

TEST(ThirdPartyStatements, DetailTexts) {
  const std::string byPeriod =
      " ORDER BY MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.CCOSTO,MCN.COD_CONTABLE,MCN.NIT";
  // The payroll columns come first and the period order follows unchanged, so both variants sort
  // alike within one payroll.
  const std::string byPayroll =
      " ORDER BY MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N,MCN.ANO,MCN.MES,"
      "MCN.COMPROBANTE,MCN.CCOSTO,MCN.COD_CONTABLE,MCN.NIT";
  struct Case {
    int nomina, ccob;
    std::string dia, sql;
  } cases[] = {
      {0, 0, "  ", kHead + kPeriod + kBlank + byPeriod},
      {1, 0, "  ", kHead + kPayroll + kPeriod + kBlank + byPayroll},
      {0, 1, "  ", kHead + kPeriod + byPeriod},
      {1, 1, "  ", kHead + kPayroll + kPeriod + byPayroll},
      // Tested against 0: any other value keeps blank cost centres in.
      {0, 2, "  ", kHead + kPeriod + byPeriod},
      // No day filter in this report, whatever GLO:DIAFILTRO holds.
      {0, 1, "07", kHead + kPeriod + byPeriod},
  };
  for (const auto& c : cases)
    EXPECT_EQ(thirdPartyDetailStatement(selection(c.nomina, c.ccob, c.dia), quote), c.sql)
        << c.nomina << c.ccob << c.dia;
}

TEST(ThirdPartyStatements, SummaryTexts) {
  // Unlike the detail order, this one has no CCOSTO. Movements of one voucher, account and third
  // party therefore arrive next to each other even when their cost centres differ, which the
  // netting walk relies on.
  const std::string byPeriod = " ORDER BY MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.NIT";
  const std::string byPayroll =
      " ORDER BY MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N,MCN.ANO,MCN.MES,"
      "MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.NIT";
  // The day condition needs both a flag of "S", in either case, and a day other than blank or 0.
  // Day "7" with flag "s" gives '07'; day "07" with flag "X" gives no condition.
  struct Case {
    int nomina, ccob;
    std::string flag, dia, sql;
  } cases[] = {
      {0, 0, "", "  ", kHead + kPeriod + kBlank + byPeriod},
      {1, 0, "", "  ", kHead + kPayroll + kPeriod + kBlank + byPayroll},
      {0, 1, "", "  ", kHead + kPeriod + byPeriod},
      {1, 1, "", "  ", kHead + kPayroll + kPeriod + byPayroll},
      {0, 0, "S", "07", kHead + kPeriod + kBlank + kDay + byPeriod},
      {1, 1, "s", "7", kHead + kPayroll + kPeriod + kDay + byPayroll},
      {0, 1, "S", "0", kHead + kPeriod + byPeriod},
      {0, 1, "S", "  ", kHead + kPeriod + byPeriod},
      {0, 1, "X", "07", kHead + kPeriod + byPeriod},
  };
  for (const auto& c : cases)
    EXPECT_EQ(thirdPartySummaryStatement(selection(c.nomina, c.ccob, c.dia), quote, c.flag), c.sql)
        << c.nomina << c.ccob << c.flag << c.dia;
}

NetWalk::Row row(std::string voucher, std::string account, std::string nit, double db, double cr,
                 std::string desc = "d") {
  NetWalk::Row r;
  r.voucher = std::move(voucher);
  r.account = std::move(account);
  r.thirdParty = std::move(nit);
  r.description = std::move(desc);
  r.debit = db;
  r.credit = cr;
  return r;
}

// add() hands back a line only when a new combination closes the previous one, so the last line
// must be fetched with finish(). For accounts A, A, B the third add() returns the line of A and
// finish() that of B. Without rows, finish() returns false and the result is empty.
std::vector<NetWalk::Line> walk(const std::vector<NetWalk::Row>& rows) {
  NetWalk w;
  std::vector<NetWalk::Line> out;
  NetWalk::Line line;
  for (const auto& r : rows)
    if (w.add(r, line)) out.push_back(line);
  if (w.finish(line)) out.push_back(line);
  return out;
}

// The walk compares a row only with the combination currently open, so accounts A, B, A give three
// lines rather than two. Correct totals per combination therefore depend on sorted input.
TEST(ThirdPartyNetWalk, NetsAdjacentMovementsOfOneCombination) {
  struct Case {
    const char* name;
    std::vector<NetWalk::Row> rows;
    // The net credit is zero or negative: 30 debit against 100 credit gives {0, -70}. At most one
    // side of a line differs from zero.
    std::vector<std::pair<double, double>> lines;  // (net debit, net credit)
  } cases[] = {
      {"debit wins", {row("1", "2505", "9", 100, 0), row("1", "2505", "9", 0, 30)}, {{70, 0}}},
      {"credit wins", {row("1", "2505", "9", 30, 0), row("1", "2505", "9", 0, 100)}, {{0, -70}}},
      {"cancel", {row("1", "2505", "9", 0.1, 0), row("1", "2505", "9", 0.2, 0.3)}, {{0, 0}}},
      // The parts concatenate alike ("11"+"23" and "112"+"3") but are different combinations.
      {"tuple key", {row("1", "11", "23", 10, 0), row("1", "112", "3", 5, 0)}, {{10, 0}, {5, 0}}},
      {"voucher and account",
       {row("12", "345", "9", 1, 0), row("123", "45", "9", 2, 0)},
       {{1, 0}, {2, 0}}},
      // Trailing blanks do not make a different combination.
      {"clipped", {row("1", "2505 ", "9", 4, 0), row("1", "2505", "9 ", 0, 1)}, {{3, 0}}},
      {"not adjacent",
       {row("1", "A", "9", 1, 0), row("1", "B", "9", 1, 0), row("1", "A", "9", 1, 0)},
       {{1, 0}, {1, 0}, {1, 0}}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    auto lines = walk(c.rows);
    // Fatal, because the loop below uses the same index on both vectors.
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The comparison is exact, with no tolerance. In the "cancel" case 0.1 + 0.2 - 0.3 leaves a
      // tiny remainder in binary doubles, yet the line must show exactly 0 on both sides.
      EXPECT_EQ(lines[i].netDebit(), c.lines[i].first) << c.name << " " << i;
      EXPECT_EQ(lines[i].netCredit(), c.lines[i].second) << c.name << " " << i;
      // Negative zero equals 0, so the checks above would accept it; only the sign bit tells it
      // apart.
      EXPECT_FALSE(std::signbit(lines[i].netCredit()) && lines[i].netCredit() == 0) << c.name;
    }
  }
}

TEST(ThirdPartyNetWalk, LineKeepsTheFirstMovementsDescription) {
  auto lines = walk({row("1", "A", "9", 1, 0, "first"), row("1", "A", "9", 1, 0, "second")});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first.description, "first");
}

}  // namespace
}  // namespace kapor::reports
