// "Parafiscales" and "Provisiones", "Detallado" and "Sumario": what payroll posted for the
// entities of parafiscal contributions (entity type "P") or provisions ("V"), employee by
// employee. One statement per period control row; its movements are summed per employee and
// entity in a queue, which prints in key order once the rows are read: the detailed report an
// employee header, one line per entity and the employee's total, the summary one line per
// employee.
#include "base/picture.hpp"
#include "reports/common/descriptions.hpp"
#include "reports/common/employees.hpp"
#include "reports/common/file_line.hpp"
#include "reports/common/report.hpp"
#include "reports/provisions/entity_queue.hpp"
#include "reports/provisions/provisions.hpp"
#include "reports/provisions/provisions_sql.hpp"

namespace kapor {

using namespace reports;

namespace {

// Columns of the 12 cpi grid: the employee's code, document and name, then the base (n14),
// debits and credits (n15) up to the right edge of the area.
constexpr int kDocument = 13, kName = 26, kBase = 53, kDebit = 67, kCredit = 82;

struct Row : ReportRow {
  using ReportRow::ReportRow;
  // The fields the row step reads, found once.
  const int iEmpleado = mcn.index("EMPLEADO"), iCodigo = mcn.index("CODIGO_PPR"),
            iIdPpr = mcn.index("ID_PPR"), iTipo = mcn.index("TIPO"), iBase = mcn.index("BASE");
  // A month's provisions name most of the employees: the table is read in one statement.
  Employees employees{m.db(), true, EmployeeRow::ShownOnly};
  Descriptions entities{m.db(), "PPR"};
  EntityQueue queue;
  // The entry being printed, and its employee's total so far (LOC:EMPLEADOMCN, LOC:DOCTO_IDENT,
  // GLO:NMBTRB, LOC:BASE, LOC:VALORD, LOC:VALORC).
  const EntityQueue::Key* key = nullptr;
  const EntityQueue::Entry* entry = nullptr;
  EmployeeTotal total;
  // What the page footer's running totals add at the detail being printed: an employee's
  // totals once they are complete, so they sum the employee lines printed so far.
  double addBase = 0, addDebit = 0, addCredit = 0;

