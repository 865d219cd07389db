#include "runtime/engine.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/money.hpp"
#include "base/picture.hpp"
#include "base/text.hpp"
#include "runtime/printable.hpp"

namespace kapor::runtime {

namespace {

// ClosingPageHeader: the header of a page that a group footer opens, which shows the values
// of the group being closed.
enum class Role {
  PageHeader,
  ClosingPageHeader,
  PageFooter,
  GroupHeader,
  GroupFooter,
  Detail,
  Extra
};

bool isPageBand(Role r) {
  return r == Role::PageHeader || r == Role::ClosingPageHeader || r == Role::PageFooter;
}

bool printsSomething(const Band& band) {
  if (band.hidden) return false;
  if (band.height > 0) return true;
  for (const Control& c : band.controls) {
    if (!c.hidden) return true;
  }
  return false;
}

// Every sum's reset group must be a group of the layout, and no two groups share a name.
void checkGroupNames(const Layout& l) {
  for (std::size_t i = 0; i < l.groups.size(); ++i)
    for (std::size_t j = i + 1; j < l.groups.size(); ++j)
      if (!l.groups[i].name.empty() && l.groups[i].name == l.groups[j].name)
        throw LayoutError("the layout has two groups named \"" + l.groups[i].name + "\"");
  auto check = [&](const Band& b) {
    for (const Control& c : b.controls)
      if (c.kind == Control::Kind::Sum && !c.resetGroup.empty())
        groupIndex(l, c.resetGroup, "a sum's reset");
  };
  check(l.pageHeader);
  check(l.pageFooter);
  check(l.detail);
  for (const Group& g : l.groups) {
    check(g.header);
    check(g.footer);
  }
  for (const Band& b : l.extraBands) check(b);
}

}  // namespace

std::size_t groupIndex(const Layout& layout, const std::string& name, const std::string& use) {
  for (std::size_t i = 0; i < layout.groups.size(); ++i)
    if (layout.groups[i].name == name) return i;
  std::string known;
  for (const Group& g : layout.groups)
    if (!g.name.empty()) known += (known.empty() ? "" : ", ") + g.name;
  throw LayoutError(
      use + " names the group \"" + name + "\", which the layout does not have" +
      (known.empty() ? std::string(" (it has no named group)") : " (its groups: " + known + ")"));
}

struct ReportEngine::Impl {
  struct SumSlot {
    const Control* control;
    MoneySum sum;
    double shown = 0;  // the value when the current page's last band printed
    int reset = -1;    // index of the group whose start resets it; -1 never
  };

  Layout layout;
  Document doc;
  bool started = false;
  bool finished = false;
  bool pageOpen = false;
  bool pendingBreak = false;
  bool groupsOpen = false;
  int cursor = 0;
  std::vector<std::string> lastBreak;
  std::vector<std::string> nowBreak;  // break values given by a call, reusing their buffers
  std::vector<std::string_view> breaks;  // the detail's break values
  std::vector<SumSlot> sums;
  std::unordered_map<const Control*, std::size_t> sumIndex;
  // Values read at every detail: those of group footers and of the page header, which a page
  // opened by a footer shows for the group being closed.
  // Kept side by side, so that a detail stores them without looking a control up.
  std::vector<const Control*> footerValues;
  std::unordered_map<const Control*, std::size_t> footerIndex;
  std::vector<std::string> captured;
  std::vector<double> capturedNumber;
  std::vector<bool> hasCaptured;
  // The lines beside the pages, when asked for: what each sum added at the current detail.
  std::optional<LineSetup> lineSetup;
  std::unique_ptr<LineRecorder> lines;
  std::vector<double> added;
  std::function<std::vector<std::string>()> context;
  std::vector<std::string> capturedContext;
  std::function<void(const Document&, std::size_t)> pageDone;
  // The group headers that end the current page so far: where their runs start on the page
  // and the position before them. A band that overflows takes them along to the next page.
  struct TrailingHeaders {
    bool active = false;
    std::size_t texts = 0, lines = 0, images = 0;
    int cursor = 0;
  } trailing;

