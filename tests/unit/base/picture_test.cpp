/*
 * Pins down how numbers, texts, dates, times and page numbers are laid out, and which ISO dates
 * and times are accepted. Most tests walk a table of inputs and expected results; one compares
 * formatNumber over many amounts with a second rounding done here on the digits. Two rules run
 * through the number tests: a value is rounded half away from zero on its shortest decimal digits,
 * not on its binary value, and a number that does not fit its numeric picture fills the whole
 * width with # signs.
 */
#include "base/picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kapor {
namespace {

struct NumberCase {
  double value;
  const char* picture;
  const char* expected;
};

TEST(FormatNumber, PicturesTable) {
  const double inf = std::numeric_limits<double>::infinity();
  // The width counts separators, point and sign. 99,999,999,999.99 takes exactly the 17 places of
  // n17.2, so the same amount with a minus needs 18 and overflows; 123456 under n6 needs 7 for
  // 123,456. Infinity and NaN are shown as overflow too.
  const NumberCase cases[] = {
      // amounts: right-aligned, separators, minus sign
      {1234.5, "n17.2", "         1,234.50"},
      {-1234.5, "n17.2", "        -1,234.50"},
      {0, "n17.2", "             0.00"},
      {1234567.891, "n17.2", "     1,234,567.89"},
      {999.995, "n17.2", "         1,000.00"},
      {123, "n17.2", "           123.00"},
      {-0.004, "n17.2", "             0.00"},
      {-0.0, "n17.2", "             0.00"},
      {99999999999.99, "n17.2", "99,999,999,999.99"},
      {-99999999999.99, "n17.2", "#################"},
      {1e300, "n17.2", "#################"},
      // amounts with more digits than the usual buffer holds take the longer way, alike
      {1e40, "n60.2", "   10,000,000,000,000,000,000,000,000,000,000,000,000,000.00"},
      {-1e50, "n80.2",
       "         -100,000,000,000,000,000,000,000,000,000,000,000,000,000,000,000,000.00"},
      {1e50, "n080.2",
       "00000000000000000000000000100000000000000000000000000000000000000000000000000.00"},
      {inf, "n17.2", "#################"},
      {std::nan(""), "n17.2", "#################"},
      {1234.5, "@n17.2", "         1,234.50"},
      // half away from zero on the decimal form, not on binary v * 100
      {0.125, "n17.2", "             0.13"},
      {2.675, "n17.2", "             2.68"},
      {1.005, "n17.2", "             1.01"},
      {-0.005, "n17.2", "            -0.01"},
      {-1.005, "n17.2", "            -1.01"},
      {1e15 + 0.01, "n25.2", " 1,000,000,000,000,000.00"},
      {123456789012.345, "n25.2", "       123,456,789,012.35"},
      // blank when the rounded value is zero
      {0, "n17.2b", "                 "},
      {-0.004, "n17.2b", "                 "},
      {0.005, "n17.2b", "             0.01"},
      {-1234.5, "n17.2b", "        -1,234.50"},
      {0.4, "n13b", "             "},
      {0.5, "n13b", "            1"},
      {-2.5, "n13b", "           -3"},
      {0, "N13b", "             "},
      {1234567, "n13b", "    1,234,567"},
      // whole numbers
      {1234567.8, "@n15", "      1,234,568"},
      {1234567.8, "n14", "     1,234,568"},
      {12345, "n6", "12,345"},
      {123456, "n6", "######"},
      {-12345, "n6", "######"},
      {7, "n3", "  7"},
      // zero filled: no separators, minus first
      {-1234.5, "n015.2", "-00000001234.50"},
      {1234.5, "n015.2", "000000001234.50"},
      {0, "n015.2", "000000000000.00"},
      {-0.001, "n015.2", "000000000000.00"},
      {-99999999999.99, "n015.2", "-99999999999.99"},
      {-999999999999.99, "n015.2", "###############"},
      {1e12, "n015.2", "###############"},
      {1234.5, "n015", "000000000001235"},
      {-7, "n015", "-00000000000007"},
      {0, "n015b", "               "},
      {3, "@n02", "03"},
      {3, "n02", "03"},
      {123, "@n02", "##"},
      // a number shown through a text picture
      {1234.5, "@S20", "1234.5              "},
      {-0.0, "@s3", "0  "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatNumber(c.value, c.picture), c.expected)
        << c.picture << " of " << formatPlain(c.value);
}

// The decimal form of |v| (its shortest digits) rounded half away from zero to `decimals`
// places, by hand on the digits: what every amount must print, however it is computed.
std::string decimalRounding(double v, int decimals) {
  // The fixed form has no exponent, so it can be long: 309 digits for the largest double, some 326
  // characters for the smallest ones. 400 holds them all.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed);
  std::string s(buf, r.ptr);
  const std::size_t point = s.find('.');
  std::string whole = s.substr(0, point),
              frac = point == std::string::npos ? "" : s.substr(point + 1);
  // The first dropped digit alone decides. 2.675 at two decimals has the fraction 675, so its
  // third digit 5 rounds up to 2.68, though the stored double lies slightly below 2.675.
  const bool up = frac.size() > static_cast<std::size_t>(decimals) &&
                  frac[static_cast<std::size_t>(decimals)] >= '5';
  // Cuts surplus digits or adds zeros, so digits below always ends in exactly the wanted number of
  // decimals.
  frac.resize(static_cast<std::size_t>(decimals), '0');
  std::string digits = whole + frac;
  // Carries leftwards through the nines. 9.995 at two decimals starts as 999, turns into 000 and
  // gets a 1 in front: 1000, which is cut into 10.00.
  for (std::size_t k = digits.size(); up && k-- > 0;) {
    if (digits[k] != '9') {
      ++digits[k];
      break;
    }
    digits[k] = '0';
    if (k == 0) digits.insert(0, "1");
  }
  // Counted from the end and after the carry, which may have made the digits one longer.
  const std::size_t cut = digits.size() - static_cast<std::size_t>(decimals);
  std::string out = digits.substr(0, cut);
  out.erase(0, std::min(out.find_first_not_of('0'), out.size() - 1));
  if (decimals > 0) out += "." + digits.substr(cut);
  // A value that rounds to zero loses its minus: -0.004 at two decimals is 0.00.
  const bool zero = out.find_first_not_of("0.") == std::string::npos;
  return (v < 0 && !zero ? "-" : "") + out;
}

// Amounts near and far from a half at their last decimal, small and large, of every sign: the
// printed digits are always those of the decimal form rounded.
TEST(FormatNumber, AmountsRoundAsTheirDecimalFormReads) {
  // A fixed seed gives the same amounts on each run, so a failure can be repeated.
  std::mt19937_64 random(20260701);
  // Halves as they read, halves as stored, the largest amounts, a denormal.
  std::vector<double> values = {0.125, 2.675, 1.005, 0.045, 1.115, 8.345, 0.5, 1.5, 2.5};
  // The last literal is nearest to the same double as 0.005, so at two decimals it must print
  // 0.01.
  values.insert(values.end(), {4503599627370.495, 99999999999.995, 1e-320, 0.0049999999999999999});
  for (int i = 0; i < 20000; ++i) {
    values.push_back(i * 0.005);               // halves at two decimals, as they read
    values.push_back(i * 0.0005 + 1234567.0);  // halves at three and four
    // The shift leaves 53 bits, which a double holds exactly; dividing by powers of two up to 2^59
    // spreads them from about 9e15 down to below one.
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), -(i % 60)));
    values.push_back(static_cast<double>(random() % 100000000000000) / 100);
  }
  for (int decimals : {0, 2, 3, 4}) {
    // Zero filling leaves out the separators, and 40 places are enough for every value here, so
    // the digits can be compared once the filling is gone.
    const std::string picture = "n040." + std::to_string(decimals);
    for (double v : {1.0, -1.0})
      for (double x : values) {
        const double value = v * x;
        std::string printed = formatNumber(value, picture);
        const bool negative = printed[0] == '-';
        printed.erase(0, negative ? 1 : 0);
        // Removes the filling but keeps one digit before the point, or the last digit when there
        // is no point, so 000.13 becomes 0.13 as decimalRounding writes it.
        printed.erase(0, std::min(printed.find_first_not_of('0'),
                                  printed.find('.') == std::string::npos ? printed.size() - 1
                                                                         : printed.find('.') - 1));
        ASSERT_EQ((negative ? "-" : "") + printed, decimalRounding(value, decimals))
            << formatPlain(value) << " at " << decimals << " decimals";
      }
  }
}