  double base() const { return entry ? entry->base.value() : 0; }
  double debit() const { return entry ? entry->debit.value() : 0; }
  double credit() const { return entry ? entry->credit.value() : 0; }
};

// A horizontal rule from one column of the grid to another.
runtime::Control rule(const Grid& g, int from, int to, int y) {
  runtime::Control c;
  c.kind = runtime::Control::Kind::Line;
  c.x = g.col(from);
  c.y = y;
  c.width = g.col(to) - g.col(from);
  return c;
}

std::vector<Heading> headings() {
  // One line holds them all, apart, only with "Cedula" two columns ahead of the documents it
  // heads.
  return {{.text = "Empleado", .column = 0, .width = 8},
          {.text = "Cedula", .column = kDocument - 2, .width = 6},
          {.text = "Aportes", .column = kName - 8, .width = 7},
          {.text = "Apellidos                    Nombres", .column = kName, .width = 36},
          {.text = "Base", .column = kBase + 10, .width = 4, .align = runtime::Align::Right},
          {.text = "Debitos", .column = kDebit + 8, .width = 7, .align = runtime::Align::Right},
          {.text = "Creditos", .column = kCredit + 7, .width = 8, .align = runtime::Align::Right}};
}

// The employee's base, debits and credits at the amount columns.
std::vector<runtime::Control> employeeAmounts(Row& r, const Grid& g, int y) {
  return {g.amount([&r] { return r.total.base; }, "n14", kBase, y, 14),
          g.amount([&r] { return r.total.debit.value(); }, "n15", kDebit, y, 15),
          g.amount([&r] { return r.total.credit.value(); }, "n15", kCredit, y, 15)};
}

ReportDef<Row> provisions(bool detailed) {
  return {
      .info = {.displayName = detailed ? "Tnlg:RptMcnPrvD" : "Tnlg:RptMcnPrvS",
               .tables = {"CPC", "EMP", "MCN", "PPR"}},
      .geometry =
          detailed
              ? "#REPORT,AT(354,1438,8135,8813),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,208)"
              : "#REPORT,AT(354,1438,8135,8813),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,313)",
      .font = {.size = 8},
      .header = {.reference = detailed ? "Ref - Tnlg:RptMcnPrvD" : "Ref - Tnlg:RptMcnPrvS",
                 .headings = headings(),
                 .debitHeading = "",
                 .creditHeading = ""},
      .pageFooter =
          [](Row& r, const Grid& g) {
            return Grid::band(
                300, {rule(g, kBase, kCredit + 15, 20), g.text("Total General ", 0, 60, 14),
                      g.sum([&r] { return r.addBase; }, "", kBase, 60, "n14", 14),
                      g.sum([&r] { return r.addDebit; }, "", kDebit, 60, "n15", 15),
                      g.sum([&r] { return r.addCredit; }, "", kCredit, 60, "n15", 15)});
          },
      .sql = {.statement =
                  [](const Row& r) {
                    return provisionsStatement(r.sel(), r.F, provisionsEntityType(r.sel()));
                  },
              // The entity row only describes an entry of the detailed report.
              .fields = detailed ? std::vector<std::string>{"EMPLEADO", "CODIGO_PPR", "ID_PPR",
                                                            "BASE"}
                                 : std::vector<std::string>{"EMPLEADO", "CODIGO_PPR", "BASE"},
              // The WHERE clause and order stay in GLO:FILTRADO and GLO:ORDEN.
              .keepTexts = true,
              .yieldEvery = 1},
      .row =
          [detailed](Row& r) {
            const std::string& code = r.mcn.text(r.iEmpleado);
            const EmployeeShown& e = r.employees.of(code);
            r.sel().NMBTRB = e.name;
            r.progress.assign(" Generando.... ").append(e.name);
            r.queue.addViews(
                {code, r.mcn.text(r.iCodigo)}, r.n,
                [&] {
                  return EntityInfo{
                      e.code, e.document,
                      detailed ? fitChars(r.entities.of(formatPlain(r.mcn.real(r.iIdPpr))), 40)
                               : std::string(),
                      e.name};
                },
                rowBase(r.mcn.text(r.iTipo), r.mcn.real(r.iBase)));
          },
      .printEachRow = false,
      // The footer's first sum is the bases, each an employee's first entity's and so no sum
      // of movements; the debits and credits that follow are.
      .total = {.debitSum = 1, .creditSum = 2},
  };
}

// The detailed report: an employee header at each change of the code shown, one line per
// entity in entity order, the employee's total (the base of the employee's first entity).
ReportDef<Row> detailed() {
  ReportDef<Row> d = provisions(true);
  d.groups = [](Row& r, const Grid& g) -> Groups {
    runtime::Group employee = Grid::group("empleado", r.total.info.shownCode);
    employee.header = Grid::band(208, {g.field(r.total.info.shownCode, 12, 0, 20),
                                       g.field(r.total.info.document, 12, kDocument, 20),
                                       g.field(r.total.info.name, 30, kName, 20)});
    return {employee};
  };
  d.detail = [](Row& r, const Grid& g) {
    return Grid::band(
        0, {g.value([&r] { return fitChars(r.key ? (*r.key)[1] : "", 4); }, 2, 20, 4),
            g.value([&r] { return r.entry ? r.entry->first.description : ""; }, 7, 20, 40),
            g.amount([&r] { return r.base(); }, "n14", kBase, 20, 14),
            g.amount([&r] { return r.debit(); }, "n15", kDebit, 20, 15),
            g.amount([&r] { return r.credit(); }, "n15", kCredit, 20, 15)});
  };
  // The employee's total line; the name is cut to the room left before the amounts.
  d.extraBands = [](Row& r, const Grid& g) -> std::vector<runtime::Band> {
    std::vector<runtime::Control> c = {
        rule(g, kBase, kCredit + 15, 10), g.text("Total del Empleado", 0, 40, 18),
        g.field(r.total.info.document, 12, 19, 40), g.field(r.total.info.name, kBase - 32, 32, 40)};
    for (auto& a : employeeAmounts(r, g, 40)) c.push_back(std::move(a));
    return {Grid::band(250, std::move(c))};
  };
  d.periodEnd = [](Row& r) {
    walkEmployees(r.queue, EmployeeBase::FirstEntity,
                  [&r](const EntityQueue::Key& k, const EntityQueue::Entry& e,
                       const EmployeeTotal& t, bool last) {
                    r.key = &k;
                    r.entry = &e;
                    r.total = t;
                    r.sel().NMBTRB = t.info.name;
                    r.addBase = last ? t.base : 0;
                    r.addDebit = last ? t.debit.value() : 0;
                    r.addCredit = last ? t.credit.value() : 0;
                    r.print();
                    if (last) r.printBand(0);
                  },
                  {});
    // One line per period control row: the last entry printed and its employee's totals.
    if (r.run.archivo())
      r.writeLine(FileLine()
                      .amount(r.base(), "n015")
                      .amount(r.debit(), "n015")
                      .amount(r.credit(), "n015")
                      .text(r.entry ? r.entry->first.description : "")
                      .text(r.key ? (*r.key)[1] : "")
                      .amount(r.total.base, "n015")
                      .amount(r.total.debit.value(), "n015")
                      .amount(r.total.credit.value(), "n015")
                      .text("Total del Empleado")
                      .text(r.total.info.document)
                      .text(r.total.info.name));
    r.key = nullptr;
    r.entry = nullptr;
    r.queue.clear();
  };
  return d;
}

// The summary: one line per employee, the base of the employee's last entity.
ReportDef<Row> summary() {
  ReportDef<Row> d = provisions(false);
  d.detail = [](Row& r, const Grid& g) {
    std::vector<runtime::Control> c = {
        rule(g, 0, kCredit + 15, 20), g.field(r.total.info.shownCode, 12, 0, 73),
        g.field(r.total.info.document, 12, kDocument, 73),
        g.field(r.total.info.name, kBase - kName, kName, 73), rule(g, 0, kCredit + 15, 280)};
    for (auto& a : employeeAmounts(r, g, 73)) c.push_back(std::move(a));
    return Grid::band(0, std::move(c));
  };
  d.periodEnd = [](Row& r) {
    walkEmployees(r.queue, EmployeeBase::LastEntity, {}, [&r](const EmployeeTotal& t) {
      r.total = t;
      r.sel().NMBTRB = t.info.name;
      r.addBase = t.base;
      r.addDebit = t.debit.value();
      r.addCredit = t.credit.value();
      r.print();
    });
    if (r.run.archivo())
      r.writeLine(FileLine()
                      .amount(r.total.base, "n015")
                      .amount(r.total.debit.value(), "n015")
                      .amount(r.total.credit.value(), "n015")
                      .text(r.total.info.shownCode)
                      .text(r.total.info.document)
                      .text(r.total.info.name));
    r.queue.clear();
  };
  return d;
}

const ReportDef<Row> kDetailed = detailed();
const ReportDef<Row> kSummary = summary();

// The title follows the main window's type, the line under it the payroll period.
void run(Module& m, const ReportDef<Row>& def, bool isDetailed) {
  ReportDef<Row> d = def;
  d.info.informe = provisionsTitle(m.sel, isDetailed);
  d.header.titles = {provisionsPayrollText(m.sel)};
  runSqlReport(m, d);
}

}  // namespace

void TNLG_RPTMCNPRVD(Module& m) { run(m, kDetailed, true); }
void TNLG_RPTMCNPRVS(Module& m) { run(m, kSummary, false); }

}  // namespace kapor
