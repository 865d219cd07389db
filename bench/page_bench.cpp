// Times the page writers on the same pages: the pages of one report run, written as text, as
// PDF by the direct writer on 1 to 8 threads, and as PDF by the candidates it was chosen
// against (cairo's PDF surface alone, cairo on several threads joined by libqpdf, libharu).
//
//   page_bench --db TARGET [--procedure TNLG:RPTMCN] [--set NAME=VALUE]... [--pages N]
//              [--repeat 3] [--out DIR] [--only NAME]
//
// The report runs once in batch, as `kapor run` runs it; each writer then writes every page
// (or the first N) and the best of the repeats counts. A benchmark: it prints figures.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef KAPOR_BENCH_HPDF
#include <hpdf.h>
#endif
#ifdef KAPOR_BENCH_QPDF
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#endif

#include "base/text.hpp"
#include "data/database.hpp"
#include "frame/module.hpp"
#include "runtime/render.hpp"
#include "runtime/render_internal.hpp"
#include "ui/batch_ui.hpp"

namespace {

using namespace kapor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Zero pages means the whole report. An empty only runs each writer; otherwise it is a substring
// matched against the writer names in main.
struct Options {
  std::string db, procedure = "TNLG:RPTMCN", out = "/tmp", only;
  std::vector<std::string> sets;
  std::size_t pages = 0;
  int repeat = 3;
};

// Reads options from left to right, so a repeated single-valued option keeps its last value while
// --set accumulates. Bad input throws, and main turns that into a message and exit status 1.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Captures i by reference: taking a value also advances the loop, so the value is not read as
    // the next option. The option's name was copied into a beforehand, so the error text still
    // names the option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "--db")
      o.db = value();
    else if (a == "--procedure")
      o.procedure = value();
    else if (a == "--set")
      o.sets.push_back(value());
    else if (a == "--pages")
      o.pages = std::stoul(value());
    else if (a == "--repeat")
      o.repeat = std::stoi(value());
    else if (a == "--out")
      o.out = value();
    else if (a == "--only")
      o.only = value();
    else
      throw std::invalid_argument("unknown option " + a);
  }
  if (o.db.empty()) throw std::invalid_argument("--db is required");
  return o;
}

// The report's pages, as the command line makes them.
std::shared_ptr<runtime::Document> runReport(const Options& o) {
  BatchUi ui;
  Module m(data::openDatabase(o.db, false), ui);
  m.init(nullptr, nullptr);
  // The first company by code becomes the selected one. With no rows in CIA the three selection
  // fields keep what init left in them.
  auto c = m.db().query("SELECT COMPANIA, NOMBRE, NIT FROM CIA ORDER BY COMPANIA");
  if (c->next()) {
    m.sel.CIAUSR = std::string(c->text(0));
    m.sel.EMPRESA = std::string(c->text(1));
    m.sel.NIT = std::string(c->text(2));
  }
  m.session.COMPANIA = m.sel.CIAUSR;
  m.sel.USUARIO = fitChars(m.session.USUARIO, 30);
  m.fixedNow = std::make_pair(Date{2026, 7, 1}, Time{8, 0, 0});
  // Splits at the first equals sign only, so A=B=C sets A to "B=C", and A= sets an empty value.
  for (const auto& s : o.sets) {
    const auto eq = s.find('=');
    if (eq == std::string::npos) throw std::invalid_argument("--set takes NAME=VALUE");
    m.globals.set(s.substr(0, eq), s.substr(eq + 1));
  }
  // The device is built from the session's destination after init and the --set values, and must
  // be in place before the procedure is called.
  DeviceChoice device;
  device.destination = m.session.DESTINO;
  BatchUi runUi(device, BatchOutputs{});
  m.setUi(runUi);
  m.call(o.procedure);
  m.kill();
  if (!m.lastDocument) throw std::runtime_error(o.procedure + " made no pages");
  // The whole document is returned when no limit is given or the limit reaches its size. Otherwise
  // a shorter document takes the first pages: with --pages 100 of 500, indexes 0 to 99. Paper size
  // and title go along because writers scale and flip coordinates by the paper size.
  if (o.pages == 0 || o.pages >= m.lastDocument->pages.size()) return m.lastDocument;
  auto part = std::make_shared<runtime::Document>();
  part->paperWidth = m.lastDocument->paperWidth;
  part->paperHeight = m.lastDocument->paperHeight;
  part->title = m.lastDocument->title;
  for (std::size_t i = 0; i < o.pages; ++i) part->pages.push_back(m.lastDocument->pages[i]);
  return part;
}

