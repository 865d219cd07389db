/*
 * Checks the text helpers on ASCII, on Spanish letters in UTF-8 and on broken byte sequences.
 * Counting, cutting and padding share one idea of a character: a whole UTF-8 sequence, or a single
 * stray byte. The random test holds them to it together.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

namespace kapor {
namespace {

using namespace std::string_literals;

TEST(Clip, DropsTrailingBlanksTabsAndNuls) {
  // The s suffix keeps the NULs; a plain literal would end at the first.
  EXPECT_EQ(clip("abc \t\0\0"s), "abc");
  EXPECT_EQ(clip("  a b  "), "  a b");
  EXPECT_EQ(clip(" \t "), "");
  EXPECT_EQ(clipView("x\0y\0"s), "x\0y"s);
  EXPECT_EQ(trim(" \t x y \r\n"), "x y");
  EXPECT_EQ(trim("   "), "");
}

TEST(CaseMapping, AsciiAndSpanishLetters) {
  EXPECT_EQ(upper("año ñandú pingüino éxito ÍNDICE ópera"),
            "AÑO ÑANDÚ PINGÜINO ÉXITO ÍNDICE ÓPERA");
  EXPECT_EQ(lower("AÑO ÑANDÚ PINGÜINO ÉXITO Índice ÓPERA Ábaco"),
            "año ñandú pingüino éxito índice ópera ábaco");
  EXPECT_EQ(upper("archivo"), "ARCHIVO");
  // Bytes that are not whole characters pass through untouched.
  EXPECT_EQ(upper("a\xC3"), "A\xC3");
  // This byte is the second half of á; alone it is no letter and must stay.
  EXPECT_EQ(upper("\xA1z"), "\xA1Z");
  EXPECT_EQ(lower("\xE2\x82\xAC\x81"), "\xE2\x82\xAC\x81");
}

TEST(CaseMapping, IequalsIsAsciiOnly) {
  EXPECT_TRUE(iequals("Archivo", "ARCHIVO"));
  EXPECT_TRUE(iequals("", ""));
  EXPECT_FALSE(iequals("Archivo", "ARCHIVOS"));
  EXPECT_FALSE(iequals("ñ", "Ñ"));
  // These two differ by the same single bit as a letter's two cases, yet are not letters.
  EXPECT_FALSE(iequals("a[", "A{"));
}

TEST(Characters, CountFitAndPadByCharacters) {
  const struct {
    const char* text;
    std::size_t chars;
  } counts[] = {{"", 0},
                {"año", 3},
                {"€uro", 4},
                {"𝄞", 1},
                // broken sequences: each stray byte is one character
                {"\xC3", 1},
                {"\xC3\x28", 2},
                {"a\xE2\x82", 3},
                {"\xED\xA0\x80", 3},
                {"\xF0\x9D\x84", 3},
                {"\xC0\xAF", 2}};
  for (const auto& c : counts) EXPECT_EQ(charCount(c.text), c.chars) << c.text;

  EXPECT_EQ(fitChars("añoñ", 2), "añ");
  EXPECT_EQ(fitChars("€uro", 1), "€");
  EXPECT_EQ(fitChars("ab", 5), "ab");
  EXPECT_EQ(fitChars("ab", 0), "");
  EXPECT_EQ(fitChars("a\xE2\x82", 2), "a\xE2");

  EXPECT_EQ(padRight("año", 5), "año  ");
  EXPECT_EQ(padRight("abcdef", 3), "abc");
  EXPECT_EQ(padLeft("ñ", 3), "  ñ");
  // Text that is too long loses its end here too, not its start.
  EXPECT_EQ(padLeft("abcdef", 3), "abc");
  EXPECT_EQ(padLeft("", 2), "  ");
}

// Random bytes, half of them built from valid characters: a cut is always a prefix that
// holds exactly the characters asked for, and cutting never splits a character.
TEST(Characters, FitCharsNeverSplitsOnRandomInput) {
  std::mt19937 rng(20240305);
  const char* pieces[] = {"a", "ñ", "€", "𝄞", " ", "\xC3", "\x80", "\xE2\x82", "\xFF"};
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    int len = static_cast<int>(rng() % 12);
    for (int k = 0; k < len; ++k) s += pieces[rng() % std::size(pieces)];
    // Counted on the joined text, since neighbouring pieces can form a new character: \xC3
    // followed by \x80 is one, not two.
    std::size_t total = charCount(s);
    // Goes one past the total to cover asking for more than there is.
    for (std::size_t n = 0; n <= total + 1; ++n) {
      std::string cut = fitChars(s, n);
      ASSERT_EQ(s.compare(0, cut.size(), cut), 0);
      ASSERT_EQ(charCount(cut), std::min(n, total));
      // A split character would count as stray bytes on both sides and push the sum above the
      // total.
      ASSERT_EQ(charCount(cut) + charCount(std::string_view(s).substr(cut.size())), total);
      ASSERT_EQ(charCount(padRight(s, n)), n);
      ASSERT_EQ(charCount(padLeft(s, n)), n);
    }
  }
}

}  // namespace
}  // namespace kapor
