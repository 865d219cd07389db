#include <gtest/gtest.h>

#include "runtime/report_frame.hpp"

namespace kapor::runtime {
namespace {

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
  EXPECT_FALSE(isDestination("MetaFiles", "METAFILE"));
}

}  // namespace
}  // namespace kapor::runtime