  explicit Impl(Layout l) : layout(std::move(l)) {
    checkGroupNames(layout);
    // Landscape turns a paper taller than wide; one already wider than tall prints as it is.
    const bool turn = layout.landscape && layout.paperWidth < layout.paperHeight;
    doc.paperWidth = turn ? layout.paperHeight : layout.paperWidth;
    doc.paperHeight = turn ? layout.paperWidth : layout.paperHeight;
    doc.landscape = doc.paperWidth > doc.paperHeight;
    if (turn) {
      // Pages break for the paper as printed: the detail area ends as far above the bottom
      // edge as it does on the upright paper, which leaves the page footer its room.
      Rect& a = layout.detailArea;
      const int below = layout.paperHeight - (a.y + a.height);
      a.height = std::max(0, doc.paperHeight - below - a.y);
    }
  }

  int areaBottom() const { return layout.detailArea.y + layout.detailArea.height; }

  void bindSums(const Band& band) {
    for (const Control& c : band.controls) {
      if (c.kind == Control::Kind::Sum) {
        sumIndex.emplace(&c, sums.size());
        const int reset = c.resetGroup.empty()
                              ? -1
                              : static_cast<int>(groupIndex(layout, c.resetGroup, "a sum's reset"));
        sums.push_back({&c, {}, 0, reset});
      }
    }
  }

  // Binds sums and footer values to their controls; from here on the layout is fixed.
  void start() {
    if (started) return;
    started = true;
    checkGroupNames(layout);  // the layout may have been changed since it was handed over
    bindSums(layout.pageHeader);
    bindSums(layout.pageFooter);
    for (const Group& g : layout.groups) {
      bindSums(g.header);
      bindSums(g.footer);
      for (const Control& c : g.footer.controls) {
        if (c.kind == Control::Kind::Value) footerValues.push_back(&c);
      }
    }
    for (const Control& c : layout.pageHeader.controls) {
      if (c.kind == Control::Kind::Value) footerValues.push_back(&c);
    }
    for (std::size_t i = 0; i < footerValues.size(); ++i) footerIndex.emplace(footerValues[i], i);
    captured.assign(footerValues.size(), std::string());
    capturedNumber.assign(footerValues.size(), 0.0);
    hasCaptured.assign(footerValues.size(), false);
    bindSums(layout.detail);
    for (const Band& b : layout.extraBands) bindSums(b);
    if (lineSetup) {
      doc.lines.landscape = doc.landscape;
      lines = std::make_unique<LineRecorder>(layout, *lineSetup, doc.lines);
      added.assign(sums.size(), 0);
    }
  }

  // A control as the lines record it: its printed text, its amount, a sum's reset group.
  LineRecorder::Cell cellOf(const Control& c, Role role) const {
    LineRecorder::Cell cell;
    cell.text = printedText(c, role);
    if (c.kind == Control::Kind::Sum) {
      const SumSlot& slot = sums[sumIndex.at(&c)];
      cell.number = isPageBand(role) ? slot.shown : slot.sum.value();
      cell.sum = true;
      cell.reset = slot.reset;
    } else if (c.kind == Control::Kind::Value && c.number) {
      const std::size_t* i = role == Role::GroupFooter ? capturedAt(c) : nullptr;
      cell.number = i ? capturedNumber[*i] : c.number();
    }
    return cell;
  }

  LineRecorder::Read reader(Role role) const {
    return [this, role](const Control& c) { return cellOf(c, role); };
  }

  int pageIndex() const { return static_cast<int>(doc.pages.size()) - 1; }

  void refreshShown() {
    for (SumSlot& s : sums) s.shown = s.sum.value();
  }

  // Where a footer value's last reading is kept; null before the first detail read it.
  const std::size_t* capturedAt(const Control& c) const {
    auto it = footerIndex.find(&c);
    return it != footerIndex.end() && hasCaptured[it->second] ? &it->second : nullptr;
  }

