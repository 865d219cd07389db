#pragma once
// Renderers of the page model. Each throws OutputError naming the file and the reason.
#include <ostream>
#include <string>
#include <vector>

#include "output/page.hpp"

namespace kapor::runtime {

// PDF through cairo and pango: "Draft 12cpi" is DejaVu Sans Mono at 12 characters per inch,
// "Arial" is Liberation Sans.
void renderPdf(const Document& doc, const std::string& path);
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

}  // namespace kapor::runtime