TEST(FormatNumber, MalformedPicturesThrow) {
  // Among these, n1.2 and n3.2 are too narrow for one digit, the point and two decimals, which
  // take four places; s20b and @s2.1 put number options on a text picture.
  const char* bad[] = {"",       "@",       "x17",  "n",    "n0",    "n00",    "n17.",
                       "n17.2c", "n17.2bb", "n1.2", "n3.2", "n17,2", "n99999", " n17",
                       "n17 ",   "s",       "s0",   "s20b", "@s2.1", "@@n5",   "n-5"};
  for (const char* p : bad) {
    EXPECT_THROW(formatNumber(1, p), PictureError) << '"' << p << '"';
    EXPECT_THROW(formatText("1", p), PictureError) << '"' << p << '"';
  }
}

TEST(FormatText, TextPicturesCutAndPadByCharacters) {
  EXPECT_EQ(formatText("Centro de Costo Norte Grande", "@s20"), "Centro de Costo Nort");
  EXPECT_EQ(formatText("Año", "@s20"), "Año                 ");
  // Each Ñ is two bytes in UTF-8, so a cut at three bytes would split the second one.
  EXPECT_EQ(formatText("ÑÑÑÑÑ", "@S3"), "ÑÑÑ");
  EXPECT_EQ(formatText("", "s2"), "  ");
}