  std::string controlText(const Control& c, Role role) const {
    switch (c.kind) {
      case Control::Kind::Text:
        return c.text;
      case Control::Kind::Value: {
        if (role == Role::GroupFooter || role == Role::ClosingPageHeader) {
          if (const std::size_t* i = capturedAt(c)) return captured[*i];
        }
        if (c.field) return std::string(fitView(*c.field, c.fieldChars));
        return c.value ? c.value() : std::string();
      }
      case Control::Kind::Sum: {
        auto it = sumIndex.find(&c);
        if (it == sumIndex.end()) {
          throw std::logic_error("a sum control printed outside the report's layout");
        }
        const SumSlot& slot = sums[it->second];
        return formatNumber(isPageBand(role) ? slot.shown : slot.sum.value(),
                            c.picture.empty() ? "n17.2" : c.picture);
      }
      case Control::Kind::PageNumber: {
        int page = static_cast<int>(doc.pages.size());
        return c.text + (c.picture.empty() ? std::to_string(page) : formatNumber(page, c.picture));
      }
      case Control::Kind::Image:
      case Control::Kind::Line:
        break;
    }
    return {};
  }

  std::string printedText(const Control& c, Role role) const {
    std::string text = controlText(c, role);
    blankControls(text);
    // The mono face prints 12 characters to the inch: a text keeps to the columns of its
    // box, as on the text pages. The painters fit the other faces by measuring them.
    if (c.width > 0) {
      // No more bytes than columns: no more characters either, and nothing to cut. Most texts
      // are shorter than their box, so the face is looked at only for the others.
      const auto columns = static_cast<std::size_t>(std::lround(c.width * 12 / 1000.0));
      if (text.size() > columns && (c.font ? *c.font : layout.font).family == "Draft 12cpi")
        text = fitChars(text, columns);
    }
    return text;
  }

  void draw(const Band& band, int top, Role role) {
    Page& page = doc.pages.back();
    for (const Control& c : band.controls) {
      if (c.hidden) continue;
      if (c.kind == Control::Kind::Image) {
        page.images.push_back({c.x, top + c.y, c.width, c.height, c.text});
      } else if (c.kind == Control::Kind::Line) {
        page.lines.push_back({c.x, top + c.y, c.x + c.width, top + c.y + c.height});
      } else {
        std::string text = printedText(c, role);
        if (text.empty()) continue;
        page.texts.emplace_back(c.x, top + c.y, c.width, c.height, std::move(text), c.align,
                                c.font ? *c.font : layout.font);
      }
    }
  }

  // A page that a group footer opens shows in its header the group being closed.
  void openPage(Role opener) {
    const std::size_t texts = doc.pages.empty() ? 0 : doc.pages.back().texts.size();
    // A page holds about as many texts as the one before: room for them at once, not by
    // growing as they come.
    doc.pages.emplace_back().texts.reserve(texts);
    pageOpen = true;
    cursor = layout.detailArea.y;
    trailing.active = false;
    if (!layout.pageHeader.hidden) {
      const Role role = opener == Role::GroupFooter ? Role::ClosingPageHeader : Role::PageHeader;
      draw(layout.pageHeader, 0, role);
      if (lines)
        lines->band(layout.pageHeader, LineRole::PageHeader, 0, pageIndex(), 0, reader(role));
    }
  }

  // The last page's footer is the report's general total.
  void closePage(bool last = false) {
    if (!layout.pageFooter.hidden) {
      draw(layout.pageFooter, areaBottom(), Role::PageFooter);
      if (lines)
        lines->band(layout.pageFooter, LineRole::PageFooter, 0, pageIndex(), areaBottom(),
                    reader(Role::PageFooter), nullptr, last);
    }
    pageOpen = false;
    if (pageDone) pageDone(doc, doc.pages.size() - 1);
  }

  bool overflows(const Band& band) const {
    // A band taller than the whole area goes on a fresh page rather than looping forever.
    return cursor + band.height > areaBottom() && cursor > layout.detailArea.y;
  }

