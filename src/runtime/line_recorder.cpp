/*
 * Turns the bands of a report into rows of cells by column. The constructor derives the columns
 * from the layout and keeps pointers to its controls, so the layout must stay in place while the
 * recorder is used. A body line gets its cells, takes the next row number, has its amounts added
 * by count to the cents of its columns, and goes to finishLine, which writes it or holds it in
 * pending_. Those running cents, with the copies groupOpened takes, decide which amounts re-total
 * rows above, so a group must be opened before its rows arrive. A last flush writes the group
 * headers still waiting.
 */
#include "runtime/line_recorder.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "base/picture.hpp"
#include "base/text.hpp"

namespace kapor::runtime {

namespace {

bool recorded(const Control& c) {
  if (c.hidden) return false;
  switch (c.kind) {
    case Control::Kind::Text:
      return !clip(c.text).empty();
    case Control::Kind::Value:
    case Control::Kind::Sum:
      return true;
    default:
      return false;
  }
}

bool amount(const Control& c) {
  return c.kind == Control::Kind::Sum || (c.kind == Control::Kind::Value && c.number);
}

// A column is known by the edge that lines up: a right-aligned control at x 100 with width 50
// gives {true, 150}; other alignments, centred included, give {false, 100}. The flag keeps a left
// and a right edge at the same position apart.
std::pair<bool, int> keyOf(const Control& c) {
  if (c.align == Align::Right) return {true, c.x + c.width};
  return {false, c.x};
}

bool blankZero(const std::string& picture) {
  return !picture.empty() && (picture.back() == 'b' || picture.back() == 'B');
}

// Amounts are compared as whole cents, because doubles that should be equal can differ in their
// last bits: 12.34 becomes 1234.
std::int64_t cents(double v) { return std::llround(roundHalfAway(v, 2) * 100); }

// "Comprobante :" names its column "Comprobante".
std::string labelName(const std::string& text) {
  std::string t = trim(text);
  while (!t.empty() && (t.back() == ':' || t.back() == ' ')) t.pop_back();
  return t;
}

}  // namespace

LineRecorder::LineRecorder(const Layout& layout, const LineSetup& setup, LineList& out)
    : out_(out), groups_(static_cast<int>(layout.groups.size())) {
  // The bands whose lines are the report's rows, in the order their names are preferred.
  struct Source {
    const Band* band;
    std::string group;  // the group's name, for its bands
  };
  std::vector<Source> sources;
  for (const Group& g : layout.groups) {
    sources.push_back({&g.header, g.name});
    sources.push_back({&g.footer, g.name});
  }
  if (!layout.detail.hidden) sources.push_back({&layout.detail, {}});
  for (const Band& b : layout.extraBands) sources.push_back({&b, {}});
  sources.push_back({&layout.pageFooter, {}});

  struct Plan {
    // left starts high so that the first control's x replaces it.
    int left = 1 << 30, right = 0;
    bool numeric = false;
    std::string valueName, labelName;
  };
  std::map<std::pair<bool, int>, Plan> plans;
  for (const Source& s : sources) {
    for (const Control& c : s.band->controls) {
      if (!recorded(c)) continue;
      Plan& p = plans[keyOf(c)];
      p.left = std::min(p.left, c.x);
      p.right = std::max(p.right, c.x + c.width);
      p.numeric = p.numeric || amount(c);
      // The first match wins, so the order of sources decides the name. Detail, extra and page
      // bands carry an empty group name and lend none.
      if (c.kind == Control::Kind::Value && !c.number && p.valueName.empty() && !s.group.empty())
        p.valueName = s.group;
      if (c.kind == Control::Kind::Text && p.labelName.empty()) p.labelName = labelName(c.text);
    }
  }
  std::vector<std::pair<std::pair<bool, int>, Plan>> ordered(plans.begin(), plans.end());
  // The map is in order of alignment and edge, so the columns are sorted again by their leftmost
  // point. On a full tie the stable sort keeps the map's order, left-aligned first.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return a.second.left != b.second.left ? a.second.left < b.second.left
                                          : a.first.second < b.first.second;
  });
  std::map<std::pair<bool, int>, int> index;
  // From here ordered, keys_ and out_.columns run in step by index, which needs out_ to arrive
  // without columns.
  for (const auto& [key, p] : ordered) {
    index[key] = static_cast<int>(out_.columns.size());
    keys_.push_back(key);
    LineColumn col;
    col.x = p.left;
    col.width = p.right - p.left;
    col.right = key.first;
    col.numeric = p.numeric;
    out_.columns.push_back(col);
  }
  // Each heading names the column it stands over: the one that starts (or, for amounts,
  // ends) where it does, else the one it overlaps most.
  for (const auto& h : setup.headings) {
    int best = -1, bestOverlap = 0;
    bool bestAligned = false;
    for (std::size_t i = 0; i < out_.columns.size(); ++i) {
      const LineColumn& c = out_.columns[i];
      const int overlap = std::min(h.x + h.width, c.x + c.width) - std::max(h.x, c.x);
      if (overlap <= 0) continue;
      const bool aligned = c.right ? h.x + h.width == c.x + c.width : h.x == c.x;
      // Alignment beats overlap: a column that starts where the heading does wins with an overlap
      // of 10 over an unaligned one with 80. Between equals the larger overlap wins, and a tie
      // keeps the earlier column.
      if ((aligned && !bestAligned) || (aligned == bestAligned && overlap > bestOverlap)) {
        best = static_cast<int>(i);
        bestOverlap = overlap;
        bestAligned = aligned;
      }
    }
    std::string text = trim(h.text);
    // The first heading to reach a column keeps it; a later one is dropped, not moved to its next
    // best column.
    if (best >= 0 && out_.columns[static_cast<std::size_t>(best)].title.empty() && !text.empty())
      out_.columns[static_cast<std::size_t>(best)].title = text;
  }
  std::set<std::string> used;
  for (std::size_t i = 0; i < out_.columns.size(); ++i) {
    LineColumn& c = out_.columns[i];
    const Plan& p = ordered[i].second;
    if (c.title.empty()) c.title = !p.valueName.empty() ? p.valueName : p.labelName;
    if (c.title.empty()) c.title = "Columna " + std::to_string(i + 1);
    std::string name = c.title;
    // Names are compared in upper case, so after "Total" a "TOTAL" becomes "TOTAL 2". The suffix
    // is put on the bare title each time, so the next is "TOTAL 3".
    for (int n = 2; used.count(upper(name)); ++n) name = c.title + " " + std::to_string(n);
    c.title = name;
    used.insert(upper(name));
  }
  for (const Source& s : sources)
    for (const Control& c : s.band->controls)
      if (recorded(c)) columnOfControl_[&c] = index[keyOf(c)];

  // What a hidden detail shows: the texts of the innermost footer that prints, and in each
  // column that sums what the sum of the innermost group there added.
  addedShown_.assign(out_.columns.size(), nullptr);
  // The first sum to claim a column keeps it, so the order of the calls below is the order of
  // preference.
  auto claim = [&](const Band& b) {
    for (const Control& c : b.controls)
      if (c.kind == Control::Kind::Sum && !c.hidden) {
        const int col = columnOf(c);
        if (col >= 0 && !addedShown_[static_cast<std::size_t>(col)])
          addedShown_[static_cast<std::size_t>(col)] = &c;
      }
  };
  for (std::size_t g = layout.groups.size(); g-- > 0;) claim(layout.groups[g].footer);
  claim(layout.pageFooter);
  for (const Band& b : layout.extraBands) claim(b);
  for (const Group& g : layout.groups) claim(g.header);
  for (std::size_t g = layout.groups.size(); g-- > 0;) {
    const Band& f = layout.groups[g].footer;
    bool any = false;
    for (const Control& c : f.controls)
      if (c.kind == Control::Kind::Value && !c.number && recorded(c)) {
        innermostFooterTexts_.push_back(&c);
        any = true;
      }
    // Going outwards, the first footer with such a text ends the search, so texts of outer groups
    // are not mixed in.
    if (any) break;
  }

  out_.titles = setup.titles;
  out_.groups = groups_;
  out_.setRecorded();
  cents_.assign(out_.columns.size(), 0);
  skipped_.assign(out_.columns.size(), {});
  // cents_ must already hold its zeros, as each group's starting copy is made from it.
  groupCents_.assign(layout.groups.size(), cents_);
  groupRow_.assign(layout.groups.size(), 0);
}

