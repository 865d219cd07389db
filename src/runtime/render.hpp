#pragma once
// Renderers of the page model. Each throws OutputError naming the file and the reason.
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "output/page.hpp"

namespace kapor::runtime {

// PDF through cairo and pango: "Draft 12cpi" is DejaVu Sans Mono at 12 characters per inch,
// "Arial" is Liberation Sans.
void renderPdf(const Document& doc, const std::string& path);
// Told after each page is drawn, with the pages done and the total; answering false stops the
// writing, and then no file is made (what stood at the path stays).
using PageProgress = std::function<bool(std::size_t done, std::size_t total)>;
// renderPdf telling `progress` of each page; false when it was stopped.
bool renderPdf(const Document& doc, const std::string& path, const PageProgress& progress);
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

}  // namespace kapor::runtime
