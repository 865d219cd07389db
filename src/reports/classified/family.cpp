/*
 * Holds what the classified reports share: preparing the row, resolving each movement's break
 * value, building the bands of the break group and the totals, and printing the closing summary.
 * prepareClassified() binds a resolver to the row's MCN and EMP records, and
 * ClassifiedRow::resolve() then turns each movement into the key the break group follows. Several
 * bands capture the row by reference and read it when they are evaluated, so the row must outlive
 * them. The summary comes from QRS, which the resolver filled along the way.
 */
#include "reports/classified/family.hpp"

#include "base/picture.hpp"
#include "base/text.hpp"
#include "data/database.hpp"

namespace kapor::classified {

using reports::Heading;
using runtime::Align;

reports::Header classifiedHeader(std::string reference, std::vector<Heading> headings, bool base) {
  // Built on each call: the reports' definitions call it while the program starts, in an
  // order between files that nothing fixes.
  if (base)
    headings.push_back({.text = "Base", .column = kBaseColumn, .width = 17, .align = Align::Right});
  return {
      .titles = {"Aportes"}, .reference = std::move(reference), .headings = std::move(headings)};
}

// Ending each part with a control character keeps tuples apart: without it ("1", "23") and ("12",
// "3") would both join to "123".
std::string joinKey(const std::vector<std::string>& parts) {
  std::string k;
  for (const auto& p : parts) {
    k += p;
    k += '\x1f';
  }
  return k;
}

// True when the employee differs from the last row's. Testing employee_ as well makes the first
// row count as a change even if its code is blank.
bool ClassifiedRow::readEmployee(std::size_t shownWidth) {
  const std::string& code = text(f.empleado);
  if (employee_ && code == lastEmployee_) return false;
  lastEmployee_ = code;
  employee_ = &employees_.of(code);
  // The resolver refers to emp itself, so the new row is assigned into it. This has to come before
  // resolve(), whose GRUPO description may fall back on it.
  emp = employee_->row;
  empleadoMcn = fitChars(employee_->code, shownWidth);
  return true;
}

void ClassifiedRow::setEmployeeName() { sel().NMBTRB = employee_ ? employee_->name : ""; }

void ClassifiedRow::resolve() {
  // The resolver must stay the left operand, so that it runs for each movement; only the joining
  // is skipped when the key repeats.
  if (resolver->resolve() || !keyJoined_) breakKey = joinKey(resolver->key());
  keyJoined_ = true;
}

reports::McnStatement windowStatement(const ClassifiedRow& r) {
  return reports::McnStatement{.sql = clip(r.sel().SENTENCIA)};
}

namespace {

// Leaves CAMRPMTO and STRING99 alone, because the summary printed after closeForSummary() still
// shows STRING99 in its heading.
void clearBreak(GlobalSelection& s) {
  s.RPMTO.clear();
  s.DESCPMTO.clear();
  s.BASE = s.VRL_DB = s.VRL_CR = 0;
  s.NRO_EMP = 0;
  s.POR_APL.clear();
}

}  // namespace

bool prepareClassified(ClassifiedRow& r) {
  r.resolver = std::make_unique<BreakValueResolver>(r.m, r.mcn, r.emp);
  r.moreFields = r.resolver->fieldsRead();
  clearBreakGlobals(r);
  // Each posting the report takes prints one detail, so that the footers of the break value
  // (a tuple of the ranges' fields) and of the groups inside it read their postings again.
  r.printsEachRowItself = true;
  // The name must match the group of breakGroup() and the sums of breakTotal(). No tuple is
  // registered when some key part is not a plain field of MCN.
  if (auto fields = r.resolver->keyFields(); !fields.empty())
    r.tupleGroups["rpmto"] = std::move(fields);
  return true;
}

bool prepareUnprinted(ClassifiedRow& r) {
  if (!prepareClassified(r)) return false;
  // Added after prepareClassified(), which replaces moreFields as a whole.
  if (r.run.archivo())
    for (const char* f : {"COD_CONTABLE", "NIT"}) r.moreFields.emplace_back(f);
  return true;
}

void clearBreakGlobals(ClassifiedRow& r) {
  GlobalSelection& s = r.sel();
  clearBreak(s);
  s.CAMRPMTO.clear();
  s.STRING99.clear();
}

// The groups close first because their footers can print DESCPMTO, which clearBreak() empties.
void closeForSummary(ClassifiedRow& r) {
  r.run.engine().closeGroups();
  clearBreak(r.sel());
  r.nro = 0;
}

std::vector<Control> breakExpressionHeader(ClassifiedRow& r, const Grid& g) {
  // On the title's line, left of the centred title.
  const int titleLine = reports::headerLinePosition(classifiedHeader({}, {}), g.headingsY(), 5);
  return {g.field(r.sel().CAMRPMTO, 255, 0, titleLine, 36)};
}

// The group follows breakKey and not the printed RPMTO, so two tuples that read the same still
// break.
runtime::Group breakGroup(ClassifiedRow& r, const Grid& g, bool header, Band footer) {
  const GlobalSelection& s = r.sel();
  runtime::Group group = Grid::group("rpmto", r.breakKey);
  if (header)
    group.header =
        Grid::band(200, {g.field(s.CAMRPMTO, 255, 0, 20, 28), g.field(s.RPMTO, 255, 29, 20, 22),
                         g.field(s.DESCPMTO, 255, 52, 20, 45)});
  group.footer = std::move(footer);
  return group;
}

// The description starts at column 6, after "Total ", and stops one column short of textEnd: with
// textEnd 60 it is 53 wide and takes columns 6 to 58.
Band breakTotal(ClassifiedRow& r, const Grid& g, std::vector<Control> more, int textEnd) {
  std::vector<Control> c = {g.amountRule(10), g.text("Total ", 0, 40, 6),
                            g.field(r.sel().DESCPMTO, 100, 6, 40, textEnd - 7),
                            g.debitSum("rpmto", 40, "n13b"), g.creditSum("rpmto", 40, "n13b")};
  for (auto& x : more) c.push_back(std::move(x));
  return Grid::band(250, std::move(c));
}

Band countedTotalFooter(ClassifiedRow& r, const Grid& g, std::vector<Control> more) {
  const reports::Amounts& a = g.amounts();
  // The count is a sum of nro, so a row that sets it to 1 adds one.
  std::vector<Control> c = {
      g.amountRule(20), g.text("Total General ", a.label, 60, a.labelWidth),
      g.sum([&r] { return static_cast<double>(r.nro); }, "", a.label + a.labelWidth, 60, "n6", 6),
      g.debitSum("", 60, a.totalPicture), g.creditSum("", 60, a.totalPicture)};
  for (auto& x : more) c.push_back(std::move(x));
  return Grid::band(300, std::move(c));
}

// The heading is band 0 and the line band 1, the numbers printGeneralSummary() prints them by. The
// line reads through qrs, so it can be printed only while that points at an entry.
std::vector<Band> generalSummaryBands(ClassifiedRow& r, const Grid& g, bool base) {
  const reports::Amounts& a = g.amounts();
  const GlobalSelection& s = r.sel();
  std::vector<Control> heading = {g.text("RESUMEN General", 0, 80, 15),
                                  g.field(s.STRING99, 20, 17, 80),
                                  g.text("Debitos", a.debit, 80, 17, Align::Right),
                                  g.text("Creditos", a.credit, 80, 17, Align::Right)};
  std::vector<Control> line = {
      g.value([&r] { return fitChars(r.qrs->CAMPO, 70); }, 0, 0,
              (base ? kBaseTextEnd : kTextEnd) - 1),
      g.amount([&r] { return r.qrs->VLR_DB.value(); }, "n13b", a.debit, 0),
      g.amount([&r] { return r.qrs->VLR_CR.value(); }, "n13b", a.credit, 0)};
  if (base) {
    heading.push_back(g.text("Base", kBaseColumn, 80, 17, Align::Right));
    line.push_back(g.amount([&r] { return r.qrs->BASE.value(); }, "n13b", kBaseColumn, 0));
  }
  return {Grid::band(300, std::move(heading)), Grid::band(167, std::move(line))};
}

std::string fileAmount(double v) { return formatNumber(v, "n015"); }

void printGeneralSummary(ClassifiedRow& r, bool base, bool toFile) {
  Module& m = r.m;
  if (m.QRS.empty()) return;
  const bool file = toFile && r.run.archivo();
  r.printBand(0);
  if (file) {
    std::vector<std::string> f = {"RESUMEN General"};
    if (base) f.push_back("Base");
    for (const char* t : {"Debitos", "Creditos"}) f.push_back(t);
    f.push_back(clip(r.sel().STRING99));
    r.run.writeRecord(f);
  }
  for (const BreakSummary* e : m.QRS.entries()) {
    r.qrs = e;
    r.printBand(1);
    if (!file) continue;
    std::vector<std::string> f;
    if (base) f.push_back(fileAmount(e->BASE.value()));
    f.push_back(fileAmount(e->VLR_DB.value()));
    f.push_back(fileAmount(e->VLR_CR.value()));
    f.push_back(clip(e->CAMPO));
    r.run.writeRecord(f);
  }
  r.qrs = nullptr;
}

// The employee and the amounts must be in place before resolve(), which adds the amounts to QRS;
// print() follows it so that the groups see this movement's breakKey.
void selfAssessmentRow(ClassifiedRow& r) {
  GlobalSelection& s = r.sel();
  r.nro = 1;
  // Postings come by employee: the name and the progress text change with it.
  if (r.readEmployee()) {
    r.setEmployeeName();
    r.progress = " Generando.... " + s.NMBTRB;
  }
  s.BASE = 0;
  s.VRL_DB = r.n.DB;
  s.VRL_CR = r.n.CR;
  r.resolve();
  r.print();
  if (r.run.archivo())
    r.run.writeRecord({clip(r.text(r.f.empleado)), s.NMBTRB, clip(r.text(r.f.codContable)),
                       clip(r.text(r.f.nit)), fileAmount(s.VRL_DB), fileAmount(s.VRL_CR)});
}

void selfAssessmentSummary(ClassifiedRow& r) {
  closeForSummary(r);
  printGeneralSummary(r, false, true);
}

}  // namespace kapor::classified
