// The detail area a report gets from its geometry line and header: one rule for making the
// frame's header fit, checked against the areas the built reports print on.
#include <gtest/gtest.h>

#include "reports/common/report.hpp"

namespace kapor::reports {
namespace {

TEST(ReportDefinition, DetailAreaFromTheGeometryLineAndTheHeader) {
  const Header full{.titles = {"Detallado"}};
  const Header twoLines{.titles = {"Tercero Sumario"}, .period = Period::None};
  struct Case {
    const char* what;
    const char* at;  // the AT(...) of #REPORT
    Header header;
    runtime::Rect area;
  } cases[] = {
      {"room to spare", "354,1573,7781,8667", full, {354, 1573, 7781, 8667}},
      {"just fits", "354,1563,7781,8688", full, {354, 1563, 7781, 8688}},
      {"fewer lines fit higher",
       "10,1417,10125,9083",
       Header{.period = Period::Numbers},
       {10, 1417, 10125, 9083}},
      // Too high: the top comes down to where the full header ends, the bottom stays.
      {"too high", "354,1219,7781,9031", full, {354, 1573, 7781, 8677}},
      {"two lines, still too high", "354,1240,7781,9250", twoLines, {354, 1573, 7781, 8917}},
      {"compact header",
       "344,1229,7781,9021",
       Header{.period = Period::BesideHeadings},
       {344, 1229, 7781, 9021}},
  };
  for (const auto& c : cases) {
    const std::string line =
        std::string("#REPORT,AT(") + c.at + "),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)";
    const runtime::Rect a = detailArea(line, c.header);
    EXPECT_EQ((std::array{a.x, a.y, a.width, a.height}),
              (std::array{c.area.x, c.area.y, c.area.width, c.area.height}))
        << c.what;
  }
  for (const char* bad : {"", "#DETAIL,AT(,,,146)", "#REPORT,AT(354,1573,7781)",
                          "#REPORT,AT(354,,7781,8667)", "#REPORT,AT(354,1573,7781,86x7)"})
    EXPECT_THROW(detailArea(bad, full), runtime::LayoutError) << bad;
}

}  // namespace
}  // namespace kapor::reports
