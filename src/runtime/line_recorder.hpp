#pragma once
// What the band engine records beside its pages when asked: each band that prints as a line of
// cells by column, with its role and level; hidden details as the rows their footers sum; and
// the sums that re-total the rows above them marked so, with where their rows start.
//
// Columns come from the layout before anything prints: every control of the group bands, the
// detail, the extra bands and the page footer, by its left edge (its right edge when
// right-aligned), left to right. A sum is a re-total of its rows exactly when the amounts in
// its column since its group started (totals aside) add up to it to the cent; otherwise it is
// a value as it stands and counts like any other amount, except in an extra band: a summary
// printed by hand is left out of the totals below it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "output/lines.hpp"
#include "runtime/layout.hpp"

namespace kapor::runtime {

// The page header's part in the lines: the texts for the top of a sheet and the headings
// over the columns.
struct LineSetup {
  std::vector<std::string> titles;
  struct Heading {
    std::string text;
    int x = 0, width = 0;
  };
  std::vector<Heading> headings;
};

class LineRecorder {
 public:
  // A control as it prints: its text, its amount, and for a sum the group whose start resets
  // it (-1 never).
  struct Cell {
    std::string text;
    std::optional<double> number;
    bool sum = false;
    int reset = -1;
  };
  using Read = std::function<Cell(const Control&)>;

  LineRecorder(const Layout& layout, const LineSetup& setup, LineList& out);

  void groupOpened(std::size_t g);
  void groupClosed(std::size_t g);
  // A band that printed: a group header or footer (at level g, with the group's key for a
  // footer), an extra band or a page band (the last page footer is the general total).
  void band(const Band& b, LineRole role, int level, int page, int y, const Read& read,
            const std::vector<std::string>* key = nullptr, bool total = false,
            const std::vector<std::string>* context = nullptr);
  // A detail: the band's cells when it printed (page >= 0); when hidden, the texts the
  // innermost group's footer shows for it. Then, in each column that sums, what its sum added.
  void detail(const Band& b, int page, int y, const Read& read, const Read& footerRead,
              const std::function<double(const Control&)>& added);
  // The group headers that ended a page went on to the next: `dy` further down on `page`.
  void moved(int page, int dy);
  // Writes what waits (the group headers at the foot of the page so far).
  void flush();

 private:
  int columnOf(const Control& c) const;
  std::int64_t startOf(int group) const;
  void cellsOf(const Band& b, const Read& read, Line& line, bool body, int rangeGroup);
  void finishLine(Line line);
  void count(const LineCell& c, std::int64_t row);

  LineList& out_;
  std::unordered_map<const Control*, int> columnOfControl_;
  std::vector<std::pair<bool, int>> keys_;  // per column: right-aligned, its edge
  // Per column, the sum whose additions a hidden detail shows there (innermost group footer's
  // first); null for columns without sums.
  std::vector<const Control*> addedShown_;
  const Control* innermostFooterGroup_ = nullptr;
  std::vector<const Control*> innermostFooterTexts_;
  int groups_ = 0;
  int open_ = 0;  // groups open, outermost first
  std::int64_t nextRow_ = 0;
  // Cents of the amounts in each column that are values as they stand, over all rows so far;
  // and as they stood where each group last started.
  std::vector<std::int64_t> cents_;
  // Per column, the runs of rows (first, last) of summaries printed by hand (extra bands)
  // whose amounts re-total nothing above them: totals leave them out rather than count them
  // twice.
  std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> skipped_;
  std::vector<std::vector<std::int64_t>> groupCents_;
  std::vector<std::int64_t> groupRow_;
  std::vector<Line> pending_;  // trailing group headers
};

}  // namespace kapor::runtime
