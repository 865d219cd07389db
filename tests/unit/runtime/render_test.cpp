#include "runtime/render.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/engine.hpp"
#include "runtime/render_internal.hpp"

namespace kapor::runtime {
namespace {

namespace fs = std::filesystem;

TextRun run(int x, int y, std::string text, Align align = Align::Left, int width = 0) {
  TextRun t;
  t.x = x;
  t.y = y;
  t.width = width;
  t.text = std::move(text);
  t.align = align;
  return t;
}

Document oneDoc(std::vector<Page> pages) {
  Document d;
  d.pages = std::move(pages);
  return d;
}

TEST(TextRenderer, PlacesRunsOnTwelveColumnsPerInch) {
  struct Case {
    const char* name;
    std::vector<TextRun> runs;
    std::string expected;
  };
  const Case cases[] = {
      {"left at rounded column", {run(1000, 0, "ab"), run(0, 0, "x")}, "x           ab\n"},
      {"right within width", {run(0, 0, "12.50", Align::Right, 1000)}, "       12.50\n"},
      {"centre within width", {run(0, 0, "abcd", Align::Center, 1000)}, "    abcd\n"},
      {"padded field keeps its place", {run(0, 0, "x"), run(84, 0, "   7.00")}, "x   7.00\n"},
      {"overlap shifts after one blank",
       {run(0, 0, "Total General"), run(500, 0, "99")},
       "Total General 99\n"},
      {"right run over a left one",
       {run(0, 0, "abcdef"), run(0, 0, "1", Align::Right, 250)},
       "abcdef 1\n"},
      {"one line per y, sorted",
       {run(0, 300, "third"), run(0, 100, "first"), run(0, 200, "2")},
       "first\n2\nthird\n"},
      {"characters, not bytes", {run(0, 0, "Año"), run(250, 0, "x")}, "Añox\n"},
      {"no trailing blanks", {run(0, 0, "a   "), run(1000, 0, "   ")}, "a\n"},
  };
  for (const Case& c : cases) {
    Page p;
    p.texts = c.runs;
    EXPECT_EQ(renderText(oneDoc({p})), c.expected) << c.name;
  }
}

TEST(TextRenderer, SeparatesPagesWithAFormFeedLine) {
  Page a, b;
  a.texts = {run(0, 0, "uno")};
  b.texts = {run(0, 0, "dos")};
  EXPECT_EQ(renderText(oneDoc({a, b, Page{}})), "uno\n\f\ndos\n\f\n");
}

std::string shell(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  return out;
}

class Renderers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kapor_render_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A two-page report: header with logo and rule, lines in the mono face, total in Arial.
  static Document report() {
    Layout l;
    l.detailArea = {354, 1573, 7781, 300};
    Control logo;
    logo.kind = Control::Kind::Image;
    logo.x = 354;
    logo.y = 250;
    logo.width = logo.height = 600;
    Control title;
    title.x = 1200;
    title.y = 300;
    title.text = "Centro de Costo Sumario";
    Control rule;
    rule.kind = Control::Kind::Line;
    rule.x = 354;
    rule.y = 1400;
    rule.width = 7781;
    Control page;
    page.kind = Control::Kind::PageNumber;
    page.x = 6500;
    page.y = 300;
    page.text = "Pagina ";
    l.pageHeader = Band{1500, false, {logo, title, rule, page}};
    Control line;
    line.kind = Control::Kind::Value;
    line.x = 1000;
    static int n = 0;
    n = 0;
    line.value = [] { return "0123456789 linea " + std::to_string(++n); };
    l.detail = Band{146, false, {line}};
    Control total;
    total.x = 1000;
    total.y = 50;
    total.text = "Total General";
    total.font = FontSpec{"Arial", 10, true};
    l.pageFooter = Band{300, false, {total}};
    ReportEngine engine(l);
    for (int i = 0; i < 3; ++i) engine.printDetail();
    return engine.takeDocument();
  }