  // Finds room for a band that prints, starting a page when needed. False: it prints nothing.
  bool makeRoom(const Band& band, Role role) {
    if (!printsSomething(band)) return false;
    if (!pageOpen) {
      openPage(role);
    } else if (pendingBreak) {
      closePage();
      openPage(role);
    } else if (overflows(band)) {
      // Group headers never stay alone at the foot of a page: they go on with their first line.
      Page moved;
      int movedHeight = 0;
      if (trailing.active && trailing.cursor > layout.detailArea.y) {
        Page& page = doc.pages.back();
        auto take = [](auto& from, auto& to, std::size_t at) {
          to.assign(std::make_move_iterator(from.begin() + static_cast<std::ptrdiff_t>(at)),
                    std::make_move_iterator(from.end()));
          from.resize(at);
        };
        take(page.texts, moved.texts, trailing.texts);
        take(page.lines, moved.lines, trailing.lines);
        take(page.images, moved.images, trailing.images);
        movedHeight = cursor - trailing.cursor;
        cursor = trailing.cursor;
        if (lines && movedHeight > 0)
          lines->moved(pageIndex() + 1, layout.detailArea.y - trailing.cursor);
      }
      const int from = cursor;
      closePage();
      openPage(role);
      if (movedHeight > 0) {
        const int dy = cursor - from;
        Page& page = doc.pages.back();
        for (TextRun& t : moved.texts) {
          t.y += dy;
          page.texts.push_back(std::move(t));
        }
        for (LineRun& l : moved.lines) {
          l.y1 += dy;
          l.y2 += dy;
          page.lines.push_back(l);
        }
        for (ImageRun& im : moved.images) {
          im.y += dy;
          page.images.push_back(std::move(im));
        }
        cursor += movedHeight;
        if (overflows(band)) {
          closePage();
          openPage(role);
        }
      }
    }
    pendingBreak = false;
    return true;
  }

  void place(const Band& band, Role role, int level = 0) {
    if (lines && role != Role::Detail) {
      // A footer's key: the break values of its group and of the groups outside it.
      std::vector<std::string> key;
      if (role == Role::GroupFooter)
        key.assign(
            lastBreak.begin(),
            lastBreak.begin() +
                std::min<std::ptrdiff_t>(level + 1, static_cast<std::ptrdiff_t>(lastBreak.size())));
      const LineRole lr = role == Role::GroupHeader   ? LineRole::GroupHeader
                          : role == Role::GroupFooter ? LineRole::GroupFooter
                                                      : LineRole::Extra;
      lines->band(band, lr, level, pageIndex(), cursor, reader(role),
                  role == Role::GroupFooter ? &key : nullptr, false,
                  role == Role::GroupFooter ? &capturedContext : nullptr);
    }
    if (role != Role::GroupHeader) {
      trailing.active = false;
    } else if (!trailing.active) {
      const Page& page = doc.pages.back();
      trailing = {true, page.texts.size(), page.lines.size(), page.images.size(), cursor};
    }
    draw(band, cursor, role);
    cursor += band.height;
    refreshShown();
  }

  void emit(const Band& band, Role role, int level = 0) {
    if (makeRoom(band, role)) place(band, role, level);
  }

  void openGroups(std::size_t from) {
    for (std::size_t g = from; g < layout.groups.size(); ++g) {
      for (SumSlot& s : sums) {
        if (s.reset == static_cast<int>(g)) s.sum.reset();
      }
      if (lines) lines->groupOpened(g);
      emit(layout.groups[g].header, Role::GroupHeader, static_cast<int>(g));
    }
  }

  void closeGroups(std::size_t downTo) {
    for (std::size_t g = layout.groups.size(); g-- > downTo;) {
      emit(layout.groups[g].footer, Role::GroupFooter, static_cast<int>(g));
      if (lines) lines->groupClosed(g);
      if (layout.groups[g].pageAfterFooter) pendingBreak = true;
    }
  }

  void checkNotFinished() const {
    if (finished) throw std::logic_error("the report has already finished");
  }

  // A group's break value at the current detail: read in place where the group names a text.
  std::string_view breakAt(std::size_t i) {
    const Group& g = layout.groups[i];
    if (g.breakOn) return *g.breakOn;
    if (g.breakValue) return nowBreak[i] = g.breakValue();
    return {};
  }

