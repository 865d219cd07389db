#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/render.hpp"

namespace kapor::runtime {

namespace {

// Splits UTF-8 text into characters, so a column holds one character, never a byte of one.
std::vector<std::string> characters(std::string_view s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80           ? 1
                    : (b >> 5) == 0x6  ? 2
                    : (b >> 4) == 0xE  ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 1;
    n = std::min(n, s.size() - i);
    out.emplace_back(s.substr(i, n));
    i += n;
  }
  return out;
}

int columns(int thousandths) { return static_cast<int>(std::lround(thousandths * 12 / 1000.0)); }

struct Placed {
  int start;  // column of the first non-blank character
  std::vector<std::string> chars;
};

std::string renderLine(const std::vector<const TextRun*>& runs) {
  std::vector<Placed> placed;
  for (const TextRun* r : runs) {
    std::vector<std::string> chars = characters(r->text);
    // A text keeps to the columns of its box, as the PDF keeps it inside the box.
    if (r->width > 0 && static_cast<int>(chars.size()) > columns(r->width))
      chars.resize(static_cast<std::size_t>(std::max(0, columns(r->width))));
    int len = static_cast<int>(chars.size());
    int col = columns(r->x);
    int start = col;
    if (r->align == Align::Right) start = col + columns(r->width) - len;
    if (r->align == Align::Center) start = col + (columns(r->width) - len) / 2;
    // Blanks that pad a field are layout, not text: only the visible part claims columns.
    std::size_t first = 0, last = chars.size();
    while (first < last && chars[first] == " ") ++first;
    while (last > first && chars[last - 1] == " ") --last;
    if (first == last) continue;
    placed.push_back({std::max(0, start + static_cast<int>(first)),
                      {chars.begin() + first, chars.begin() + last}});
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.start < b.start; });
  std::vector<std::string> cells;
  for (const Placed& p : placed) {
    int start = p.start;
    int end = static_cast<int>(cells.size());
    // An overlap would hide text: the later run moves right, after one blank.
    if (start < end) start = end + 1;
    if (static_cast<int>(cells.size()) < start) cells.resize(start, " ");
    cells.insert(cells.end(), p.chars.begin(), p.chars.end());
  }
  std::string line;
  for (const std::string& c : cells) line += c;
  return line;
}

}  // namespace

void renderText(const Document& doc, std::ostream& out) { (void)renderText(doc, out, {}); }

bool renderText(const Document& doc, std::ostream& out, const PageProgress& progress) {
  const std::size_t total = doc.pages.size();
  for (std::size_t p = 0; p < total; ++p) {
    if (p > 0) out << "\f\n";
    doc.pages.visit(p, [&](const Page& page) {
      std::map<int, std::vector<const TextRun*>> byY;
      for (const TextRun& r : page.texts) byY[r.y].push_back(&r);
      for (const auto& [y, runs] : byY) out << renderLine(runs) << '\n';
    });
    if (progress && !progress(p + 1, total)) return false;
  }
  return true;
}

std::string renderText(const Document& doc) {
  std::ostringstream out;
  renderText(doc, out);
  return std::move(out).str();
}

}  // namespace kapor::runtime