  fs::path dir_;
};

TEST_F(Renderers, PdfHasEveryPageTextAndTwelveCharactersPerInch) {
  Document doc = report();
  ASSERT_EQ(doc.pages.size(), 2u);
  doc.title = "Informe del Movimiento Contable";
  const fs::path pdf = dir_ / "report.pdf";
  renderPdf(doc, pdf.string());

  std::string info = shell("pdfinfo '" + pdf.string() + "'");
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +2\n"))) << info;
  EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;
  EXPECT_NE(info.find("Informe del Movimiento Contable"), std::string::npos) << info;

  std::string text = shell("pdftotext -layout '" + pdf.string() + "' -");
  for (const char* expected : {"Centro de Costo Sumario", "Pagina 1", "Pagina 2", "linea 1",
                               "linea 2", "linea 3", "Total General"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  }
  EXPECT_EQ(text.find("linea 3"), text.rfind("linea 3")) << "a line printed twice";

  // Ten mono characters span 10/12 inch = 60 points, starting at x = 1 inch = 72 points.
  std::string boxes = shell("pdftotext -bbox -f 1 -l 1 '" + pdf.string() + "' -");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      boxes, m,
      std::regex(R"re(xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)"[^>]*>0123456789<)re")))
      << boxes;
  EXPECT_NEAR(std::stod(m[1]), 72.0, 0.5);
  EXPECT_NEAR(std::stod(m[2]) - std::stod(m[1]), 60.0, 0.5);

  // The built-in logo once per page; a missing file falls back to it.
  doc.pages.edit(0).images[0].path = (dir_ / "missing.jpg").string();
  renderPdf(doc, pdf.string());
  std::string images = shell("pdfimages -list '" + pdf.string() +
                             "' | awk '$3 == \"image\" && $4 == 320 && $5 == 320' | wc -l");
  EXPECT_EQ(std::stoi(images), 2);
}

// The built-in logo comes with its rows packed at build time: they must be the rows of
// assets/logo.png as a logo file is read, and every path that shows the logo gets them.
TEST(Pictures, TheBuiltInLogoIsPackedAsItsFileReads) {
  const fs::path dir = fs::temp_directory_path() / ("kapor_logo_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "notes.png") << "not a picture";
  const detail::Pixels file =
      detail::imagePixels(std::string(KAPOR_SOURCE_DIR) + "/assets/logo.png");
  ASSERT_GT(file.width, 0);
  ASSERT_FALSE(file.alpha.empty()) << "the logo has transparent corners";
  EXPECT_TRUE(file.packedRgb.empty());
  for (const std::string& path :
       {std::string(), (dir / "missing.png").string(), (dir / "notes.png").string()}) {
    SCOPED_TRACE(path);
    detail::Pixels logo = detail::imagePixels(path);
    ASSERT_FALSE(logo.packedRgb.empty());
    ASSERT_FALSE(logo.packedAlpha.empty());
    EXPECT_TRUE(logo.rgb.empty());
    detail::unpack(logo);
    EXPECT_EQ(logo.width, file.width);
    EXPECT_EQ(logo.height, file.height);
    EXPECT_TRUE(logo.rgb == file.rgb);
    EXPECT_TRUE(logo.alpha == file.alpha);
  }
  fs::remove_all(dir);
}

struct WordBox {
  double left, top, right;  // points
};

// Words of a PDF as pdftotext finds them, by text.
std::map<std::string, std::vector<WordBox>> wordBoxes(const fs::path& pdf) {
  std::string boxes = shell("pdftotext -bbox '" + pdf.string() + "' -");
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)<)re");
  std::map<std::string, std::vector<WordBox>> words;
  for (std::sregex_iterator it(boxes.begin(), boxes.end(), word), end; it != end; ++it) {
    words[(*it)[4]].push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])});
  }
  return words;
}

