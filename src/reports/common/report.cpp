#include "reports/common/report.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>

#include "base/text.hpp"
#include "expr/view.hpp"
#include "reports/common/row_fields.hpp"

namespace kapor::reports {

namespace {

// The frame's header: four lines from the top margin, a gap, then LOC:INFORME, the title and
// the period, one line each.
constexpr int kHeaderTop = 200;
constexpr int kLine = 167;
constexpr int kGap = 40;
// The headings stand right above the detail area, and clear of the header's last line by at
// least this much (as in the tightest full header, over an area starting at 1563).
constexpr int kHeadingsAbove = kLine + kGap;
constexpr int kHeadingsClear = 114;
// Where the frame's full header ends: an area starting higher comes down to here.
constexpr int kFullHeaderArea = 1573;
// The compact header's lines start this much nearer the paper's top.
constexpr int kCompactRaise = 150;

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

int lastLineY(const Header& h) {
  return kHeaderTop + 4 * kLine + kGap + (stackedLines(h) - 1) * kLine;
}

// The one rule that makes the frame's header fit (see Header).
runtime::Rect detailArea(const Geometry& geo, const Header& h) {
  runtime::Rect a = geo.area;
  if (h.period == Period::BesideHeadings) return a;
  if (a.y - kHeadingsAbove - lastLineY(h) >= kHeadingsClear) return a;
  const int bottom = a.y + a.height;
  a.y = std::max(a.y, kFullHeaderArea);
  a.height = bottom - a.y;
  return a;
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
  if (h.period == Period::BesideHeadings) {
    for (auto& c : b.controls)
      if (c.kind != runtime::Control::Kind::Line && c.y != g.headingsY()) c.y -= kCompactRaise;
    b.controls.push_back(g.text(r.run.PER_PRO(), h.periodColumn, g.headingsY(), h.periodWidth));
  } else if (h.period == Period::Numbers) {
    const GlobalSelection& s = r.sel();
    runtime::Control c =
        g.text("Periodo Contable : " + fitChars(s.ANO_A, 4) + " " + fitChars(s.MES_M, 2), 0,
               lastLineY(h), 0, runtime::Align::Center);
    c.x = span.detailArea.x;
    c.width = span.detailArea.width;
    b.controls.push_back(std::move(c));
  }
  return b;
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
  return l;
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

// One row: the split, the report's step, the detail and its "Archivo" line. False when the
// step stopped the run.
bool takeRow(ReportRow& r, const ReportDef<ReportRow>& d, int iTipo, int iValor) {
  r.n.split(r.mcn.text(iTipo), r.mcn.real(iValor));
  if (d.row) d.row(r);
  if (r.stopped()) return false;
  if (d.printEachRow) {
    r.run.printDetail();
    if (d.fileLine && r.run.archivo()) r.run.writeLine(d.fileLine(r));
  }
  return true;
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
  throw ProcedureError("Expresion de " + what + " no valida:\n" + e.describe());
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
  auto view = openView(r, d.view.texts(r.sel()));
  std::vector<std::string> fields = d.view.fields;
  fields.insert(fields.end(), r.moreFields.begin(), r.moreFields.end());
  view->need(fields);
  const int iTipo = r.mcn.index("TIPO"), iValor = r.mcn.index("VALOR");
  r.total = view->count();
  r.read = 0;
  while (view->next()) {
    ++r.read;
    if (!takeRow(r, d, iTipo, iValor)) return;
    if (!r.run.progress(r.read, r.total, r.progress)) return;
  }
  // The cursor is released before the preview, which may stay open for long.
  view.reset();
  if (d.end) d.end(r);
  r.run.finish();
}

void runSql(ReportRow& r, const ReportDef<ReportRow>& d) {
  if (!d.sql.statement)
    throw std::logic_error(d.info.displayName + ": an SQL-driven report needs its statement");
  if (!open(r, d)) return;
  const std::vector<std::string> fields = rowFields(r, d);
  const bool check = !fields.empty() && !d.sql.read && checkingRowFields();
  SqlReport sql(r.run, d.sql.words, d.sql.yieldEvery);
  if (d.sql.statementFirst) sql.statementFirstInMessage();
  const int iTipo = r.mcn.index("TIPO"), iValor = r.mcn.index("VALOR");
  const bool ok = sql.forEachDrivingRow(d.sql.driving, [&] {
    r.mcn.clear();
    r.statement = d.sql.statement(r);
    if (d.sql.keepTexts) {
      r.sel().FILTRADO = r.statement.condition;
      r.sel().ORDEN = r.statement.order;
    }
    auto rows = sql.send(r.statement.sql);
    if (!rows) return false;
    // Each statement's columns are found by name at its first row.
    RowFields only(fields);
    while (rows->next()) {
      if (d.sql.read) {
        d.sql.read(r, rows->cursor());
      } else if (fields.empty()) {
        rows->load(r.mcn);
      } else {
        if (check) only.markOthers(r.mcn);
        only.load(r.mcn, rows->cursor());
      }
      if (!takeRow(r, d, iTipo, iValor)) return false;
      rows->setProgressText(r.progress);
    }
    if (!rows->ok()) return false;
    if (d.periodEnd) d.periodEnd(r);
    return true;
  });
  if (!ok || r.stopped()) return;
  if (d.end) d.end(r);
  r.run.finish();
}

}  // namespace detail

}  // namespace kapor::reports
