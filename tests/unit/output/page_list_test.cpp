#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "output/page.hpp"

namespace kapor::runtime {
namespace {

// Every field of a page, for comparing pages.
std::string describe(const Page& p) {
  std::string s;
  for (const auto& t : p.texts)
    s += "T" + std::to_string(t.x) + "," + std::to_string(t.y) + "," + std::to_string(t.width) +
         "," + std::to_string(t.height) + "," + std::to_string(static_cast<int>(t.align)) + "," +
         t.text + "|" + t.font.family + "," + std::to_string(t.font.size) + "," +
         std::to_string(t.font.bold) + std::to_string(t.font.italic) +
         std::to_string(t.font.underline) + "," + std::to_string(t.font.color) + ";";
  for (const auto& l : p.lines)
    s += "L" + std::to_string(l.x1) + "," + std::to_string(l.y1) + "," + std::to_string(l.x2) +
         "," + std::to_string(l.y2) + "," + std::to_string(l.thickness) + ";";
  for (const auto& i : p.images)
    s += "I" + std::to_string(i.x) + "," + std::to_string(i.y) + "," + std::to_string(i.width) +
         "," + std::to_string(i.height) + "," + i.path + ";";
  return s;
}

Page sample(int n) {
  Page p;
  for (int k = 0; k <= n % 5; ++k) {
    TextRun t;
    t.x = n * 10 + k;
    t.y = -k;
    t.width = 1000 + n;
    t.height = 146;
    t.text = k == 0 ? "Página " + std::to_string(n) : std::string(static_cast<std::size_t>(k * 20), 'x');
    t.align = static_cast<Align>(k % 3);
    t.font.family = k % 2 ? "Arial" : "Draft 12cpi";
    t.font.size = 8 + k * 0.5;
    t.font.bold = k & 1;
    t.font.italic = k & 2;
    t.font.underline = n & 1;
    t.font.color = static_cast<unsigned>(0x010203 * k);
    p.texts.push_back(t);
  }
  if (n % 3) p.lines.push_back({n, 2, 3, 4, 10 + n % 7});
  if (n % 4 == 0) p.images.push_back({1, 2, 900, 560, n % 8 ? "" : "/logos/logo-ñ.png"});
  return p;
}

TEST(PageList, PagesThatLeaveMemoryComeBackAsTheyWere) {
  const int n = static_cast<int>(PageList::kResident) * 3 + 5;
  PageList pages;
  for (int i = 0; i < n; ++i) pages.emplace_back() = sample(i);
  ASSERT_EQ(pages.size(), static_cast<std::size_t>(n));
  const PageList copy = pages;
  pages.push_back(sample(n));  // the copy keeps its own count and pages
  int i = 0;
  for (const Page& p : copy) {
    ASSERT_EQ(describe(p), describe(sample(i))) << "page " << i;
    ++i;
  }
  EXPECT_EQ(i, n);
  for (int k : {0, n / 2, n - 1, n}) {
    pages.visit(static_cast<std::size_t>(k),
                [&](const Page& p) { EXPECT_EQ(describe(p), describe(sample(k))) << k; });
  }
  EXPECT_EQ(describe(pages.back()), describe(sample(n)));

  // Only the newest pages may be changed in place.
  pages.edit(static_cast<std::size_t>(n)).texts.clear();
  EXPECT_TRUE(pages[static_cast<std::size_t>(n)].texts.empty());
  EXPECT_THROW(pages.edit(0), std::logic_error);
  EXPECT_THROW(pages[static_cast<std::size_t>(n) + 1], std::out_of_range);
  EXPECT_THROW(PageList().back(), std::logic_error);
}

// Spooled pages wait in memory until they make a chunk worth a write: pages of every size
// come back alike, from the file and from what has not reached it yet.
TEST(PageList, LargePagesComeBackFromTheFileAndFromTheBuffer) {
  const int n = static_cast<int>(PageList::kResident) * 2 + 3;
  auto big = [](int i) {
    Page p = sample(i);
    // From a few hundred bytes to 60 KB: some chunks fill with one page, some with many.
    p.texts.front().text += std::string(static_cast<std::size_t>((i * 7919) % 61440), 'a' + i % 26);
    return p;
  };
  PageList pages;
  for (int i = 0; i < n; ++i) pages.push_back(big(i));
  for (int i = n - 1; i >= 0; --i)
    pages.visit(static_cast<std::size_t>(i),
                [&](const Page& p) { ASSERT_EQ(describe(p), describe(big(i))) << "page " << i; });
}

TEST(PageList, ASpoolThatCannotBeMadeIsAnErrorNamingTheFolder) {
  const char* old = std::getenv("TMPDIR");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("TMPDIR", "/nonexistent/kapor-spool", 1);
  PageList pages;
  for (std::size_t i = 0; i < PageList::kResident; ++i) pages.emplace_back();
  try {
    pages.emplace_back();
    ADD_FAILURE() << "no spool was needed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/kapor-spool"), std::string::npos)
        << e.what();
  }
  saved ? setenv("TMPDIR", saved->c_str(), 1) : unsetenv("TMPDIR");
  EXPECT_EQ(pages.size(), PageList::kResident);  // nothing lost
}

// Pages read only as they finish need no spool: those that leave memory are gone, and asking
// for one says so instead of giving a blank page.
TEST(PageList, ForgottenPagesNeedNoSpoolAndCannotBeReadBack) {
  const char* old = std::getenv("TMPDIR");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("TMPDIR", "/nonexistent/kapor-spool", 1);  // a spool would fail to be made
  const int n = static_cast<int>(PageList::kResident) * 2 + 3;
  PageList pages;
  pages.forgetOlder();
  EXPECT_NO_THROW(for (int i = 0; i < n; ++i) pages.emplace_back() = sample(i));
  saved ? setenv("TMPDIR", saved->c_str(), 1) : unsetenv("TMPDIR");
  ASSERT_EQ(pages.size(), static_cast<std::size_t>(n));
  EXPECT_THROW(pages[0], OutputError);
  EXPECT_THROW(pages.visit(n - 1 - static_cast<int>(PageList::kResident), [](const Page&) {}),
               OutputError);
  for (int i = n - static_cast<int>(PageList::kResident); i < n; ++i)
    EXPECT_EQ(describe(pages[static_cast<std::size_t>(i)]), describe(sample(i))) << i;
  EXPECT_EQ(describe(pages.back()), describe(sample(n - 1)));
}

}  // namespace
}  // namespace kapor::runtime