TEST_F(Renderers, PdfKeepsEveryRunOfABusyPageInPlace) {
  // Rows of runs that alternate faces, colours, underlines and characters the mono face does
  // not hold, the way a long report's pages do.
  struct Expected {
    std::string text;
    double left, right;  // points
    int row;
  };
  std::vector<Expected> expected;
  Page page;
  const double pt = 72.0 / 1000;
  for (int row = 0; row < 60; ++row) {
    const int y = 300 + row * 160;
    const std::string n = std::to_string(1000 + row);
    auto add = [&](int x, std::string text, Align align, int width, FontSpec font) {
      TextRun t = run(x, y, text, align, width);
      t.font = font;
      page.texts.push_back(t);
    };
    FontSpec draft, bold, underlined, red, arial{"Arial", 9, true};
    bold.bold = true;
    underlined.underline = true;
    red.color = 0xCC0000;
    add(354, "R" + n, Align::Left, 0, draft);
    expected.push_back({"R" + n, 354 * pt, 354 * pt + 5 * 6.0, row});
    add(1000, n + ",9" + std::to_string(row % 10), Align::Right, 1500, draft);
    expected.push_back({n + ",9" + std::to_string(row % 10), 2500 * pt - 7 * 6.0, 2500 * pt, row});
    add(2700, "Sueldo", Align::Left, 0, arial);
    add(3700, "Año" + n, Align::Center, 1000, bold);
    expected.push_back({"Año" + n, 4200 * pt - 3.5 * 6.0, 4200 * pt + 3.5 * 6.0, row});
    add(5000, "U" + n, Align::Left, 0, underlined);
    expected.push_back({"U" + n, 5000 * pt, 5000 * pt + 5 * 6.0, row});
    add(5700, "Z" + n + "Ω", Align::Left, 0, draft);
    expected.push_back({"Z" + n + "Ω", 5700 * pt, 5700 * pt + 6 * 6.0, row});
    add(6500, "C" + n, Align::Left, 0, red);
    expected.push_back({"C" + n, 6500 * pt, 6500 * pt + 5 * 6.0, row});
  }
  const Document doc = oneDoc({page});
  const fs::path pdf = dir_ / "busy.pdf";
  renderPdf(doc, pdf.string());

  // Every run once, at its place; the mono runs of a row share one baseline whichever way
  // they were drawn (the underlined one and the one with a Greek letter go through pango).
  auto words = wordBoxes(pdf);
  EXPECT_EQ(words["Sueldo"].size(), 60u);
  for (const Expected& e : expected) {
    const auto& found = words[e.text];
    ASSERT_EQ(found.size(), 1u) << e.text;
    EXPECT_NEAR(found[0].left, e.left, 0.5) << e.text;
    EXPECT_NEAR(found[0].right, e.right, 0.5) << e.text;
    const auto& pango = words["U" + std::to_string(1000 + e.row)];
    ASSERT_EQ(pango.size(), 1u);
    EXPECT_NEAR(found[0].top, pango[0].top, 0.01) << e.text;
  }

  // The preview draws the same glyphs: the first code's box has ink, the margin has none.
  const fs::path png = dir_ / "busy.png";
  renderPng(doc, 0, png.string(), 100);
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> img(
      cairo_image_surface_create_from_png(png.string().c_str()), cairo_surface_destroy);
  ASSERT_EQ(cairo_surface_status(img.get()), CAIRO_STATUS_SUCCESS);
  // Pixels in a box whose blue (and, when red is asked for, green) is dark.
  auto inkIn = [&](int x0, int y0, int x1, int y1, bool red) {
    const unsigned char* data = cairo_image_surface_get_data(img.get());
    const int stride = cairo_image_surface_get_stride(img.get());
    int ink = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
        bool dark = (p & 0xFF) < 0x80;
        ink += red ? dark && ((p >> 16) & 0xFF) > 0xA0 : dark;
      }
    }
    return ink;
  };
  // At 100 dots per inch: "R1000" at 0.354 inch and "C1000" at 0.65 inch, 0.3 inch down.
  EXPECT_GT(inkIn(36, 30, 76, 46, false), 20);
  EXPECT_EQ(inkIn(36, 30, 76, 46, true), 0);
  EXPECT_GT(inkIn(650, 30, 692, 46, true), 20);
  EXPECT_EQ(inkIn(0, 0, 30, 1100, false), 0);
}