// Returns -1 when no column has the control's alignment and exact edge; callers then leave the
// control out.
int LineRecorder::columnOf(const Control& c) const {
  if (auto it = columnOfControl_.find(&c); it != columnOfControl_.end()) return it->second;
  // A band printed by hand that is not the layout's: the column at the same edge.
  const auto key = keyOf(c);
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) return static_cast<int>(i);
  return -1;
}

// Takes the group's starting point: the row that comes next, and the cents so far, which its
// totals must subtract. open_ goes to full depth whichever group starts.
void LineRecorder::groupOpened(std::size_t g) {
  if (g >= groupRow_.size()) return;
  groupRow_[g] = nextRow_;
  groupCents_[g] = cents_;
  open_ = groups_;
}

// Closing a group closes those inside it too: with three open, closing group 0 leaves none and
// closing group 2 leaves two.
void LineRecorder::groupClosed(std::size_t g) { open_ = std::min(open_, static_cast<int>(g)); }

// A group of -1 gives row 0, so the range covers all rows.
std::int64_t LineRecorder::startOf(int group) const {
  return group >= 0 && static_cast<std::size_t>(group) < groupRow_.size()
             ? groupRow_[static_cast<std::size_t>(group)]
             : 0;
}

// Adds an amount to its column only when it stands as a value; a re-total would count its rows
// twice. It must follow cellsOf with the same row number, since a summary left out is known by its
// row being the last in skipped_.
void LineRecorder::count(const LineCell& c, std::int64_t row) {
  if (!c.numeric || c.from >= 0 || c.column < 0) return;
  const auto k = static_cast<std::size_t>(c.column);
  if (!skipped_[k].empty() && skipped_[k].back().second == row) return;
  cents_[k] += cents(c.number);
}

