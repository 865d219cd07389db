/*
 * Moves a report selection between the module's globals, a NamedSelection and a section of an ini
 * file. captureSelection() reads the globals, and saveSelection() and loadSelection() write and
 * read the section. To repeat a report, resolvePeriod() turns the stored period text into a month,
 * applySelection() puts the selection in the globals for that month, and runSelection() checks and
 * runs what the globals hold, so it must come after applySelection(). Selections that cannot be
 * used are reported as SelectionError with a message for the user.
 */
#include "selection/named_selection.hpp"

#include <cctype>
#include <cstdio>

#include "base/text.hpp"
#include "selection/classification.hpp"
#include "selection/dispatch.hpp"
#include "selection/winclamcn.hpp"
#include "services/suite.hpp"

namespace kapor::selection {

namespace {

std::string lower(std::string_view s) {
  // Only ASCII letters fold; "año" keeps its "ñ" as typed.
  std::string out(s);
  // tolower() is defined only for unsigned char values and EOF. Without the cast, the bytes of "ñ"
  // would be negative where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Blanks inside collapse to one, so "mes  anterior" reads as "mes anterior".
std::string normalised(std::string_view s) {
  std::string out;
  for (char c : trim(std::string(s))) {
    if (c == ' ' || c == '\t') {
      // A blank is dropped when the output already ends in one. A tab is turned into a blank
      // below, so a tab followed by a blank also collapses to one.
      if (!out.empty() && out.back() == ' ') continue;
      c = ' ';
    }
    out += c;
  }
  return lower(out);
}

// saveSelection() writes "yes" or "no"; the other words are accepted from a file edited by hand.
// Blank text and any other word count as false.
bool yes(const std::string& v) {
  const std::string t = lower(trim(v));
  return t == "yes" || t == "si" || t == "sí" || t == "s" || t == "1" || t == "true";
}

// The separator added at the end makes the loop store the last piece like the others. Pieces are
// trimmed and blank ones dropped, so "a; ;b;" gives "a" and "b".
std::vector<std::string> splitOn(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s + sep) {
    if (c == sep) {
      if (!trim(cur).empty()) out.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

std::string twoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

}  // namespace

std::string formatYearMonth(const YearMonth& p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d", p.year, p.month);
  return buf;
}

std::optional<YearMonth> parseYearMonth(std::string_view text) {
  const std::string t = trim(std::string(text));
  const std::size_t dash = t.find('-');
  // Four digits of year and one or two of month: "2026-3" and "2026-03" pass, "26-03" does not.
  // Together with the digit check below, this ensures that stoi() gets short, purely numeric text
  // and cannot throw.
  if (dash != 4 || t.size() < 6 || t.size() > 7) return std::nullopt;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (i != dash && !std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
  YearMonth p{std::stoi(t.substr(0, 4)), std::stoi(t.substr(5))};
  if (p.month < 1 || p.month > 12 || p.year < 1) return std::nullopt;
  return p;
}

YearMonth addMonths(YearMonth p, int months) {
  // Months are counted from year 0 with January as 0. January 2026 minus one is 2026 * 12 + 0 - 1
  // = 24311, which divides into year 2025 and remainder 11, so December. The index must not go
  // below 0, as C++ division truncates toward zero and the month would fall under 1.
  int index = p.year * 12 + (p.month - 1) + months;
  return {index / 12, index % 12 + 1};
}

bool isComparisonPeriod(std::string_view text) {
  const std::string t = normalised(text);
  // The spelling without "ñ" needs its own comparison, because normalised() folds case and blanks
  // but not that letter.
  return t == kMismoMesAnoAnterior || t == "mismo mes del ano anterior";
}

YearMonth resolvePeriod(std::string_view text, const Date& runDate,
                        const std::optional<YearMonth>& packPeriod,
                        const std::optional<YearMonth>& comparedMonth) {
  // An explicit month wins over the pack's month. Blank text is neither a month nor a known phrase
  // and ends in the throw below, so a caller with an empty period must choose the month itself.
  if (auto p = parseYearMonth(text)) return *p;
  const std::string t = normalised(text);
  const YearMonth run{runDate.year, runDate.month};
  // With a run in April 2026 and no pack month, "mes actual" is 2026-04 and "mes anterior"
  // 2026-03. The comparison period is then 2025-04, or 2025-03 when the compared month is 2026-03.
  if (t == kMesActual) return packPeriod ? *packPeriod : run;
  if (t == kMesAnterior) return packPeriod ? *packPeriod : addMonths(run, -1);
  if (isComparisonPeriod(t))
    return addMonths(comparedMonth ? *comparedMonth : packPeriod ? *packPeriod : run, -12);
  throw SelectionError("el periodo \"" + std::string(text) + "\" no es AAAA-MM ni \"" +
                       std::string(kMesActual) + "\", \"" + std::string(kMesAnterior) +
                       "\" o \"" + std::string(kMismoMesAnoAnterior) + "\"");
}

void requireOpenPeriod(data::Database& db, std::string_view company, const YearMonth& p) {
  // The month is bound as two digits, "03" for March, the same form applySelection() gives
  // GLO:MES_M.
  auto c = db.query("SELECT COUNT(*) FROM CPC WHERE COMPANIA = ? AND ANO = ? AND MES = ?",
                    {clip(std::string(company)), std::to_string(p.year), twoDigits(p.month)});
  if (c->next() && c->real(0) > 0) return;
  throw SelectionError("el periodo contable " + formatYearMonth(p) +
                       " no existe en CPC para la compañía " + clip(std::string(company)));
}

std::string selectionSection(std::string_view name) {
  return "seleccion " + trim(std::string(name));
}

// Every key is written, blank values included, so saving again under the same name replaces what
// an earlier save left there.
void saveSelection(IniFile& ini, const NamedSelection& s) {
  if (trim(s.name).empty()) throw SelectionError("una selección necesita un nombre");
  const std::string sec = selectionSection(s.name);
  ini.set(sec, "type", s.type);
  ini.set(sec, "period", s.period);
  ini.set(sec, "vouchers", s.vouchers);
  ini.set(sec, "payroll", s.payroll);
  ini.set(sec, "blank_cost_centres", s.blankCostCentres ? "yes" : "no");
  ini.set(sec, "page_per_group", s.pagePerGroup ? "yes" : "no");
  ini.set(sec, "filter", s.filter);
  ini.set(sec, "order", s.order);
  ini.set(sec, "break", s.breakField);
  ini.set(sec, "source", s.source);
  ini.set(sec, "kind", s.kind);
  std::string ranges;
  // The ranges share one line separated by ";", which loadSelection() splits again, so a range
  // must not contain that character.
  for (const auto& r : s.ranges) ranges += (ranges.empty() ? "" : ";") + r;
  ini.set(sec, "ranges", ranges);
  ini.save();
}

std::vector<std::string> selectionNames(const IniFile& ini) {
  std::vector<std::string> out;
  // An empty name leaves just the prefix with its closing blank, since only the name is trimmed.
  // Sections without a "type" key are passed over, the same test loadSelection() makes.
  const std::string prefix = selectionSection("");
  for (const auto& sec : ini.sections())
    if (sec.rfind(prefix, 0) == 0 && ini.has(sec, "type")) out.push_back(sec.substr(prefix.size()));
  return out;
}

std::optional<NamedSelection> loadSelection(const IniFile& ini, std::string_view name) {
  const std::string sec = selectionSection(name);
  if (!ini.has(sec, "type")) return std::nullopt;
  NamedSelection s;
  s.name = trim(std::string(name));
  s.type = trim(ini.get(sec, "type"));
  s.period = trim(ini.get(sec, "period"));
  s.vouchers = trim(ini.get(sec, "vouchers"));
  s.payroll = trim(ini.get(sec, "payroll"));
  s.blankCostCentres = yes(ini.get(sec, "blank_cost_centres"));
  s.pagePerGroup = yes(ini.get(sec, "page_per_group"));
  // The three expressions are taken as get() returns them, without the trim the other texts
  // receive.
  s.filter = ini.get(sec, "filter");
  s.order = ini.get(sec, "order");
  s.breakField = ini.get(sec, "break");
  s.source = trim(ini.get(sec, "source"));
  s.kind = trim(ini.get(sec, "kind"));
  s.ranges = splitOn(ini.get(sec, "ranges"), ';');
  return s;
}

NamedSelection captureSelection(const Module& m, std::string name) {
  const GlobalSelection& g = m.sel;
  NamedSelection s;
  s.name = std::move(name);
  s.type = clip(g.INF_MCN);
  // The period is stored only when both year and month are present; otherwise it stays empty.
  if (!trim(g.ANO_A).empty() && !trim(g.MES_M).empty())
    s.period = trim(g.ANO_A) + "-" + trim(g.MES_M);
  // One bound is enough: "100" with a blank end is kept as "100-", which applySelection() splits
  // back into "100" and a blank.
  if (!trim(g.CMP_D).empty() || !trim(g.CMP_H).empty())
    s.vouchers = trim(g.CMP_D) + "-" + trim(g.CMP_H);
  // The order of the five parts must match the one applySelection() reads by position.
  if (g.NOMINA)
    s.payroll = trim(g.TIPO_NOM) + "/" + trim(g.CLASE_NOM) + "/" + trim(g.ANO) + "/" +
                trim(g.MES) + "/" + trim(g.PRD);
  s.blankCostCentres = g.CCOB != 0;
  s.pagePerGroup = g.SALTO != 0;
  s.filter = clip(g.FILTRO);
  s.order = clip(g.ORDEN);
  s.breakField = clip(g.RPMTO);
  s.source = clip(g.FUENTE);
  s.kind = clip(g.INFORME);
  for (const auto& e : m.QCL.entries)
    if (e.used())
      s.ranges.push_back(clip(e.CLASIFICA) + "=" + clip(e.DESDE) + ".." + clip(e.HASTA));
  return s;
}

void applySelection(Module& m, const NamedSelection& s, const YearMonth& p) {
  // The type is checked before any global is written, so an unknown report leaves the module
  // untouched.
  if (!findReportType(s.type))
    throw SelectionError("selección \"" + s.name + "\": tipo de informe desconocido \"" + s.type +
                         "\"");
  Globals& g = m.globals;
  g.set("GLO:INF_MCN", s.type);
  g.set("GLO:ANO_A", std::to_string(p.year));
  g.set("GLO:MES_M", twoDigits(p.month));
  // The main window runs nothing without a voucher range; a blank one would read no rows.
  if (trim(s.vouchers).empty())
    throw SelectionError("selección \"" + s.name +
                         "\": Diligencie Campos de Pantalla: faltan los comprobantes (DESDE-HASTA)");
  {
    // The first dash separates the bounds, so a later one belongs to the upper bound: "A-B-C"
    // gives "A" and "B-C".
    const auto dash = s.vouchers.find('-');
    if (dash == std::string::npos)
      throw SelectionError("selección \"" + s.name + "\": los comprobantes son DESDE-HASTA, no \"" +
                           s.vouchers + "\"");
    g.set("GLO:CMP_D", trim(s.vouchers.substr(0, dash)));
    g.set("GLO:CMP_H", trim(s.vouchers.substr(dash + 1)));
  }
  if (!s.payroll.empty()) {
    const auto parts = splitOn(s.payroll, '/');
    // splitOn() drops blank parts, so "N/01//03/1" yields four and is refused here; otherwise the
    // month would land in the year's place.
    if (parts.size() != 5)
      throw SelectionError("selección \"" + s.name +
                           "\": la nómina es TIPO/CLASE/AÑO/MES/PERIODO");
    m.sel.NOMINA = 1;
    g.set("GLO:TIPO_NOM", parts[0]);
    g.set("GLO:CLASE_NOM", parts[1]);
    g.set("GLO:ANO", parts[2]);
    // A one-digit month or period is padded, "3" to "03". The parts cannot be empty at this point.
    g.set("GLO:MES", parts[3].size() == 1 ? "0" + parts[3] : parts[3]);
    g.set("GLO:PRD", parts[4].size() == 1 ? "0" + parts[4] : parts[4]);
  }
  m.sel.CCOB = s.blankCostCentres ? 1 : 0;
  m.sel.SALTO = s.pagePerGroup ? 1 : 0;
  // An empty expression leaves the global as it stands and does not blank it.
  if (!s.filter.empty()) g.set("GLO:FILTRO", s.filter);
  if (!s.order.empty()) g.set("GLO:ORDEN", s.order);
  if (!s.breakField.empty()) g.set("GLO:RPMTO", s.breakField);
  // Without a source there is no classification to prepare and the selection is complete.
  if (s.source.empty()) return;
  if (classifiedReport(s.source, s.kind).empty())
    throw SelectionError("selección \"" + s.name + "\": no hay informe clasificado para la fuente \"" +
                         s.source + "\" y el tipo \"" + s.kind + "\"");
  // The dimensions offered depend on the payroll selection applied above.
  startClassification(m, s.source, s.kind);
  std::vector<RangeArgument> ranges;
  // All ranges are parsed before any is applied, so a misspelt last one cannot leave the first
  // ones applied. Errors are thrown again with the selection's name, because the range's own
  // message does not know which selection it came from.
  try {
    for (const auto& r : s.ranges) ranges.push_back(parseRangeArgument(r));
    applyRanges(m.QCL, ranges);
  } catch (const std::exception& e) {
    throw SelectionError("selección \"" + s.name + "\": " + e.what());
  }
}

bool runSelection(Module& m, const NamedSelection& s) {
  // The main window's final check comes first, as at "Aceptar": a saved selection whose
  // range runs backwards or whose expressions do not parse runs nothing.
  if (s.source.empty()) return acceptSelection(m) == Dispatch::Ran;
  // With a source, acceptSelection() is bypassed, so the check is made here and its message shown
  // before the classification goes on.
  if (auto problem = checkSelection(m)) {
    m.ui().message(problem->message, problem->caption, Icon::Exclamation,
                   static_cast<int>(Button::Ok));
    return false;
  }
  // The classification window's "Continuar con Informe", without its window.
  return !continueClassification(m).report.empty();
}

}  // namespace kapor::selection
