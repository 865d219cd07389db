#pragma once
// A report layout as data: paper, detail area, font, page header and footer, groups and the
// detail band. Controls are texts, values, sums or images; any control can be hidden.
#include <functional>
#include <optional>
#include <stdexcept>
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
  // Value: when set, the text `value` gives is this one cut to `fieldChars` characters; the
  // engine then reads it in place, without a call and without a copy of its own.
  const std::string* field = nullptr;
  std::size_t fieldChars = 0;
  // Value: the amount it prints, for outputs that keep amounts as numbers; empty for a text.
  std::function<double()> number;
  std::function<double()> source;  // Sum: the value added at each detail printed
  const double* sourceValue = nullptr;  // Sum: when set, what `source` gives, read in place
  // Sum: number picture ("n17.2b"; empty = "n17.2"); a Value's amount: the picture it prints with.
  std::string picture;
  std::string resetGroup;  // Sum: name of the group whose start resets it; empty never
  bool hidden = false;
  std::optional<FontSpec> font;  // otherwise the layout's font
};

struct Band {
  int height = 0;
  bool hidden = false;  // a hidden band prints nothing and takes no room; sums still count
  std::vector<Control> controls;
};

struct Group {
  std::string name;  // how sums and the page break refer to the group; unique when not empty
  std::function<std::string()> breakValue;  // a change starts a new group
  // When set, the engine compares this text in place instead of calling `breakValue` (which
  // gives the same): no call and no copy at each detail.
  const std::string* breakOn = nullptr;
  Band header;
  Band footer;
  bool pageAfterFooter = false;  // new page after the footer (when something prints after it)
};

// A layout that refers to a group it does not have: refused when the layout is built, so a
// misspelt name never turns a group total into a running total.
class LayoutError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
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

// The index of the group named `name`; throws LayoutError when there is none. `use` says what
// refers to it, for the message.
std::size_t groupIndex(const Layout& layout, const std::string& name, const std::string& use);

}  // namespace kapor::runtime
