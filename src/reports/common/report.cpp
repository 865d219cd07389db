#include "reports/common/report.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <regex>
#include <stdexcept>
#include <unordered_set>

#include "base/text.hpp"
#include "expr/view.hpp"
#include "reports/common/row_fields.hpp"
#include "runtime/drill_down.hpp"

namespace kapor::reports {

namespace {

// The frame's header: four lines from the top margin, a gap, then LOC:INFORME, the title and
// the period, one line each. The column headings stand right above the detail area.
constexpr int kHeaderTop = 200;
constexpr int kLine = 167;
constexpr int kGap = 40;
constexpr int kHeadingsAbove = kLine + kGap;
// The header's last line stands on the line right above the headings, never nearer: where the
// area starts too high for that, the header's lines go up, by at most this much (the tightest
// full header, over an area starting at 1563)...
constexpr int kMaxRaise = 53;
// ...and an area starting higher still comes down to where the full header ends.
constexpr int kFullHeaderArea = 1573;
// The compact header keeps the detail lines' pitch; its top line goes no higher than this.
constexpr int kCompactLine = 146;
constexpr int kCompactTop = 50;

struct Geometry {
  runtime::Rect area;
  int paperWidth = 8500, paperHeight = 11000;
  int detailWidth = 0, detailHeight = 0;  // of the detail band; 0 where the line leaves it empty
};

[[noreturn]] void badGeometry(std::string_view line, const char* why) {
  throw runtime::LayoutError("geometry line \"" + std::string(line) + "\": " + why);
}

// The n numbers inside the parentheses that follow `tag`; an empty item is nullopt.
std::vector<std::optional<int>> items(std::string_view line, std::string_view tag, std::size_t n) {
  const std::size_t at = line.find(tag);
  if (at == std::string_view::npos) return {};
  std::string_view rest = line.substr(at + tag.size());
  const std::size_t close = rest.find(')');
  if (close == std::string_view::npos) badGeometry(line, "a parenthesis is not closed");
  rest = rest.substr(0, close);
  std::vector<std::optional<int>> out;
  while (out.size() < n) {
    const std::size_t comma = rest.find(',');
    const std::string item = trim(rest.substr(0, comma));
    if (item.empty()) {
      out.emplace_back();
    } else {
      int v = 0;
      auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
      if (ec != std::errc() || end != item.data() + item.size()) badGeometry(line, "not a number");
      out.emplace_back(v);
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  if (out.size() != n) badGeometry(line, "an item is missing");
  return out;
}

Geometry parseGeometry(std::string_view line) {
  Geometry g;
  auto area = items(line, "#REPORT,AT(", 4);
  if (area.empty()) badGeometry(line, "no #REPORT,AT(x,y,width,height)");
  for (const auto& v : area)
    if (!v) badGeometry(line, "the report's area needs all four numbers");
  g.area = {*area[0], *area[1], *area[2], *area[3]};
  auto paper = items(line, "PAPER(PAPER:USER,", 2);
  if (!paper.empty() && paper[0] && paper[1]) {
    g.paperWidth = *paper[0];
    g.paperHeight = *paper[1];
  }
  auto detail = items(line, "#DETAIL,AT(", 4);
  if (!detail.empty()) {
    g.detailWidth = detail[2].value_or(0);
    g.detailHeight = detail[3].value_or(0);
  }
  return g;
}

// The header's lines below the four of the top: LOC:INFORME always, the title when there is
// one, the period when it stands under them.
int stackedLines(const Header& h) {
  std::string title;
  for (const auto& t : h.titles) title += t;
  return 1 + (title.empty() ? 0 : 1) +
         (h.period == Period::Words || h.period == Period::Numbers ? 1 : 0);
}

int pitch(const Header& h) { return h.period == Period::BesideHeadings ? kCompactLine : kLine; }

// Where the header's first line stands, so that its last line ends where the headings' line
// begins, and no lower than the full header's top.
int headerTop(const Header& h, int headingsY) {
  return std::min(kHeaderTop, headingsY - (4 * pitch(h) + kGap + stackedLines(h) * pitch(h)));
}

// The y of the header's line `i`: 0 to 3 the four lines of the top, 4 on the stacked ones.
int headerLineY(const Header& h, int top, int i) {
  return top + i * pitch(h) + (i >= 4 ? kGap : 0);
}

// The one rule that makes the frame's header fit (see Header).
runtime::Rect detailArea(const Geometry& geo, const Header& h) {
  runtime::Rect a = geo.area;
  const int top = headerTop(h, a.y - kHeadingsAbove);
  const int lowest = h.period == Period::BesideHeadings ? kCompactTop : kHeaderTop - kMaxRaise;
  if (top >= lowest) return a;
  const int bottom = a.y + a.height;
  a.y = h.period == Period::BesideHeadings ? a.y + lowest - top : std::max(a.y, kFullHeaderArea);
  a.height = bottom - a.y;
  return a;
}

// A text centred over [x, x + width).
runtime::Control centred(std::string text, int x, int y, int width) {
  runtime::Control c;
  c.kind = runtime::Control::Kind::Text;
  c.text = std::move(text);
  c.x = x;
  c.y = y;
  c.width = width;
  c.height = kLine;
  c.align = runtime::Align::Center;
  return c;
}

runtime::Band pageHeader(ReportRow& r, const Header& h, const runtime::Layout& l,
                         const Geometry& geo, const Grid& g) {
  runtime::HeaderSpec spec;
  spec.titles = h.titles;
  spec.reference = h.reference;
  spec.period = h.period == Period::Words;
  for (const Heading& x : h.headings)
    spec.headings.push_back({x.text, g.col(x.column), Grid::chars(x.width), x.align});
  spec.headings.push_back({h.debitHeading, g.debitX(), Grid::amountWidth(), runtime::Align::Right});
  spec.headings.push_back(
      {h.creditHeading, g.creditX(), Grid::amountWidth(), runtime::Align::Right});
  // The header spans the detail band where that is wider than the area.
  runtime::Layout span = l;
  span.detailArea.width = std::max(l.detailArea.width, geo.detailWidth);
  runtime::Band b = r.run.pageHeader(spec, span);
  // The frame lays its lines out from its own top at its own pitch; they move to the lines
  // this header stands on. The headings and the rule, last in the band, stay where they are.
  const int top = headerTop(h, g.headingsY());
  const int stackedY = kHeaderTop + 4 * kLine + kGap;
  if (b.controls.size() <= spec.headings.size() ||
      b.controls.back().kind != runtime::Control::Kind::Line)
    throw std::logic_error("the frame's page header no longer ends in its headings and rule");
  const std::size_t lines = b.controls.size() - spec.headings.size() - 1;
  for (std::size_t n = 0; n < lines; ++n) {
    runtime::Control& c = b.controls[n];
    const int i = c.y < stackedY ? (c.y - kHeaderTop) / kLine : 4 + (c.y - stackedY) / kLine;
    c.y = headerLineY(h, top, i);
    if (c.kind != runtime::Control::Kind::Image) c.height = pitch(h);
  }
  const int lastY = headerLineY(h, top, 3 + stackedLines(h));
  const int x = span.detailArea.x, width = span.detailArea.width;
  if (h.period == Period::BesideHeadings) {
    b.controls.push_back(h.periodWidth > 0 ? centred(r.run.PER_PRO(), g.col(h.periodColumn),
                                                     g.headingsY(), Grid::chars(h.periodWidth))
                                           : centred(r.run.PER_PRO(), x, g.headingsY(), width));
  } else if (h.period == Period::Numbers) {
    const GlobalSelection& s = r.sel();
    b.controls.push_back(
        centred("Periodo Contable : " + fitChars(s.ANO_A, 4) + " " + fitChars(s.MES_M, 2), x, lastY,
                width));
  }
  return b;
}

// The page footer holds the sums the definition says print its general total.
void checkTotalSums(const runtime::Layout& l, const ReportDef<ReportRow>& d) {
  if (d.total.kind == TotalKind::None) return;
  std::size_t sums = 0;
  for (const auto& c : l.pageFooter.controls) sums += c.kind == runtime::Control::Kind::Sum;
  if (d.total.debitSum >= sums || d.total.creditSum >= sums)
    throw runtime::LayoutError(d.info.displayName + ": the general total names sum " +
                               std::to_string(std::max(d.total.debitSum, d.total.creditSum)) +
                               " of the page footer, which has " + std::to_string(sums));
}

runtime::Layout buildLayout(ReportRow& r, const ReportDef<ReportRow>& d) {
  const Geometry geo = parseGeometry(d.geometry);
  runtime::Layout l;
  l.paperWidth = geo.paperWidth;
  l.paperHeight = geo.paperHeight;
  l.detailArea = detailArea(geo, d.header);
  l.font = d.font;
  l.geometryLine = d.geometry;
  const Grid g(l.detailArea.x, d.amounts, r.n, l.detailArea.y - kHeadingsAbove);
  l.pageHeader = pageHeader(r, d.header, l, geo, g);
  if (d.headerFields)
    for (auto& c : d.headerFields(r, g)) l.pageHeader.controls.push_back(std::move(c));
  if (d.groups) l.groups = d.groups(r, g);
  if (d.detail) {
    l.detail = d.detail(r, g);
  } else {
    l.detail.hidden = true;
  }
  if (l.detail.height == 0) l.detail.height = geo.detailHeight;
  l.pageFooter = d.pageFooter ? d.pageFooter(r, g) : generalTotalFooter(g);
  if (d.extraBands) l.extraBands = d.extraBands(r, g);
  checkTotalSums(l, d);
  return l;
}

// Which groups break on fields of the movements they hold, so that a footer's key reads its
// movements again: a group named after a field of MCN, or one of the row's tuple groups, whose
// break value was those fields' at every detail printed. The fields the order sorts on before
// a group's own and that are no group's (a voucher, where the groups are accounts) go with its
// key as the footer's context: they must stay the same through each run of the group, and no
// key with its context may start a second run. Only for runs that keep their lines, and for
// reports that print one detail per movement.
class DrillKeys {
 public:
  void start(ReportRow& r, const ReportDef<ReportRow>& d) {
    if (!r.run.keepsLines()) return;
    groups_ = &r.run.engine().layout().groups;
    const bool eachRow = d.printEachRow || r.printsEachRowItself;
    for (const runtime::Group& g : *groups_) {
      std::vector<int> fields;
      const auto tuple = r.tupleGroups.find(g.name);
      if (eachRow && g.breakValue) {
        if (tuple == r.tupleGroups.end()) {
          if (const int f = r.mcn.def().fieldIndex(g.name); f >= 0) fields.push_back(f);
        } else {
          for (const std::string& name : tuple->second)
            fields.push_back(r.mcn.def().fieldIndex(name));
          if (std::find(fields.begin(), fields.end(), -1) != fields.end()) fields.clear();
        }
      }
      fields_.push_back(std::move(fields));
      tuple_.push_back(tuple != r.tupleGroups.end());
    }
    lastBreaks_.resize(fields_.size());
    lastContext_.resize(fields_.size());
    runs_.resize(fields_.size());
    r.run.engine().recordContext([this, &r] {
      std::vector<std::string> v;
      for (int f : context_) v.push_back(clip(r.mcn.text(f)));
      return v;
    });
  }
  bool on() const { return groups_ != nullptr; }
  // The fields the keys and the context are read from: a read that decodes only the fields
  // it is given must decode these too.
  std::vector<std::string> neededFields(const ReportRow& r) const {
    std::vector<std::string> names;
    for (const auto& fields : fields_)
      for (int f : fields) names.push_back(r.mcn.def().field(f).name);
    for (int f : context_) names.push_back(r.mcn.def().field(f).name);
    return names;
  }

  // The order the movements come in: "MCN:ANO,MCN:MES,..." or "MCN.ANO,MCN.MES,...".
  void setOrder(const ReportRow& r, const std::string& order) {
    if (!groups_ || ordered_) return;
    ordered_ = true;
    std::vector<int> fields;
    for (std::string item : splitList(order)) {
      item = trim(item);
      if (const auto dot = item.find_first_of(".:"); dot != std::string::npos)
        item = item.substr(dot + 1);
      const int f = r.mcn.def().fieldIndex(item);
      if (f < 0) break;  // an expression: what follows is not known to sort
      fields.push_back(f);
    }
    // Fields of a group's break value, also where its key is off for a drill-down.
    std::vector<int> grouped;
    for (std::size_t g = 0; g < groups_->size(); ++g) {
      grouped.push_back(r.mcn.def().fieldIndex((*groups_)[g].name));
      if (const auto t = r.tupleGroups.find((*groups_)[g].name); t != r.tupleGroups.end())
        for (const std::string& name : t->second) grouped.push_back(r.mcn.def().fieldIndex(name));
    }
    for (int f : fields)
      if (std::find(grouped.begin(), grouped.end(), f) == grouped.end()) context_.push_back(f);
    // A group's context: the context fields before the first of its own in the order (all of
    // them when none is there).
    for (std::size_t g = 0; g < fields_.size(); ++g) {
      std::size_t n = 0;
      auto at = fields.end();
      for (int own : fields_[g]) at = std::min(at, std::find(fields.begin(), fields.end(), own));
      for (auto it = fields.begin(); it != at; ++it)
        if (std::find(context_.begin(), context_.end(), *it) != context_.end()) ++n;
      before_.push_back(n);
    }
  }

  // After a row of a report that prints its own details: `printed` details for it.
  void printedOf(const ReportRow& r, std::size_t printed) {
    if (!groups_) return;
    if (printed == 1) return check(r);
    // A movement printed in no detail, or in several, is not what its footers add up.
    for (auto& fields : fields_) fields.clear();
  }

  void check(const ReportRow& r) {
    if (!groups_) return;
    std::vector<std::string> context;
    for (int f : context_) context.push_back(clip(r.mcn.text(f)));
    std::string breaks;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const std::string value = clip((*groups_)[i].breakValue());
      breaks += value;
      breaks += '\x1f';
      if (fields_[i].empty()) continue;
      std::string own;
      if (tuple_[i]) {
        for (int f : fields_[i]) own += clip(r.mcn.text(f)) + '\x1f';
      } else {
        own = clip(r.mcn.text(fields_[i].front()));
      }
      if (value != own) {
        fields_[i].clear();
        continue;
      }
      std::string mine;
      for (std::size_t c = 0; c < before_.at(i); ++c) mine += context[c] + '\x1f';
      if (breaks == lastBreaks_[i]) {
        if (mine != lastContext_[i]) fields_[i].clear();  // the context changed within a run
        continue;
      }
      lastBreaks_[i] = breaks;
      lastContext_[i] = mine;
      if (!runs_[i].insert(mine + '\x1e' + breaks).second) fields_[i].clear();
    }
  }

  runtime::DrillSource source(const ReportRow& r) const {
    runtime::DrillSource s;
    for (std::size_t g = 0; g < fields_.size(); ++g) {
      runtime::DrillSource::Key k;
      for (int f : fields_[g]) k.fields.push_back(r.mcn.def().field(f).name);
      k.tuple = tuple_[g];
      s.keys.push_back(std::move(k));
    }
    for (int f : context_) s.contextFields.push_back(r.mcn.def().field(f).name);
    s.contextBefore = before_;
    if (s.contextBefore.size() != s.keys.size())
      for (auto& k : s.keys) k.fields.clear();
    s.titles = r.run.lineSetup().titles;
    return s;
  }

 private:
  static std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out(1);
    for (char ch : s) {
      if (ch == ',')
        out.emplace_back();
      else
        out.back() += ch;
    }
    return out;
  }

  const std::vector<runtime::Group>* groups_ = nullptr;
  bool ordered_ = false;
  std::vector<std::vector<int>> fields_;  // per group: its key's fields; none: no drill-down
  std::vector<bool> tuple_;               // per group: its break value is a tuple
  std::vector<int> context_;
  std::vector<std::size_t> before_;
  std::vector<std::string> lastBreaks_, lastContext_;  // per group: its current run
  std::vector<std::unordered_set<std::string>> runs_;  // per group: the keys of its runs
};

// The order list of a statement: what follows its last " ORDER BY ".
std::string statementOrder(const std::string& sql) {
  const std::string u = upper(sql);
  const std::size_t at = u.rfind(" ORDER BY ");
  return at == std::string::npos ? std::string() : sql.substr(at + 10);
}

// The unit the general total prints in: the fewer decimals of its two sums' pictures, since
// a footer of whole pesos cannot show the cents it would be compared to.
int totalDecimals(const runtime::Layout& l, const ReportDef<ReportRow>& d) {
  std::vector<std::string> pictures;
  for (const auto& c : l.pageFooter.controls)
    if (c.kind == runtime::Control::Kind::Sum) pictures.push_back(c.picture);
  return std::min(pictureDecimals(pictures.at(d.total.debitSum)),
                  pictureDecimals(pictures.at(d.total.creditSum)));
}

// Lines across the detail area, for the last page's foot.
runtime::Band footNote(const runtime::Layout& l, const std::vector<std::string>& lines) {
  constexpr int kNoteLine = 167;
  runtime::Band b;
  b.height = kNoteLine * static_cast<int>(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    runtime::Control c;
    c.text = lines[i];
    c.x = l.detailArea.x;
    c.y = kNoteLine * static_cast<int>(i);
    c.width = l.detailArea.width;
    c.height = kNoteLine;
    b.controls.push_back(std::move(c));
  }
  return b;
}

// The database's sums of the given aggregate columns over the rows the report read.
using SumRows = std::function<std::vector<double>(const std::vector<std::string>&)>;

bool provesTotals(const ReportRow& r, const ReportDef<ReportRow>& d) {
  return d.total.kind != TotalKind::None && r.m.proveTotals;
}

// After the last row: the groups close, and the grand totals they leave printed must be what
// the database sums over the same rows. A difference goes on the last page's foot and ends
// the run as failed once its pages are out.
void proveTotals(ReportRow& r, const ReportDef<ReportRow>& d, const SumRows& sumRows) {
  if (!provesTotals(r, d)) return;
  runtime::ReportEngine& e = r.run.engine();
  e.closeGroups();
  const std::vector<double> printed = e.pageFooterSums();
  std::vector<std::string> lines;
  try {
    const auto sums = sumRows(proofSums(d.total.kind, r.m.db().dialect()));
    lines =
        totalDifferences(d.total.kind, printed.at(d.total.debitSum), printed.at(d.total.creditSum),
                         provedTotals(d.total.kind, sums), totalDecimals(e.layout(), d));
  } catch (const data::DataError& err) {
    lines = {"El Total General no se pudo comprobar con la base de datos:", err.what()};
  }
  if (lines.empty()) return;
  e.printAtFoot(footNote(e.layout(), lines));
  std::string message;
  for (const auto& l : lines) message += (message.empty() ? "" : "\n") + l;
  r.run.totalsDiffer(message);
}

// Start, control security, the day-filter flag and the open report: false when the run
// stops without a report.
bool open(ReportRow& r, const ReportDef<ReportRow>& d) {
  if (!r.run.start()) return false;
  r.scope = r.run.scope();
  r.scope.addRecord("MCN", &r.mcn);
  if (d.secureCancel) r.run.secureCancel(d.info.displayName);
  if (d.sql.dayFilter) r.dayFlag = readDayFilterFlag(r.m);
  r.run.open(buildLayout(r, d), d.pageAfter);
  return !d.prepare || d.prepare(r);
}

// One row, once its debit and credit are in r.n: the report's step, the detail and its
// "Archivo" line. False when the step stopped the run.
bool stepRow(ReportRow& r, const ReportDef<ReportRow>& d, DrillKeys& keys) {
  const std::size_t printed = r.printed();
  if (d.row) d.row(r);
  if (r.stopped()) return false;
  if (d.printEachRow) {
    r.run.printDetail();
    keys.check(r);
    if (d.fileLine && r.run.archivo()) r.run.writeLine(d.fileLine(r));
  } else if (r.printsEachRowItself) {
    keys.printedOf(r, r.printed() - printed);
  }
  return true;
}

// One movement: the split, then its step.
bool takeRow(ReportRow& r, const ReportDef<ReportRow>& d, int iTipo, int iValor, DrillKeys& keys) {
  r.n.split(r.mcn.text(iTipo), r.mcn.real(iValor));
  return stepRow(r, d, keys);
}

// Whether this run may read the report's groups instead of its movements (ReportDef::groupedBy).
bool readsGroups(const ReportRow& r, const ReportDef<ReportRow>& d) {
  return !d.groupedBy.empty() && d.printEachRow && r.moreFields.empty() &&
         r.run.engine().layout().detail.hidden && !r.run.keepsLines() &&
         !(d.fileLine && r.run.archivo());
}

// What a group's row sums: its debit and its credit, exact to the cent (data::exactSum). A
// nature is a debit as Nature::split and the proof read it.
std::vector<std::string> groupSums(data::Dialect d) { return proofSums(TotalKind::Split, d); }

void takeGroupSums(ReportRow& r, const std::vector<double>& sums) {
  const std::vector<double> t = provedTotals(TotalKind::Split, sums);
  r.n.DB = t[0];
  r.n.CR = t[1];
}

// An SQL-driven report's statement read by groups: the leading fields of its final ORDER BY up
// to the last of `groupedBy`, and for each distinct value of them the `sums` over its rows, in
// the same order. Empty when the order does not name those fields as plain columns of MCN.
struct GroupStatement {
  std::string sql;
  std::vector<std::string> keys;
};
std::optional<GroupStatement> groupStatement(const ReportRow& r, const ReportDef<ReportRow>& d,
                                             const std::string& statement,
                                             const std::vector<std::string>& sums) {
  const std::string order = statementOrder(statement);
  if (order.empty()) return std::nullopt;
  std::vector<std::string> items;
  for (std::size_t at = 0; at <= order.size();) {
    const std::size_t comma = std::min(order.find(',', at), order.size());
    std::string item = trim(order.substr(at, comma - at));
    if (const auto dot = item.find('.'); dot != std::string::npos) {
      if (!iequals(item.substr(0, dot), "MCN")) break;
      item = item.substr(dot + 1);
    }
    const int f = r.mcn.def().fieldIndex(item);
    if (f < 0) break;  // an expression, or a direction: what follows is not known to sort
    items.push_back(r.mcn.def().field(f).name);
    at = comma + 1;
  }
  std::size_t through = 0;
  for (const std::string& g : d.groupedBy) {
    const int f = r.mcn.def().fieldIndex(g);
    const auto at = f < 0 ? items.end()
                          : std::find(items.begin(), items.end(), r.mcn.def().field(f).name);
    if (at == items.end()) return std::nullopt;
    through = std::max(through, static_cast<std::size_t>(at - items.begin()) + 1);
  }
  GroupStatement g;
  std::string keys;
  for (std::size_t i = 0; i < through; ++i) {
    if (std::find(g.keys.begin(), g.keys.end(), items[i]) != g.keys.end()) continue;
    g.keys.push_back(items[i]);
    keys += (keys.empty() ? "" : ", ") + items[i];
  }
  std::string list = keys;
  for (const std::string& x : sums) list += ", " + x;
  // A key the condition fixes adds nothing to the groups or their order but a comparison on
  // every row. SQLite reads it as a column of the group's rows, which all hold the same value;
  // PostgreSQL groups by every column it selects.
  std::string grouping;
  if (r.m.db().dialect() == data::Dialect::Sqlite && !r.statement.condition.empty() &&
      statement == selectMcn(r.statement.condition, r.statement.order)) {
    const std::vector<std::string> fixed = fixedColumns(r.statement.condition);
    for (const std::string& k : g.keys)
      if (std::none_of(fixed.begin(), fixed.end(),
                       [&](const std::string& f) { return iequals(f, k); }))
        grouping += (grouping.empty() ? "" : ", ") + k;
  }
  if (grouping.empty()) grouping = keys;
  // The statement closes on a line of its own, so that a comment it ends with cannot take the
  // parenthesis along.
  g.sql = "SELECT " + list + " FROM (" + withoutFinalOrder(statement) +
          "\n) AS kapor_rows GROUP BY " + grouping + " ORDER BY " + grouping;
  return g;
}

// The fields an SQL-driven report reads from each row: those it names, those `prepare` found,
// and the two of the split; none when it names none (every column is read).
std::vector<std::string> rowFields(const ReportRow& r, const ReportDef<ReportRow>& d) {
  if (d.sql.fields.empty()) return {};
  std::vector<std::string> fields = d.sql.fields;
  fields.insert(fields.end(), r.moreFields.begin(), r.moreFields.end());
  fields.insert(fields.end(), {"TIPO", "VALOR"});
  std::vector<std::string> out;
  for (const auto& f : fields) {
    const int i = r.mcn.def().fieldIndex(f);
    if (i < 0) throw std::logic_error(d.info.displayName + ": \"" + f + "\" is not a field of MCN");
    const std::string& name = r.mcn.def().field(i).name;
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

std::unique_ptr<expr::RecordView> openView(ReportRow& r, const ViewTexts& t) {
  try {
    return std::make_unique<expr::RecordView>(r.m.db(), r.mcn, t.filter, t.order, r.scope);
  } catch (const expr::ExprError& e) {
    // The view tells a bad order from a bad filter by the text the error points into.
    if (e.source() == t.order && e.source() != t.filter) expressionFailed(t.orderName, e);
    expressionFailed(t.filterName, e);
  }
}

}  // namespace

int headerLinePosition(const Header& h, int headingsY, int line) {
  return headerLineY(h, headerTop(h, headingsY), line);
}

runtime::Rect detailArea(std::string_view geometry, const Header& h) {
  return detailArea(parseGeometry(geometry), h);
}

ReportRow::ReportRow(Module& module, runtime::ReportRun& reportRun)
    : m(module), run(reportRun), mcn(data::table("MCN")), F(suiteQuote(module)) {}

void ReportRow::printBand(std::size_t i) {
  runtime::ReportEngine& e = run.engine();
  e.printBand(e.layout().extraBands.at(i));
}

void ReportRow::stop() {
  if (stopped_) return;
  stopped_ = true;
  run.cancel();
}

void expressionFailed(const std::string& what, const expr::ExprError& e) {
  // The description goes on lines of its own so that its caret stays under the position.
  throw ProcedureError("Expresión de " + what + " no válida:\n" + e.describe());
}

namespace detail {

runtime::ReportInfo frameInfo(const runtime::ReportInfo& info) {
  runtime::ReportInfo i = info;
  if (!i.exportColumns.empty() && i.previewCommands.empty()) i.previewCommands = {"Exportacion"};
  return i;
}

void runView(ReportRow& r, const ReportDef<ReportRow>& d) {
  if (!d.view.texts) throw std::logic_error(d.info.displayName + ": a record view needs its texts");
  if (!open(r, d)) return;
  const ViewTexts texts = d.view.texts(r.sel());
  auto view = openView(r, texts);
  r.view = view.get();
  DrillKeys keys;
  keys.start(r, d);
  keys.setOrder(r, texts.order);
  std::vector<std::string> fields = d.view.fields;
  fields.insert(fields.end(), r.moreFields.begin(), r.moreFields.end());
  for (const std::string& f : keys.neededFields(r)) fields.push_back(f);
  view->need(fields);
  const bool groups = readsGroups(r, d) && view->groupBy(d.groupedBy, groupSums(r.m.db().dialect()));
  const int iTipo = r.mcn.index("TIPO"), iValor = r.mcn.index("VALOR");
  // The proof's sums run beside the reading, in the same snapshot, and are waited for after
  // the last row.
  std::optional<expr::RecordView::PendingTotals> proof;
  if (provesTotals(r, d))
    proof = view->totalsAhead({}, proofSums(d.total.kind, r.m.db().dialect()));
  // The count only feeds the progress window: a second pass over the rows nobody sees.
  r.total = d.view.counted || r.m.ui().showsProgress() ? view->count() : 0;
  r.read = 0;
  while (view->next()) {
    ++r.read;
    if (groups) {
      takeGroupSums(r, view->groupSums());
      if (!stepRow(r, d, keys)) return;
    } else if (!takeRow(r, d, iTipo, iValor, keys)) {
      return;
    }
    if (!r.run.progress(r.read, r.total, r.progress)) return;
  }
  if (d.end) d.end(r);
  if (keys.on()) {
    runtime::DrillSource s = keys.source(r);
    s.filter = texts.filter;
    s.order = texts.order;
    s.bound = r.scope.vars();
    r.run.setDrillDown(runtime::makeDrillDown(r.m.db(), std::move(s)));
  }
  proveTotals(r, d, [&](const std::vector<std::string>&) { return proof->take().front().sums; });
  // The view is released before the preview, which may stay open for long.
  r.view = nullptr;
  view.reset();
  r.run.finish();
}

void runSql(ReportRow& r, const ReportDef<ReportRow>& d) {
  if (!d.sql.statement)
    throw std::logic_error(d.info.displayName + ": an SQL-driven report needs its statement");
  if (!open(r, d)) return;
  std::vector<std::string> fields = rowFields(r, d);
  const bool check = !fields.empty() && !d.sql.read && checkingRowFields();
  SqlReport sql(r.run, d.sql.words, d.sql.yieldEvery);
  if (d.sql.statementFirst) sql.statementFirstInMessage();
  const int iTipo = r.mcn.index("TIPO"), iValor = r.mcn.index("VALOR");
  DrillKeys keys;
  keys.start(r, d);
  // A report that fills its rows itself reads what its statement gives.
  const bool groups = readsGroups(r, d) && !d.sql.read;
  const std::vector<std::string> sums = groupSums(r.m.db().dialect());
  std::vector<std::string> statements;
  std::vector<std::string> proofRows;  // what each driving row's totals add up
  // Once the last driving row's statement is known, the proof's statement is known too: it
  // runs beside the reading, in the same snapshot, and is waited for after the last row. What
  // a report's rows add up is asked again once they are read: should it differ then, the
  // statement sent ahead is not the proof's and is left unread.
  std::string proofAhead;
  std::unique_ptr<data::Ahead> proof;
  const bool ok = sql.forEachDrivingRow(d.sql.driving, [&] {
    r.mcn.clear();
    r.statement = d.sql.statement(r);
    if (provesTotals(r, d) && sql.lastDrivingRow()) {
      std::vector<std::string> all = proofRows;
      all.push_back(d.total.rows ? d.total.rows(r) : r.statement.sql);
      proofAhead = proofStatement(proofSums(d.total.kind, r.m.db().dialect()), all);
      proof = r.m.db().passThroughWrappingAhead(proofAhead);
    }
    if (keys.on()) {
      statements.push_back(r.statement.sql);
      keys.setOrder(r, statementOrder(r.statement.sql));
      if (!fields.empty())
        for (const std::string& f : keys.neededFields(r))
          if (std::find(fields.begin(), fields.end(), f) == fields.end()) fields.push_back(f);
    }
    if (d.sql.keepTexts) {
      r.sel().FILTRADO = r.statement.condition;
      r.sel().ORDEN = r.statement.order;
    }
    const auto grouped =
        groups ? groupStatement(r, d, r.statement.sql, sums) : std::optional<GroupStatement>();
    const bool narrow = d.sql.narrow && !fields.empty() && !d.sql.read;
    auto rows = sql.send(r.statement.sql,
                         grouped  ? grouped->sql
                         : narrow ? narrowStatement(r.statement.sql, fields)
                                  : r.statement.sql);
    if (!rows) return false;
    // Each statement's columns are found by name at its first row.
    RowFields only(grouped ? grouped->keys : fields);
    while (rows->next()) {
      if (grouped) {
        only.load(r.mcn, rows->cursor());
        std::vector<double> v;
        for (std::size_t k = 0; k < sums.size(); ++k)
          v.push_back(rows->cursor().real(static_cast<int>(grouped->keys.size() + k)));
        takeGroupSums(r, v);
        if (!stepRow(r, d, keys)) return false;
        rows->setProgressText(r.progress);
        continue;
      }
      if (d.sql.read) {
        d.sql.read(r, rows->cursor());
      } else if (fields.empty()) {
        rows->load(r.mcn);
      } else {
        if (check) only.markOthers(r.mcn);
        only.load(r.mcn, rows->cursor());
      }
      if (!takeRow(r, d, iTipo, iValor, keys)) return false;
      rows->setProgressText(r.progress);
    }
    if (!rows->ok()) return false;
    if (d.periodEnd) d.periodEnd(r);
    // Once the rows are read, so that what it adds up may follow from what the rows held.
    proofRows.push_back(d.total.rows ? d.total.rows(r) : r.statement.sql);
    return true;
  });
  if (!ok || r.stopped()) return;
  if (d.end) d.end(r);
  // Rows filled by the report itself are not the movements of the statement.
  if (keys.on() && !d.sql.read) {
    runtime::DrillSource s = keys.source(r);
    s.statements = std::move(statements);
    s.quote = r.F;
    r.run.setDrillDown(runtime::makeDrillDown(r.m.db(), std::move(s)));
  }
  proveTotals(r, d, [&](const std::vector<std::string>& sums) {
    std::vector<double> out(sums.size(), 0.0);
    if (proofRows.empty()) return out;
    // Built from the report's statements, so it goes where they went: the read-only channel.
    const std::string statement = proofStatement(sums, proofRows);
    auto c =
        proof && statement == proofAhead ? proof->take() : r.m.db().passThroughWrapping(statement);
    if (c->next())
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = c->real(static_cast<int>(i));
    return out;
  });
  r.run.finish();
}

}  // namespace detail

}  // namespace kapor::reports