  void printDetail() {
    checkNotFinished();
    start();
    const std::size_t n = layout.groups.size();
    nowBreak.resize(n);
    breaks.resize(n);
    for (std::size_t i = 0; i < n; ++i) breaks[i] = breakAt(i);
    lastBreak.resize(n);
    std::size_t changed = 0;
    if (!groupsOpen) {
      groupsOpen = true;
      openGroups(0);
    } else {
      while (changed < n && breaks[changed] == lastBreak[changed]) ++changed;
      if (changed < n) {
        closeGroups(changed);  // its footers are keyed by the values before this detail
        openGroups(changed);
      }
    }
    for (std::size_t i = changed; i < n; ++i) lastBreak[i].assign(breaks[i]);

    bool visible = makeRoom(layout.detail, Role::Detail);
    for (std::size_t i = 0; i < sums.size(); ++i) {
      SumSlot& s = sums[i];
      const Control& c = *s.control;
      if (!c.sourceValue && !c.source) continue;
      const double v = c.sourceValue ? *c.sourceValue : c.source();
      s.sum.add(v);
      if (lines) added[i] = v;
    }
    for (std::size_t i = 0; i < footerValues.size(); ++i) {
      const Control* c = footerValues[i];
      if (c->field)
        captured[i].assign(fitView(*c->field, c->fieldChars));
      else if (c->value)
        captured[i] = c->value();
      else
        captured[i].clear();
      if (lines && c->number) capturedNumber[i] = c->number();
      hasCaptured[i] = true;
    }
    if (lines && context) capturedContext = context();
    const int top = cursor;
    if (visible) place(layout.detail, Role::Detail);
    if (lines)
      lines->detail(layout.detail, visible ? pageIndex() : -1, top, reader(Role::Detail),
                    reader(Role::GroupFooter),
                    [this](const Control& c) { return added[sumIndex.at(&c)]; });
  }

  void endGroups() {
    checkNotFinished();
    start();
    if (groupsOpen) closeGroups(0);
    groupsOpen = false;
  }

  void printAtFoot(const Band& band) {
    checkNotFinished();
    start();
    if (!makeRoom(band, Role::Extra)) return;
    cursor = std::max(cursor, areaBottom() - band.height);
    place(band, Role::Extra);
  }

  std::vector<double> pageFooterSums() {
    start();
    std::vector<double> out;
    for (const Control& c : layout.pageFooter.controls)
      if (c.kind == Control::Kind::Sum) out.push_back(sums[sumIndex.at(&c)].sum.value());
    return out;
  }

  void finish() {
    if (finished) return;
    start();
    if (groupsOpen) closeGroups(0);
    groupsOpen = false;
    if (!pageOpen) openPage(Role::PageHeader);
    refreshShown();
    closePage(true);
    if (lines) lines->flush();
    pendingBreak = false;
    finished = true;
  }
};

ReportEngine::ReportEngine(Layout layout) : impl_(std::make_unique<Impl>(std::move(layout))) {}
ReportEngine::~ReportEngine() = default;

Layout& ReportEngine::layout() { return impl_->layout; }

void ReportEngine::recordContext(std::function<std::vector<std::string>()> context) {
  impl_->context = std::move(context);
}

void ReportEngine::recordLines(LineSetup setup) {
  if (impl_->started) throw std::logic_error("the lines are recorded from the report's start");
  impl_->lineSetup = std::move(setup);
}

void ReportEngine::onPage(std::function<void(const Document&, std::size_t)> done) {
  impl_->pageDone = std::move(done);
}

void ReportEngine::forgetOlderPages() { impl_->doc.pages.forgetOlder(); }

void ReportEngine::printDetail() { impl_->printDetail(); }

void ReportEngine::printBand(const Band& band) {
  impl_->checkNotFinished();
  impl_->start();
  impl_->emit(band, Role::Extra);
}

void ReportEngine::closeGroups() { impl_->endGroups(); }

void ReportEngine::printAtFoot(const Band& band) { impl_->printAtFoot(band); }

std::vector<double> ReportEngine::pageFooterSums() { return impl_->pageFooterSums(); }

void ReportEngine::finish() { impl_->finish(); }

const Document& ReportEngine::document() const { return impl_->doc; }

Document ReportEngine::takeDocument() {
  impl_->finish();
  return std::move(impl_->doc);
}

}  // namespace kapor::runtime