// A spreadsheet's function takes 255 arguments: with more runs left out, the total is a value.
constexpr std::size_t kMaxSkipped = 250;

// The cells of a band that printed. For a body line whose amounts may re-total the rows
// above, `rangeGroup` is the group whose rows a numeric value re-totals (-1: all rows; -2:
// none); a sum re-totals the rows since its own reset.
void LineRecorder::cellsOf(const Band& b, const Read& read, Line& line, bool body, int rangeGroup) {
  for (const Control& c : b.controls) {
    if (!recorded(c)) continue;
    const int col = columnOf(c);
    if (col < 0) continue;
    Cell v = read(c);
    auto same = std::find_if(line.cells.begin(), line.cells.end(),
                             [&](const LineCell& x) { return x.column == col; });
    // Only two texts are joined; if either is an amount, the first control's cell stands and the
    // second is dropped.
    if (same != line.cells.end()) {
      // Two controls in one column of a band (a band of two lines): one cell.
      if (!same->numeric && !v.number && !v.text.empty())
        same->text += (same->text.empty() ? "" : " ") + v.text;
      continue;
    }
    LineCell cell;
    cell.column = col;
    cell.text = std::move(v.text);
    if (v.number) {
      cell.numeric = true;
      cell.number = roundHalfAway(*v.number, 2);
      cell.blankZero = blankZero(c.picture);
      // A sum looks back to its own reset, any other amount to the group the caller gives. A
      // rangeGroup of -2 turns the test off for both.
      int group = v.sum ? v.reset : rangeGroup;
      if (body && rangeGroup != -2) {
        const std::size_t k = static_cast<std::size_t>(col);
        const std::int64_t from = startOf(group);
        const std::int64_t before =
            group >= 0 && static_cast<std::size_t>(group) < groupCents_.size()
                ? groupCents_[static_cast<std::size_t>(group)][k]
                : 0;
        // A summary's zero re-totals nothing in particular: it stays a value.
        const bool chance = !v.sum && line.role == LineRole::Extra && cents(cell.number) == 0;
        // With 100.00 in the column when the group started and 150.00 now, before is 10000 and
        // cents_[k] is 15000, so a footer of 50.00 is a re-total. The range must hold a row, or a
        // zero total would match a group with none.
        if (from < nextRow_ && !chance && cents(cell.number) == cents_[k] - before) {
          const auto& gaps = skipped_[k];
          // Runs are in row order and do not overlap, so this finds the first that ends at or
          // after from. With from 5 and runs (2,3), (4,6), (9,9), skip becomes 5, 6, 9, 9.
          auto first =
              std::lower_bound(gaps.begin(), gaps.end(), from,
                               [](const auto& run, std::int64_t r) { return run.second < r; });
          if (static_cast<std::size_t>(gaps.end() - first) <= kMaxSkipped) {
            cell.from = from;
            for (auto it = first; it != gaps.end(); ++it) {
              cell.skip.push_back(std::max(it->first, from));
              cell.skip.push_back(it->second);
            }
          }
        }
        // nextRow_ is still the row this line will take, as band advances it after cellsOf.
        // Neighbouring rows share a run, (7,7) becoming (7,8), which keeps the count of runs low
        // against kMaxSkipped.
        if (cell.from < 0 && line.role == LineRole::Extra && !chance) {
          auto& gaps = skipped_[k];
          if (!gaps.empty() && gaps.back().second == nextRow_ - 1)
            gaps.back().second = nextRow_;
          else
            gaps.emplace_back(nextRow_, nextRow_);
        }
      }
    } else if (cell.text.empty()) {
      // An empty text makes no cell, so a later control of the band can still fill the column.
      continue;
    }
    line.cells.push_back(std::move(cell));
  }
}

