#pragma once
// A report layout as data: paper, detail area, font, page header and footer, groups and the
// detail band. Controls are texts, values, sums or images; any control can be hidden.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/page.hpp"

namespace kapor::runtime {

// x is from the paper's left edge in every band; y is relative to the band's top.
// PageNumber prints `text` followed by the page number, formatted with `picture` when one is
// given (e.g. "n4"). Line draws from (x, y) to (x + width, y + height).
struct Control {
  enum class Kind { Text, Value, Sum, Image, Line, PageNumber };
  Kind kind = Kind::Text;
  int x = 0, y = 0, width = 0, height = 0;
  Align align = Align::Left;
  std::string text;  // Text: the text; Image: the file (empty = built-in logo)
  // Value: the text to print, read when the band prints; a group footer's is read at every
  // detail instead, so the footer shows its group's last detail.
  std::function<std::string()> value;
  std::function<double()> source;  // Sum: the value added at each detail printed
  std::string picture;             // Sum: number picture ("n17.2b"; empty = "n17.2")
  int resetGroup = -1;             // Sum: index of the group whose start resets it; -1 never
  bool hidden = false;
  std::optional<FontSpec> font;  // otherwise the layout's font
};

struct Band {
  int height = 0;
  bool hidden = false;  // a hidden band prints nothing and takes no room; sums still count
  std::vector<Control> controls;
};

struct Group {
  std::string name;
  std::function<std::string()> breakValue;  // a change starts a new group
  Band header;
  Band footer;
  bool pageAfterFooter = false;  // new page after the footer (when something prints after it)
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Layout {
  int paperWidth = 8500;
  int paperHeight = 11000;
  bool landscape = false;  // swaps the paper's width and height
  Rect detailArea{354, 1573, 7781, 8667};
  FontSpec font;
  Band pageHeader;            // printed at the top of the paper
  Band pageFooter;            // printed right below the detail area
  std::vector<Group> groups;  // outermost first
  Band detail;
  std::vector<Band> extraBands;  // printed by hand with printBand; their sums count too
  std::string geometryLine;      // "#REPORT,AT(...),PAPER(...)#DETAIL,AT(...)" for the page list
};

}  // namespace kapor::runtime