#ifdef KAPOR_BENCH_HPDF
// libharu: the same texts, lines and logo; TrueType faces embedded, UTF-8 texts. Texts in the
// proportional face are not cut at their boxes (the direct writer and cairo do it): libharu
// gets the lighter task.
void renderHaru(const runtime::Document& doc, const std::string& path) {
  HPDF_Doc pdf = HPDF_New(
      [](HPDF_STATUS e, HPDF_STATUS d, void*) {
        throw std::runtime_error("libharu error " + std::to_string(e) + "/" + std::to_string(d));
      },
      nullptr);
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  // The UTF-8 encoder has to be registered here before it can be selected or used to get a font.
  HPDF_UseUTFEncodings(pdf);
  HPDF_SetCurrentEncoder(pdf, "UTF-8");
  auto load = [&](const char* file) {
    return HPDF_GetFont(pdf, HPDF_LoadTTFontFromFile(pdf, file, HPDF_TRUE), "UTF-8");
  };
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/",
                    liberation = "/usr/share/fonts/truetype/liberation/";
  HPDF_Font mono = load((dejavu + "DejaVuSansMono.ttf").c_str());
  HPDF_Font monoBold = load((dejavu + "DejaVuSansMono-Bold.ttf").c_str());
  HPDF_Font sans = load((liberation + "LiberationSans-Regular.ttf").c_str());
  HPDF_Font sansBold = load((liberation + "LiberationSans-Bold.ttf").c_str());
  // Document coordinates are thousandths of an inch and PDF uses 72 points to the inch, so a width
  // of 8500 becomes 612 points. h is the page height in points, needed to flip the vertical axis.
  const double pt = 72.0 / 1000, h = doc.paperHeight * pt;
  // At 12 characters to the inch each advances 1000/12 = 83.33 units. Divided by the face's
  // advance of 0.602 em this gives an em of 138.4 units, or about 9.97 points.
  const double monoSize = (1000.0 / 12) / 0.60205078125 * pt;
  // Loaded at the first image met and reused on later pages, so its pixels are stored once. This
  // relies on every image in the document being the same logo.
  HPDF_Image logo = nullptr;
  for (std::size_t p = 0; p < doc.pages.size(); ++p) {
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(doc.paperWidth * pt));
    HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(h));
    doc.pages.visit(p, [&](const runtime::Page& pg) {
      for (const auto& l : pg.lines) {
        HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(l.thickness * pt));
        // PDF measures y upward from the bottom edge and the document downward from the top: on
        // paper 11000 high, y = 1000 becomes 792 - 72 = 720.
        HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(l.x1 * pt),
                         static_cast<HPDF_REAL>(h - l.y1 * pt));
        HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(l.x2 * pt),
                         static_cast<HPDF_REAL>(h - l.y2 * pt));
        HPDF_Page_Stroke(page);
      }
      for (const auto& im : pg.images) {
        if (!logo) {
          auto px = runtime::detail::imagePixels(im.path);
          runtime::detail::unpack(px);
          logo = HPDF_LoadRawImageFromMem(pdf, reinterpret_cast<const HPDF_BYTE*>(px.rgb.data()),
                                          static_cast<HPDF_UINT>(px.width),
                                          static_cast<HPDF_UINT>(px.height), HPDF_CS_DEVICE_RGB, 8);
        }
        // An image is placed by its lower left corner, so its height is added to y before the
        // flip.
        HPDF_Page_DrawImage(page, logo, static_cast<HPDF_REAL>(im.x * pt),
                            static_cast<HPDF_REAL>(h - (im.y + im.height) * pt),
                            static_cast<HPDF_REAL>(im.width * pt),
                            static_cast<HPDF_REAL>(im.height * pt));
      }
      // Lines and images are drawn before this because libharu refuses path and image operators
      // inside a text object.
      HPDF_Page_BeginText(page);
      for (const auto& t : pg.texts) {
        const bool draft = t.font.family == "Draft 12cpi";
        HPDF_Font f = draft ? (t.font.bold ? monoBold : mono) : (t.font.bold ? sansBold : sans);
        const double size = draft ? monoSize : t.font.size;
        std::string text = t.text;
        // Turns the box width into a count of 12-per-inch characters, rounded to nearest: 833
        // gives 9.996, hence 10, where plain truncation would give 9. A zero width leaves the text
        // uncut.
        if (draft && t.width > 0)
          text = fitChars(text, static_cast<int>(t.width * 12 / 1000.0 + 0.5));
        if (text.empty()) continue;
        HPDF_Page_SetFontAndSize(page, f, static_cast<HPDF_REAL>(size));
        HPDF_TextWidth tw = HPDF_Font_TextWidth(f, reinterpret_cast<const HPDF_BYTE*>(text.data()),
                                                static_cast<HPDF_UINT>(text.size()));
        // Font widths come in thousandths of the font size: 5000 at size 10 is 50 points.
        const double width = tw.width * size / 1000;
        double x = t.x * pt;
        // For a box at x = 1000, width 2000, and a text 50 points wide, right alignment starts at
        // 216 - 50 = 166 and centering at 144 - 25 = 119.
        if (t.align == runtime::Align::Right) x = (t.x + t.width) * pt - width;
        if (t.align == runtime::Align::Center) x = (t.x + t.width / 2.0) * pt - width / 2;
        // The document gives the top of the text but TextOut wants the baseline, so the ascent is
        // taken off as well: with an ascent of 900 at size 10, 9 points lower.
        const double y = h - t.y * pt - HPDF_Font_GetAscent(f) * size / 1000;
        HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), text.c_str());
      }
      HPDF_Page_EndText(page);
    });
  }
  HPDF_SaveToFile(pdf, path.c_str());
  HPDF_Free(pdf);
}
#endif

