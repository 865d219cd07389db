#pragma once
// The band engine: breaks, sums, page overflow; produces the page model.
//
// The page header prints at the top of each page, the bands stack down from the detail area's
// top, and a band that does not fit ends the page: the page footer prints right below the
// detail area and a new page starts with the page header. A page starts only when something
// prints on it, so a page break after a footer never leaves an empty last page.
// On a page that is not the last, the page header's and footer's sums show the totals as they
// stood when that page's last band printed, so a running total equals the lines printed so far
// even when the details are hidden; the last page footer shows the grand totals.
// The layout's structure must not change once printing has started (sums are bound to their
// controls); printBand accepts the layout's own bands, or any band without sums.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/page.hpp"
#include "runtime/layout.hpp"
#include "runtime/line_recorder.hpp"

namespace kapor::runtime {

class ReportEngine {
 public:
  // Throws LayoutError when a sum names a reset group the layout does not have, or two groups
  // share a name.
  explicit ReportEngine(Layout layout);
  ~ReportEngine();

  Layout& layout();
  // Records the report's lines beside its pages (Document::lines): call before anything
  // prints. Off by default: a report that only prints pays nothing for them.
  void recordLines(LineSetup setup);
  // With the lines: what each footer's line keeps as its context (Line::context), read at
  // every detail; set before the first detail.
  void recordContext(std::function<std::vector<std::string>()> context);
  // Told of each page as soon as it is finished, with the document it belongs to: pages come
  // in order from 0, the last one at finish(), and the engine never changes a page it has
  // told of. Set before anything prints.
  void onPage(std::function<void(const Document& doc, std::size_t page)> done);
  // Pages that leave memory are dropped rather than spooled (PageList::forgetOlder): for a
  // document whose pages are read only as onPage tells of them.
  void forgetOlderPages();
  // Prints a detail: closes and reopens the groups whose break value changed (inner to
  // outer, then outer to inner), adds the sums, prints the detail band unless hidden.
  void printDetail();
  // Prints an extra band (a summary) at the current position, with page overflow.
  void printBand(const Band& band);
  // Closes every open group (footers inner to outer, with their page breaks), as the end of
  // the report does, so that a summary printed next follows the last footers. The next detail
  // opens the groups again with fresh sums.
  void closeGroups();
  // Prints a band at the foot of the page, right above the page footer: on a new page when the
  // current one has no room left for it below what it holds.
  void printAtFoot(const Band& band);
  // The values of the page footer's sums, in the order its controls stand: once the details
  // are printed, the grand totals its last page shows.
  std::vector<double> pageFooterSums();
  // Closes every open group and ends the last page. Without any detail the document still
  // has one page with its header and footer.
  void finish();
  const Document& document() const;
  // Finishes the report if finish() was not called, then hands over the document.
  Document takeDocument();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kapor::runtime