TEST(FormatText, NumericPicturesParseTheText) {
  // The whole text, blanks around it aside, must be a number, else it counts as zero: 12abc gives
  // 0, not 12, and so do the words inf and nan. Too large a number overflows the picture, while
  // one too small to store becomes 0.
  const struct {
    const char* text;
    const char* picture;
    const char* expected;
  } cases[] = {
      {"3", "@n02", "03"},
      {"03", "@n02", "03"},
      {"  -1234.5 ", "n015.2", "-00000001234.50"},
      {"+5", "n02", "05"},
      {"2.675", "n6.2", "  2.68"},
      {"1e3", "n6", " 1,000"},
      {".5", "n3", "  1"},
      {"abc", "n6", "     0"},
      {"12abc", "n6", "     0"},
      {"", "n6b", "      "},
      {"inf", "n6", "     0"},
      {"nan", "n6", "     0"},
      {"--5", "n6", "     0"},
      {"1e400", "n6", "######"},
      {"-1e400", "n6", "######"},
      {"1e-400", "n6", "     0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatText(c.text, c.picture), c.expected) << c.picture << " of \"" << c.text << '"';
}

TEST(RoundHalfAway, DecimalHalvesGoAwayFromZero) {
  // 1e15 + 0.01 is already 1e15 before rounding, as doubles there lie 0.125 apart.
  // 1.4999999999999998 is the double just below 1.5 and must stay at 1.
  const struct {
    double v;
    int decimals;
    double expected;
  } cases[] = {
      {0.125, 2, 0.13},       {2.675, 2, 2.68}, {1.005, 2, 1.01},           {-0.005, 2, -0.01},
      {-2.5, 0, -3},          {0.5, 0, 1},      {1.4999999999999998, 0, 1}, {1234.5678, 2, 1234.57},
      {1e15 + 0.01, 2, 1e15}, {5e-324, 2, 0},   {1e300, 2, 1e300},          {-0.0, 2, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(roundHalfAway(c.v, c.decimals), c.expected)
        << formatPlain(c.v) << " to " << c.decimals;
  // Negative decimals round to the left of the point: 1250 to hundreds is a half and goes up to
  // 1300.
  EXPECT_EQ(roundHalfAway(1250, -2), 1300);
  // More places than the value has digits leave it unchanged.
  EXPECT_EQ(roundHalfAway(0.1, 1000), 0.1);
  // NaN is unequal even to itself, so the table's comparison could not check it.
  EXPECT_TRUE(std::isnan(roundHalfAway(std::nan(""), 2)));
}

TEST(FormatPlain, ShortestDecimalWithoutExponent) {
  EXPECT_EQ(formatPlain(1234.5), "1234.5");
  EXPECT_EQ(formatPlain(0.1), "0.1");
  EXPECT_EQ(formatPlain(-0.0), "0");
  EXPECT_EQ(formatPlain(-42), "-42");
  EXPECT_EQ(formatPlain(1e20), "100000000000000000000");
}

TEST(FormatDateTimePage, FixedLayouts) {
  EXPECT_EQ(formatDate({2024, 3, 5}), "05/03/2024");
  EXPECT_EQ(formatDate({2023, 12, 31}), "31/12/2023");
  EXPECT_EQ(formatTime({9, 5, 7}), "09:05:07");
  EXPECT_EQ(formatTime({23, 59, 59}), "23:59:59");
  EXPECT_EQ(formatPage(7), "Pagina    7");
  EXPECT_EQ(formatPage(1234), "Pagina 1234");
  // The number has four places; a fifth digit turns them into # signs and leaves the word.
  EXPECT_EQ(formatPage(12345), "Pagina ####");
}

// Dates and times typed on the command line: the whole text, digits only, a day of its month.
TEST(ParseIsoDateTime, WholeTextAndRealDaysOnly) {
  // One-digit months and days are accepted. 2100 is no leap year, being divisible by 100 but not
  // by 400, so its 29 February is refused.
  struct {
    const char* text;
    bool ok;
  } dates[] = {{"2026-03-22", true},  {"2024-02-29", true},   {"2026-3-5", true},
               {"2025-02-29", false}, {"2100-02-29", false},  {"2026-13-01", false},
               {"2026-00-10", false}, {"2026-04-31", false},  {"2026-03-22x", false},
               {"2026-03", false},    {"2026-03-22-1", false}, {"-2026-03-22", false},
               {"2026-+3-22", false}, {"", false},            {"2026-03-22 09:00:00", false}};
  for (const auto& d : dates) EXPECT_EQ(parseIsoDate(d.text).has_value(), d.ok) << d.text;
  const auto d = parseIsoDate("2024-02-29");
  ASSERT_TRUE(d);
  // The table shows only acceptance; printing the result also shows that day, month and year
  // landed in their own fields.
  EXPECT_EQ(formatDate(*d), "29/02/2024");

  struct {
    const char* text;
    bool ok;
  } times[] = {{"09:30:00", true}, {"23:59:59", true}, {"0:0:0", true},  {"24:00:00", false},
               {"12:60:00", false}, {"12:00:60", false}, {"12:00", false}, {"12:00:00pm", false}};
  for (const auto& t : times) EXPECT_EQ(parseIsoTime(t.text).has_value(), t.ok) << t.text;
  const auto t = parseIsoTime("9:05:07");
  ASSERT_TRUE(t);
  EXPECT_EQ(formatTime(*t), "09:05:07");
}

}  // namespace
}  // namespace kapor
