#pragma once
// The page model the band engine produces and every renderer consumes.
// Coordinates and sizes are thousandths of an inch from the top-left corner of the paper.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "output/error.hpp"
#include "output/lines.hpp"

namespace kapor::runtime {

enum class Align { Left, Right, Center };

struct FontSpec {
  // "Draft 12cpi" (a 12 characters-per-inch mono face) or a family name such as "Arial".
  std::string family = "Draft 12cpi";
  double size = 10;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  unsigned color = 0;  // 0xRRGGBB
};

struct TextRun {
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;
  Align align = Align::Left;
  FontSpec font;
};

struct LineRun {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int thickness = 10;
};

struct ImageRun {
  int x = 0, y = 0, width = 0, height = 0;
  std::string path;  // a PNG or JPEG file; empty = the built-in logo
};

struct Page {
  std::vector<TextRun> texts;
  std::vector<LineRun> lines;
  std::vector<ImageRun> images;
};

// The pages of a document. The newest pages stay in memory; older ones move to an unnamed
// spool file, so a report of thousands of pages holds a few of them at a time. Copies share
// the spool (a page written there never changes). A document whose pages are read only as
// they finish may let the older ones go instead (forgetOlder()).
class PageList {
 public:
  // Pages kept in memory before the oldest of them goes to the spool.
  static constexpr std::size_t kResident = 64;

  PageList() = default;
  PageList(std::vector<Page> pages);  // NOLINT: documents built by hand
  PageList(std::initializer_list<Page> pages) : PageList(std::vector<Page>(pages)) {}

  std::size_t size() const { return spooled() + resident_.size(); }
  bool empty() const { return size() == 0; }

  // Appends a page; the one before it may leave memory. Throws OutputError when the
  // spool cannot be written.
  Page& emplace_back();
  void push_back(Page page) { emplace_back() = std::move(page); }
  // The last page, always in memory.
  Page& back();
  const Page& back() const;
  // A page still in memory (the newest kResident), for changing it; std::logic_error else.
  Page& edit(std::size_t i);
  // From now on a page that leaves memory is dropped, not spooled: for pages nobody reads
  // again once they are finished. Reading one dropped throws OutputError; size() still
  // counts it.
  void forgetOlder() { forget_ = true; }

  // A copy of the page, read back from the spool when it has left memory.
  Page operator[](std::size_t i) const;
  // Calls f(const Page&) without copying a page held in memory.
  template <class F>
  void visit(std::size_t i, F&& f) const {
    if (i >= spooled() && i < size()) {
      f(resident_[i - spooled()]);
    } else {
      const Page p = (*this)[i];
      f(p);
    }
  }

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Page;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Page;
    const_iterator(const PageList* list, std::size_t i) : list_(list), i_(i) {}
    Page operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

   private:
    const PageList* list_;
    std::size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  struct Spool;

 private:
  // Where a dropped page would start.
  static constexpr std::uint64_t kDropped = ~std::uint64_t{0};

  std::size_t spooled() const { return offsets_.size(); }

  std::shared_ptr<Spool> spool_;
  std::vector<std::uint64_t> offsets_;  // where each spooled page starts, pages 0..n-1
  std::deque<Page> resident_;           // the pages after them
  bool forget_ = false;
};

struct Document {
  int paperWidth = 8500;  // as laid out (already swapped for landscape)
  int paperHeight = 11000;
  bool landscape = false;
  std::string title;
  PageList pages;
  // The lines the pages were printed from, when the engine was asked to record them.
  LineList lines;
  // Reads the movements behind a footer's line again (set by reports that can).
  std::shared_ptr<const DrillDown> drillDown;
};

}  // namespace kapor::runtime
