// The columns a condition fixes let a read of groups leave them out of its GROUP BY: a column
// taken as fixed that is not would merge groups, so anything but plain ANDed equalities fixes
// nothing.
#include <gtest/gtest.h>

#include "reports/common/sql_report.hpp"

namespace kapor::reports {
namespace {

TEST(FixedColumns, OnlyEqualitiesJoinedByAndFixTheirColumns) {
  using V = std::vector<std::string>;
  const struct {
    const char* condition;
    V fixed;
  } cases[] = {
      {"MCN.ANO = '2026' AND MCN.MES = '06' AND MCN.COMPROBANTE >= '000000' AND "
       "MCN.COMPROBANTE <= '999999' AND MCN.CCOSTO > ' '",
       {"ANO", "MES"}},
      {" MCN.TIPO_NOM = '01' and ano='2026'  AND  MCN.DIA = '05'", {"TIPO_NOM", "ano", "DIA"}},
      // Literals are read whole: what they hold joins or splits nothing.
      {"MCN.ANO = '2026' AND MCN.NIT = 'A OR B' AND MCN.MES = 'x AND MCN.CCOSTO = ''1'''",
       {"ANO", "NIT"}},
      {"MCN.ANO = '2026' AND MCN.DESCRIPCION = 'a (b) -- c'", {"ANO", "DESCRIPCION"}},
      {"MCN.ANOTADO = '1' AND MCN.ORDEN = '2' ANDX", {"ANOTADO"}},
      // An OR anywhere, grouping, or a comment: nothing is fixed.
      {"MCN.ANO = '2026' AND MCN.MES = '06' OR MCN.MES = '07'", {}},
      {"MCN.ANO = '2026' AND (MCN.MES = '06' OR MCN.MES = '07')", {}},
      {"MCN.ANO = '2026' AND MCN.MES = '06' -- it's\n OR 1 = 1", {}},
      {"MCN.ANO = '2026' /* x */ AND MCN.MES = '06'", {}},
      {"MCN.ANO = '2026' AND MCN.MES = '06", {}},
      // Terms that hold more than one value fix nothing of their own.
      {"NOT MCN.ANO = '2026' AND MCN.MES >= '06' AND MCN.CCOSTO = MCN.NIT AND "
       "MCN.VALOR = 5 AND MCN.TIPO LIKE 'DB' AND MCN.X.Y = 'a'",
       {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(fixedColumns(c.condition), c.fixed) << c.condition;
}

}  // namespace
}  // namespace kapor::reports