#ifdef KAPOR_BENCH_QPDF
// cairo on several threads, each a part of the pages, the parts joined by libqpdf.
void renderCairoParts(const runtime::Document& doc, const std::string& path, unsigned threads) {
  const std::size_t n = doc.pages.size();
  // Sized before any thread starts, so the strings the workers refer to never move.
  std::vector<std::string> parts(threads);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) {
    parts[i] = path + ".part" + std::to_string(i);
    // i is captured by value because the loop changes it while workers run.
    workers.emplace_back([&, i] {
      // Multiplying before dividing makes each range end where the next begins: 10 pages on 4
      // threads split at 0, 2, 5, 7 and 10.
      runtime::detail::renderCairoPdf(doc, parts[i], n * i / threads, n * (i + 1) / threads);
    });
  }
  for (auto& w : workers) w.join();
  QPDF out;
  out.emptyPDF();
  QPDFPageDocumentHelper pages(out);
  // The source files stay open until the writer is done, since copied pages still draw their
  // stream data from them.
  std::vector<std::unique_ptr<QPDF>> inputs;
  for (const auto& part : parts) {
    inputs.push_back(std::make_unique<QPDF>());
    inputs.back()->processFile(part.c_str());
    // False appends, so going through the parts in order keeps the report's page order.
    for (auto& page : QPDFPageDocumentHelper(*inputs.back()).getAllPages())
      pages.addPage(page, false);
  }
  QPDFWriter w(out, path.c_str());
  w.write();
  // Removed only after the write, which still reads from them. Joining and removal both fall
  // within the measured time.
  for (const auto& part : parts) fs::remove(part);
}
#endif

// Takes the minimum, which drops runs slowed by other load. With repeat below 1, f is not called
// and 1e30 comes back.
double seconds(const std::function<void()>& f, int repeat) {
  double best = 1e30;
  for (int i = 0; i < repeat; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) try {
  const Options o = parse(argc, argv);
  const auto t0 = Clock::now();
  const auto doc = runReport(o);
  std::printf("%s: %zu pages, made in %.2f s\n", o.procedure.c_str(), doc->pages.size(),
              std::chrono::duration<double>(Clock::now() - t0).count());
  std::printf("%-28s %9s %9s\n", "writer", "seconds", "MB");
  // Filters, times and prints one row. The filter matches anywhere in the name, so --only direct
  // picks the four direct PDF rows and the combined one.
  auto bench = [&](const std::string& name, const std::string& file,
                   const std::function<void(const std::string&)>& write) {
    if (!o.only.empty() && name.find(o.only) == std::string::npos) return;
    const std::string path = (fs::path(o.out) / file).string();
    const double s = seconds([&] { write(path); }, o.repeat);
    // Size is in decimal megabytes, read from the file the last repeat left.
    std::printf("%-28s %9.2f %9.1f\n", name.c_str(), s, fs::file_size(path) / 1e6);
    // Shows each row as soon as it is known, even when output goes to a pipe.
    std::fflush(stdout);
  };
  bench("text", "page_bench.txt", [&](const std::string& p) {
    // The stream closes inside the timed function, so flushing the file counts too.
    std::ofstream f(p, std::ios::binary);
    runtime::renderText(*doc, f);
  });
  for (unsigned t : {1u, 2u, 4u, 8u})
    bench("pdf direct, " + std::to_string(t) + " threads", "page_bench.pdf",
          [&](const std::string& p) { runtime::renderPdf(*doc, p, {t}); });
  // Writes both files in one call, but the MB column covers only the PDF.
  bench("text and pdf direct together", "page_bench.pdf", [&](const std::string& p) {
    runtime::renderFiles(*doc, p, (fs::path(o.out) / "page_bench.txt").string());
  });
  bench("pdf cairo, 1 thread", "page_bench_cairo.pdf", [&](const std::string& p) {
    runtime::detail::renderCairoPdf(*doc, p, 0, doc->pages.size());
  });
#ifdef KAPOR_BENCH_QPDF
  for (unsigned t : {4u, 8u})
    bench("pdf cairo+qpdf, " + std::to_string(t) + " threads", "page_bench_qpdf.pdf",
          [&](const std::string& p) { renderCairoParts(*doc, p, t); });
#endif
#ifdef KAPOR_BENCH_HPDF
  bench("pdf libharu, 1 thread", "page_bench_haru.pdf",
        [&](const std::string& p) { renderHaru(*doc, p); });
#endif
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "page_bench: %s\n", e.what());
  return 1;
}
