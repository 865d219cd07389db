#pragma once
// Renderers of the page model. Each throws OutputError naming the file and the reason.
#include <ostream>
#include <string>

#include "output/page.hpp"

namespace kapor::runtime {

// PDF through cairo and pango: "Draft 12cpi" is DejaVu Sans Mono at 12 characters per inch,
// "Arial" is Liberation Sans.
void renderPdf(const Document& doc, const std::string& path);
// One page as PNG at the given resolution (desktop preview).
void renderPng(const Document& doc, int page, const std::string& path, double dpi = 96);
// Plain-text grid for golden tests and terminals: one line per distinct y of a page, columns
// at 12 characters per inch; pages separated by a line holding only a form feed.
std::string renderText(const Document& doc);
// The same, written page by page.
void renderText(const Document& doc, std::ostream& out);

}  // namespace kapor::runtime