void LineRecorder::band(const Band& b, LineRole role, int level, int page, int y, const Read& read,
                        const std::vector<std::string>* key, bool total,
                        const std::vector<std::string>* context) {
  Line line;
  line.role = role;
  // A summary printed by hand belongs to the innermost group open.
  line.level = role == LineRole::Extra ? std::max(open_ - 1, 0) : level;
  line.page = page;
  line.y = y;
  line.height = b.height;
  line.total = total;
  if (key) line.key = *key;
  if (context) line.context = *context;
  // Page headers and footers take no row number and are not counted. The general total is the
  // exception: as a body line it can re-total the rows.
  const bool body = (role != LineRole::PageHeader && role != LineRole::PageFooter) || total;
  int range = -2;
  if (role == LineRole::GroupFooter) range = level;
  if (role == LineRole::Extra) range = open_ > 0 ? open_ - 1 : -1;
  if (total) range = -1;
  cellsOf(b, read, line, body, range);
  if (!body) {
    // A page's own line: it waits for nothing, but what waits from this page goes first.
    bool sameOrEarlier = true;
    // When a group header already waits on a later page, this line goes out ahead of it and the
    // header keeps waiting.
    for (const Line& p : pending_)
      if (p.page > page) sameOrEarlier = false;
    if (sameOrEarlier) flush();
    out_.append(line);
    return;
  }
  line.row = nextRow_++;
  // Counted only after cellsOf, so a line's own amounts play no part in deciding whether they
  // re-total.
  for (const LineCell& c : line.cells) count(c, line.row);
  finishLine(std::move(line));
}

void LineRecorder::detail(const Band& b, int page, int y, const Read& read, const Read& footerRead,
                          const std::function<double(const Control&)>& added) {
  Line line;
  line.role = LineRole::Detail;
  line.level = groups_;
  line.page = page;
  line.hidden = page < 0;
  line.y = y;
  line.height = page < 0 ? 0 : b.height;
  if (page >= 0) {
    cellsOf(b, read, line, true, -2);
  } else {
    for (const Control* c : innermostFooterTexts_) {
      const int col = columnOf(*c);
      Cell v = footerRead(*c);
      if (col < 0 || v.text.empty()) continue;
      if (std::any_of(line.cells.begin(), line.cells.end(),
                      [&](const LineCell& x) { return x.column == col; }))
        continue;
      LineCell cell;
      cell.column = col;
      cell.text = std::move(v.text);
      line.cells.push_back(std::move(cell));
    }
  }
  // This serves printed details too: an amount that a footer sums but the detail does not show
  // must be in the row, or the sum would not match the cents of its column. A column already
  // filled is left alone.
  for (std::size_t col = 0; col < addedShown_.size(); ++col) {
    const Control* s = addedShown_[col];
    if (!s) continue;
    const int k = static_cast<int>(col);
    if (std::any_of(line.cells.begin(), line.cells.end(),
                    [&](const LineCell& x) { return x.column == k; }))
      continue;
    LineCell cell;
    cell.column = k;
    cell.numeric = true;
    cell.number = roundHalfAway(added(*s), 2);
    cell.blankZero = blankZero(s->picture);
    line.cells.push_back(std::move(cell));
  }
  std::sort(line.cells.begin(), line.cells.end(),
            [](const LineCell& a, const LineCell& c) { return a.column < c.column; });
  line.row = nextRow_++;
  for (const LineCell& c : line.cells) count(c, line.row);
  finishLine(std::move(line));
}

void LineRecorder::finishLine(Line line) {
  // A hidden detail waits only behind lines already waiting, so rows stay in order; any other line
  // releases them first.
  if (line.role == LineRole::GroupHeader || (!pending_.empty() && line.hidden)) {
    pending_.push_back(std::move(line));
    return;
  }
  flush();
  std::sort(line.cells.begin(), line.cells.end(),
            [](const LineCell& a, const LineCell& c) { return a.column < c.column; });
  out_.append(line);
}

void LineRecorder::moved(int page, int dy) {
  for (Line& l : pending_)
    if (l.page >= 0) {
      l.page = page;
      l.y += dy;
    }
}

void LineRecorder::flush() {
  for (Line& l : pending_) {
    // Cells come in the order of the band's controls, and finishLine sorts only the lines it
    // writes directly.
    std::sort(l.cells.begin(), l.cells.end(),
              [](const LineCell& a, const LineCell& c) { return a.column < c.column; });
    out_.append(l);
  }
  pending_.clear();
}

}  // namespace kapor::runtime