// A text longer than its box stops at the box's edge in the PDF, in the mono face at the
// same character as on the text pages, in any other face where the face's own widths put it.
TEST_F(Renderers, TextsStayInsideTheirBoxesAndThePdfAgreesWithTheTextPages) {
  Page page;
  auto add = [&](int x, int y, std::string text, int width, FontSpec font, Align a = Align::Left) {
    TextRun t = run(x, y, std::move(text), a, width);
    t.font = std::move(font);
    page.texts.push_back(t);
  };
  const FontSpec draft, arial{"Arial", 10};
  add(354, 300, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 1166, draft);  // 14 columns
  add(1600, 300, "Descripcion", 2000, draft);
  add(1354, 600, "Empresa de Servicios Temporales del Caribe Colombiano S.A.S.", 2500, arial);
  add(3900, 600, "Pagina 1", 1000, arial, Align::Right);
  add(354, 900, "Right aligned amount 88,888,888,888.88", 1416, draft, Align::Right);
  const Document doc = oneDoc({page});
  const fs::path pdf = dir_ / "boxes.pdf";
  renderPdf(doc, pdf.string());

  const double pt = 72.0 / 1000;
  auto words = wordBoxes(pdf);
  ASSERT_EQ(words.count("ABCDEFGHIJKLMN"), 1u);
  EXPECT_EQ(words.count("ABCDEFGHIJKLMNO"), 0u);
  EXPECT_LE(words["ABCDEFGHIJKLMN"][0].right, (354 + 1166) * pt + 0.5);
  EXPECT_EQ(words.count("Pagina"), 1u);
  for (const auto& [text, found] : words)
    for (const WordBox& w : found) {
      if (w.top < 550 * pt && w.top > 300 * pt) {  // the company's line
        EXPECT_LE(w.right, (1354 + 2500) * pt + 0.5) << text;
      }
    }
  EXPECT_EQ(words.count("Caribe"), 0u);  // beyond the company's box

  // The text pages cut the mono texts where the PDF does.
  const std::string lines = renderText(doc);
  EXPECT_NE(lines.find("    ABCDEFGHIJKLMN Descripcion\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\n    Right aligned amo\n"), std::string::npos) << lines;

  // Each text's drawn box lies within the box it was given.
  const auto boxes = textBoxes(doc, 0);
  ASSERT_EQ(boxes.size(), page.texts.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const TextRun& t = page.texts[i];
    EXPECT_GE(boxes[i].x, t.x - 1) << boxes[i].text;
    EXPECT_LE(boxes[i].x + boxes[i].width, t.x + t.width + 1) << boxes[i].text;
    EXPECT_GT(boxes[i].width, 0) << boxes[i].text;
  }
  EXPECT_EQ(boxes[0].text, "ABCDEFGHIJKLMN");
}

