#pragma once
// Renderers of the page model. Each throws OutputError naming the file and the reason.
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "output/page.hpp"

namespace kapor::runtime {

// PDF with the faces pango would use: "Draft 12cpi" is DejaVu Sans Mono at 12 characters per
// inch, "Arial" is Liberation Sans; texts are laid out as the page images lay them out, and
// searchable. The same document gives the same bytes.
// Told after each page is written, with the pages done and the total; answering false stops
// the writing, and then no file is made (what stood at the path stays).
using PageProgress = std::function<bool(std::size_t done, std::size_t total)>;
struct PdfOptions {
  unsigned threads = 0;  // that draw pages; 0 = as many as the machine has, at most 8
  PageProgress progress{};
};
void renderPdf(const Document& doc, const std::string& path);
// false when `options.progress` stopped it.
bool renderPdf(const Document& doc, const std::string& path, const PdfOptions& options);

struct PdfStreamOptions {
  unsigned threads = 0;  // as PdfOptions
  // The file stands at its name from its first page on and grows as pages are written; left
  // unfinished, it is removed. Else it appears only when finished.
  bool publishEarly = false;
};
// The same PDF, written as its pages come: each page is drawn on a worker thread (a document of
// one page on the caller's, when it is finished or waited for) and written in order while the
// next ones are made; the faces, the page tree and the cross-reference table follow at the end.
// Left unfinished (destroyed, or a failure), no file is made.
class PdfStream {
 public:
  PdfStream(const std::string& path, int paperWidth, int paperHeight,
            const PdfStreamOptions& options = {});
  ~PdfStream();
  PdfStream(const PdfStream&) = delete;
  PdfStream& operator=(const PdfStream&) = delete;
  // Takes a copy of the page; waits while the pages before it are far behind. Throws
  // OutputError naming the file when writing has failed.
  void add(const Page& page);
  std::size_t pages() const;
  // Waits until the pages added so far are in the file (published early: on disk for readers).
  void sync();
  // Writes the rest of the file and puts it at its name; a PDF without pages gets one blank.
  void finish(const std::string& title);

 private:
  friend bool renderPdf(const Document&, const std::string&, const PdfOptions&);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// Where each text of a page shows as the PDF draws it: the text after fitting it to its box
// (blanks around it left out) and its box, in thousandths of an inch: across, the room its
// characters take; down, the ink of its glyphs. Blank texts are left out.
struct TextBox {
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;
};
std::vector<TextBox> textBoxes(const Document& doc, std::size_t page);
// One page as PNG at the given resolution (desktop preview).
void renderPng(const Document& doc, int page, const std::string& path, double dpi = 96);
// Plain-text grid for golden tests and terminals: one line per distinct y of a page, columns
// at 12 characters per inch; pages separated by a line holding only a form feed.
std::string renderText(const Document& doc);
// The same, written page by page.
void renderText(const Document& doc, std::ostream& out);
// Written page by page telling `progress` of each; false when it was stopped.
bool renderText(const Document& doc, std::ostream& out, const PageProgress& progress);
// The text pages to a file, written whole or not at all.
void renderTextFile(const Document& doc, const std::string& path);
// The text pages written to a file as they come, as PdfStream writes the PDF.
class TextStream {
 public:
  explicit TextStream(const std::string& path, bool publishEarly = false);
  ~TextStream();
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  // Throws OutputError naming the file.
  void add(const Page& page);
  std::size_t pages() const { return pages_; }
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::size_t pages_ = 0;
};

// The PDF and the text pages of a document, each written on its own thread while the other
// is (either path may be empty). Each file is written whole or not at all; when both fail,
// the PDF's failure is the one thrown.
void renderFiles(const Document& doc, const std::string& pdf, const std::string& text);

}  // namespace kapor::runtime
