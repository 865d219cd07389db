// Pages handed over as they finish: the engine tells each page once, in order, and never
// changes it afterwards; the PDF and the text pages written from those pages, while the report
// goes on, are the files written from the finished document.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runtime/engine.hpp"
#include "runtime/render.hpp"

namespace kapor::runtime {
namespace {

namespace fs = std::filesystem;

std::string fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of one page as the text pages show it.
std::string pageText(const Page& page) {
  Document d;
  d.pages.push_back(page);
  return renderText(d);
}

Control text(int x, std::string s) {
  Control c;
  c.x = x;
  c.text = std::move(s);
  return c;
}

// A report of `lines` visible details, five to a page, with a running total in each page
// footer (the footer is the last thing a page gets) and a voucher group whose header moves to
// the next page with its first line.
Layout pagedLayout(const int& line) {
  Layout l;
  l.detailArea = {0, 1000, 8000, 500};
  Control page;
  page.kind = Control::Kind::PageNumber;
  page.x = 5000;
  page.text = "Pagina ";
  l.pageHeader = Band{100, false, {text(0, "Informe"), page}};
  Control total;
  total.kind = Control::Kind::Sum;
  total.x = 2000;
  total.source = [&line] { return static_cast<double>(line); };
  l.pageFooter = Band{100, false, {text(0, "Total"), total}};
  Group voucher;
  voucher.name = "voucher";
  voucher.breakValue = [&line] { return std::to_string(line / 7); };
  Control v;
  v.kind = Control::Kind::Value;
  v.x = 1500;
  v.value = [&line] { return std::to_string(line / 7); };
  voucher.header = Band{100, false, {text(0, "Comprobante"), v}};
  l.groups = {voucher};
  Control d;
  d.kind = Control::Kind::Value;
  d.value = [&line] { return "linea " + std::to_string(line); };
  l.detail = Band{100, false, {d}};
  // A picture on the page: the PDF's images are written at its end, beside the faces.
  Control logo;
  logo.kind = Control::Kind::Image;
  logo.x = 6000;
  logo.width = 900;
  logo.height = 560;
  l.pageHeader.controls.push_back(logo);
  return l;
}

class PageStream : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kapor_stream_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

// Every page is told once, in order, when the next one opens or the report ends; what the hook
// saw of it is what the finished document holds. The files written from the hook, published
// from their first page on, are byte for byte the files of the finished document, and the
// first page is in them while the report still runs.
TEST_F(PageStream, PagesComeInOrderAndTheFilesEqualTheOnesWrittenAtTheEnd) {
  // 120 lines make pages enough for several batches of the workers.
  for (const int lines : {0, 1, 5, 6, 47, 120}) {
    SCOPED_TRACE(lines);
    int line = 0;
    ReportEngine engine(pagedLayout(line));
    const fs::path pdf = dir_ / "live.pdf", txt = dir_ / "live.txt";
    std::unique_ptr<PdfStream> pdfOut;
    std::unique_ptr<TextStream> textOut;
    std::vector<std::size_t> told;
    std::vector<std::string> seen;
    bool firstOnDiskDuringRun = false;
    engine.onPage([&](const Document& doc, std::size_t page) {
      told.push_back(page);
      ASSERT_EQ(page + 1, doc.pages.size());
      if (page == 0) {
        pdfOut = std::make_unique<PdfStream>(pdf.string(), doc.paperWidth, doc.paperHeight,
                                             PdfStreamOptions{3, true});
        textOut = std::make_unique<TextStream>(txt.string(), true);
      }
      doc.pages.visit(page, [&](const Page& p) {
        seen.push_back(pageText(p));
        pdfOut->add(p);
        textOut->add(p);
      });
      // The text file holds each page once it is told; the PDF its first page's objects.
      EXPECT_EQ(fileBytes(txt).size(), [&] {
        std::string all;
        for (std::size_t i = 0; i < seen.size(); ++i) all += (i ? "\f\n" : "") + seen[i];
        return all.size();
      }());
      if (page == 1) {
        pdfOut->sync();
        firstOnDiskDuringRun = fileBytes(pdf).find("4 0 obj") != std::string::npos;
      }
    });
    for (line = 1; line <= lines; ++line) engine.printDetail();
    line = lines;
    Document doc = engine.takeDocument();
    doc.title = "Informe en curso";

    ASSERT_EQ(told.size(), doc.pages.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(told[i], i);
      EXPECT_EQ(seen[i], pageText(doc.pages[i])) << "page " << i << " changed after it was told";
    }
    pdfOut->finish(doc.title);
    textOut->finish();
    renderPdf(doc, (dir_ / "end.pdf").string());
    renderTextFile(doc, (dir_ / "end.txt").string());
    EXPECT_EQ(fileBytes(pdf), fileBytes(dir_ / "end.pdf"));
    EXPECT_EQ(fileBytes(txt), fileBytes(dir_ / "end.txt"));
    if (doc.pages.size() > 1) {
      EXPECT_TRUE(firstOnDiskDuringRun);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"end.pdf", "end.txt", "live.pdf", "live.txt"}));
    for (const auto& n : names()) fs::remove(dir_ / n);
  }
}

// A PDF without pages is the same single blank page either way.
TEST_F(PageStream, APdfWithoutPagesIsOneBlankPage) {
  Document empty;
  PdfStream s((dir_ / "live.pdf").string(), empty.paperWidth, empty.paperHeight);
  s.finish({});
  renderPdf(empty, (dir_ / "end.pdf").string());
  EXPECT_EQ(fileBytes(dir_ / "live.pdf"), fileBytes(dir_ / "end.pdf"));
}

// Left unfinished (the run was cancelled or failed), a file leaves nothing: published, it is
// removed from its name; not yet published, its temporary file goes and the old file stays.
// A file someone else put at the name meanwhile is not touched.
TEST_F(PageStream, AnUnfinishedFileLeavesNothingBehind) {
  Page p;
  p.texts.push_back({100, 100, 0, 0, "pagina", Align::Left, {}});
  for (const bool early : {true, false}) {
    SCOPED_TRACE(early);
    const fs::path pdf = dir_ / "r.pdf", txt = dir_ / "r.txt";
    std::ofstream(pdf) << "anterior";
    std::ofstream(txt) << "anterior";
    {
      PdfStream s(pdf.string(), 8500, 11000, {2, early});
      TextStream t(txt.string(), early);
      for (int i = 0; i < 20; ++i) {
        s.add(p);
        t.add(p);
      }
      s.sync();
      EXPECT_EQ(fileBytes(txt) == "anterior", !early);
      EXPECT_EQ(fileBytes(pdf) == "anterior", !early);
    }
    if (early) {
      EXPECT_EQ(names(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(names(), (std::vector<std::string>{"r.pdf", "r.txt"}));
      EXPECT_EQ(fileBytes(pdf), "anterior");
      EXPECT_EQ(fileBytes(txt), "anterior");
    }
  }
  {
    TextStream t((dir_ / "r.txt").string(), true);
    t.add(p);
    // Replaced by another file while it is written: that file is not ours to remove.
    fs::remove(dir_ / "r.txt");
    std::ofstream(dir_ / "r.txt") << "otro";
  }
  EXPECT_EQ(fileBytes(dir_ / "r.txt"), "otro");
}

}  // namespace
}  // namespace kapor::runtime