std::string fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file depends on the pages only: not on the run, the time or which thread drew which
// page. Every face is embedded as a subset with its text layer, and a character the face
// lacks comes from the face fontconfig names for it, as on the page images.
TEST_F(Renderers, PdfIsTheSameFileEveryTimeAndPassesTheChecks) {
  Document doc = report();
  doc.title = "Informe del Movimiento Contable Año";
  for (int i = 0; i < 40; ++i) {
    Page& p = doc.pages.emplace_back();
    TextRun t = run(354, 300, "Página " + std::to_string(i) + " AVAT Wa fi");
    t.font = FontSpec{"Arial", 9, i % 2 == 0, i % 3 == 0, i % 5 == 0, 0x0000CC};
    p.texts.push_back(t);
    TextRun snow = run(354, 600, "Nieve \xE2\x98\x83 " + std::to_string(i));
    snow.font = FontSpec{"Arial", 10};
    p.texts.push_back(snow);
    p.texts.push_back(run(354, 900, "0123456789 " + std::to_string(i * 7919)));
    p.lines.push_back({354, 1000, 8000, 1000, 10 + i});
  }
  const fs::path one = dir_ / "one.pdf", many = dir_ / "many.pdf", again = dir_ / "again.pdf";
  // The first file is made with nothing kept from earlier runs, the others with the subsets
  // and faces it kept.
  const fs::path cache = dir_ / "cache";
  const char* saved = std::getenv("XDG_CACHE_HOME");
  const std::optional<std::string> oldCache = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  renderPdf(doc, one.string(), {1});
  bool keptAll = true;
  for (const char* kind : {"subsets", "packed", "faces", "layouts"})
    keptAll = keptAll && fs::exists(cache / "kapor" / kind) && !fs::is_empty(cache / "kapor" / kind);
  renderPdf(doc, many.string(), {8});
  renderPdf(doc, again.string());
  if (oldCache)
    ::setenv("XDG_CACHE_HOME", oldCache->c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
  EXPECT_TRUE(keptAll);
  const std::string bytes = fileBytes(one);
  EXPECT_EQ(bytes, fileBytes(many));
  EXPECT_EQ(bytes, fileBytes(again));

  EXPECT_EQ(shell("qpdf --check '" + one.string() + "' >/dev/null 2>&1; echo $?"), "0\n");
  const std::string fonts = shell("pdffonts '" + one.string() + "'");
  std::istringstream lines(fonts);
  std::string line;
  std::set<std::string> families;
  int listed = 0;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_search(
            line, m,
            std::regex(R"(^[A-Z]{6}\+(\S+)\s.*\s(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+0$)")))
      continue;
    ++listed;
    families.insert(m[1]);
    EXPECT_EQ(m[2], "yes") << line;  // embedded
    EXPECT_EQ(m[3], "yes") << line;  // a subset
    EXPECT_EQ(m[4], "yes") << line;  // with its text layer
  }
  EXPECT_EQ(listed, std::count(fonts.begin(), fonts.end(), '\n') - 2) << fonts;
  for (const char* f : {"DejaVuSansMono", "LiberationSans", "LiberationSans-Bold",
                        "LiberationSans-BoldItalic", "DejaVuSans"})
    EXPECT_TRUE(families.count(f)) << f << " not in\n" << fonts;

  const std::string text = shell("pdftotext '" + one.string() + "' -");
  for (const char* expected : {"Página 39 AVAT Wa fi", "Nieve \xE2\x98\x83 39", "0123456789 308841",
                               "Centro de Costo Sumario"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  EXPECT_NE(shell("pdfinfo '" + one.string() + "'").find("Informe del Movimiento Contable Año"),
            std::string::npos);
}

// Both files of a run are written at once; each is whole or missing, and a failure names its
// file.
TEST_F(Renderers, PdfAndTextPagesAreWrittenTogether) {
  const Document doc = report();
  const fs::path pdf = dir_ / "r.pdf", txt = dir_ / "r.txt";
  renderFiles(doc, pdf.string(), txt.string());
  EXPECT_EQ(fileBytes(txt), renderText(doc));
  renderPdf(doc, (dir_ / "alone.pdf").string());
  EXPECT_EQ(fileBytes(pdf), fileBytes(dir_ / "alone.pdf"));

  const fs::path missing = dir_ / "no" / "r.pdf";
  fs::remove(txt);
  try {
    renderFiles(doc, missing.string(), txt.string());
    FAIL() << "a PDF in a missing folder was written";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
  EXPECT_EQ(fileBytes(txt), renderText(doc));
  try {
    renderFiles(doc, pdf.string(), (dir_ / "no" / "r.txt").string());
    FAIL() << "text pages in a missing folder were written";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("r.txt"), std::string::npos) << e.what();
  }
  renderFiles(doc, {}, txt.string());
  renderFiles(doc, pdf.string(), {});
  EXPECT_EQ(fileBytes(pdf), fileBytes(dir_ / "alone.pdf"));
}

TEST_F(Renderers, LandscapePdfSwapsThePageSize) {
  Document doc;
  doc.paperWidth = 11000;
  doc.paperHeight = 8500;
  doc.landscape = true;
  doc.pages.emplace_back().texts = {run(500, 500, "Apaisado")};
  const fs::path pdf = dir_ / "wide.pdf";
  renderPdf(doc, pdf.string());
  std::string info = shell("pdfinfo '" + pdf.string() + "'");
  EXPECT_NE(info.find("792 x 612 pts"), std::string::npos) << info;
}

TEST_F(Renderers, PngShowsThePageAtTheResolution) {
  Document doc = report();
  doc.pages.edit(0).lines[0].thickness = 50;
  const fs::path png = dir_ / "page.png";
  renderPng(doc, 0, png.string(), 60);
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> img(
      cairo_image_surface_create_from_png(png.string().c_str()), cairo_surface_destroy);
  ASSERT_EQ(cairo_surface_status(img.get()), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(img.get()), 510);
  EXPECT_EQ(cairo_image_surface_get_height(img.get()), 660);
  auto pixel = [&](int x, int y) {
    cairo_surface_flush(img.get());
    const unsigned char* row =
        cairo_image_surface_get_data(img.get()) + y * cairo_image_surface_get_stride(img.get());
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  };
  // The header rule at y = 1.4 inch is dark; the paper below the footer is white.
  EXPECT_LT(pixel(250, 84) & 0xFF, 0x80u);
  EXPECT_EQ(pixel(250, 640), 0xFFFFFFu);
  EXPECT_THROW(renderPng(doc, 2, png.string()), std::out_of_range);
}

TEST_F(Renderers, FailedWritesNameTheFileAndLeaveNothingBehind) {
  Document doc = report();
  const fs::path missingDir = dir_ / "no" / "such" / "report.pdf";
  try {
    renderPdf(doc, missingDir.string());
    FAIL() << "writing into a missing folder succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missingDir.string()), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos);
  }
  // The final name is taken by a folder: the finished file cannot replace it, and the
  // temporary file is removed.
  const fs::path busy = dir_ / "busy.png";
  fs::create_directories(busy / "inside");
  EXPECT_THROW(renderPng(doc, 0, busy.string()), std::runtime_error);
  EXPECT_THROW(renderPdf(doc, busy.string()), std::runtime_error);
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"busy.png"});
}

// Writing pages is a phase of its own: each page is told as it is written, and stopping it
// leaves no file (what stood at the path stays as it was).
TEST_F(Renderers, WritingTellsEachPageAndAStopLeavesThePreviousFile) {
  Document doc = report();
  ASSERT_EQ(doc.pages.size(), 2u);
  for (const bool pdf : {true, false}) {
    SCOPED_TRACE(pdf ? "pdf" : "text");
    const fs::path path = dir_ / (pdf ? "r.pdf" : "r.txt");
    std::ofstream(path) << "anterior";
    std::vector<std::pair<std::size_t, std::size_t>> told;
    auto stopAfterOne = [&](std::size_t done, std::size_t total) {
      told.emplace_back(done, total);
      return done < 1;
    };
    if (pdf) {
      EXPECT_FALSE(renderPdf(doc, path.string(), {0, stopAfterOne}));
    } else {
      std::ostringstream out;
      EXPECT_FALSE(renderText(doc, out, stopAfterOne));
    }
    EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}}));
    std::ifstream in(path);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "anterior");
    told.clear();
    auto all = [&](std::size_t done, std::size_t total) {
      told.emplace_back(done, total);
      return true;
    };
    if (pdf) {
      EXPECT_TRUE(renderPdf(doc, path.string(), {0, all}));
      EXPECT_GT(fs::file_size(path), 1000u);
    } else {
      std::ostringstream out;
      EXPECT_TRUE(renderText(doc, out, all));
      EXPECT_EQ(out.str(), renderText(doc));
    }
    EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {2, 2}}));
  }
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_))
    files += e.path().string().find(".tmp") != std::string::npos;
  EXPECT_EQ(files, 0u);
}

}  // namespace
}  // namespace kapor::runtime
