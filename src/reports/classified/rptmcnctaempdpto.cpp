// "Cuenta Depto Empleado": the movements of the period by account, department and employee,
// one line per employee with its totals, department and account totals and the general total;
// after the movements, "RESUMEN del Pago" with one line per account and department. Each
// movement's break value and description (the classification's ranges) head the pages.
#include <charconv>
#include <cmath>
#include <memory>

#include "base/picture.hpp"
#include "reports/classified/break_value.hpp"
#include "reports/classified/classified.hpp"
#include "reports/common/descriptions.hpp"
#include "reports/common/file_line.hpp"
#include "reports/common/report.hpp"
#include "reports/common/totals.hpp"

namespace kapor {

using namespace reports;

namespace {

std::string statement(const GlobalSelection& s, const Quote& F) {
  if (s.NOMINA == 1)
    return "SELECT * FROM MCN WHERE MCN.TIPO_NOM = " + F(s.TIPO_NOM) +
           " AND MCN.CLASE_NOM = " + F(s.CLASE_NOM) + " AND MCN.ANO_N = " + F(s.ANO) +
           " AND MCN.MES_N = " + F(s.MES) + " AND MCN.PERIODO_N = " + F(s.PRD) +
           " AND MCN.ANO = " + F(s.ANO_A) + " AND MCN.MES = " + F(s.MES_M) +
           " AND MCN.COMPROBANTE >= " + F(s.CMP_D) + " AND MCN.COMPROBANTE <= " + F(s.CMP_H) +
           " ORDER BY MCN.TIPO_NOM,MCN.CLASE_NOM,MCN.ANO_N,MCN.MES_N,MCN.PERIODO_N,MCN.ANO,"
           "MCN.MES,MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.DPTO,MCN.EMPLEADO";
  return "SELECT * FROM MCN WHERE MCN.ANO  = " + F(s.ANO_A) + " AND MCN.MES  = " + F(s.MES_M) +
         " AND MCN.COMPROBANTE  >= " + F(s.CMP_D) + " AND MCN.COMPROBANTE  <= " + F(s.CMP_H) +
         " ORDER BY MCN.ANO,MCN.MES,MCN.COMPROBANTE,MCN.COD_CONTABLE,MCN.DPTO,MCN.EMPLEADO";
}

// The summary key as printed. Account and department are kept as a pair, so account 51 with
// department 10 and account 511 with department 0 are two lines; the mark between them lets a
// reader tell those lines apart.
std::string summaryKey(const std::string& account, const std::string& department) {
  return clip(clip(account) + " / " + clip(department));
}

// An amount in its shortest plain form, to the cent: "1500.5", "1500", "-3.25".
std::string plain(double v) {
  double cents = std::round(v * 100) / 100;
  if (cents == 0) cents = 0;  // no "-0"
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, cents);
  (void)ec;
  return std::string(buf, end);
}

struct Row : ReportRow {
  using ReportRow::ReportRow;
  data::Record emp{data::table("EMP")};
  data::Record linked{data::table("EMP")};  // A_EMP
  Descriptions departments{m.db(), "DPT"};
  std::unique_ptr<BreakValueResolver> resolver;
  // The previous movement's employee; empty at each driving row's start.
  std::string prevEmployee;
  std::string empleadoMcn;  // LOC:EMPLEADOMCN: the employee shown, 12
  std::string descripcion;  // LOC:DESCRIPCION: the department's description, 30
  KeyedTotals<2> summary;   // QRL: account and department, for the whole run
  std::string lineKey;      // the summary line being printed
  double lineDebit = 0, lineCredit = 0;
  std::string filtrado, orden;  // the shared texts, which this report leaves as they were
};

void employee(Row& r) {
  const std::string& code = r.field("EMPLEADO");
  if (code == r.prevEmployee) return;
  data::fetchByKey(r.m.db(), r.emp, {code});
  r.prevEmployee = code;
  r.empleadoMcn = fitChars(code, 12);
  const std::string& link = r.emp.text("EMP_VINCULADO");
  if (!clip(link).empty() && data::fetchByKey(r.m.db(), r.linked, {link}))
    r.empleadoMcn = fitChars(r.linked.text("EMPLEADO"), 12);
}

const ReportDef<Row> kReport{
    .info = {.displayName = "Kapo:RptMcnCtaEmpDpto",
             // The linked employee is read through EMP itself (the alias A_EMP).
             .tables = {"AGR", "CCO", "DPT", "MCN", "MPP", "PPR", "EMP", "CPC"}},
    .geometry = "#REPORT,AT(354,1563,8135,8688),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,208)",
    .header = {.titles = {"Aportes"},
               .reference = "Ref - Kapo:RptMcnCtaEmpDpto",
               .headings = {{.text = "Empleado", .column = 2, .width = 12}}},
    // The current break value and its description, beside the headings.
    .headerFields = [](Row& r, const Grid& g) -> std::vector<runtime::Control> {
      const GlobalSelection& s = r.sel();
      return {g.value([&s] { return fitChars(s.RPMTO, 255); }, 15, g.headingsY(), 20),
              g.value([&s] { return fitChars(s.DESCPMTO, 255); }, 36, g.headingsY(), 21)};
    },
    .amounts = {.debit = 58, .credit = 75, .label = 30, .labelWidth = 26, .totalPicture = "n13"},
    .groups = [](Row& r, const Grid& g) -> Groups {
      const std::string& cuenta = r.field("COD_CONTABLE");
      const std::string& dpto = r.field("DPTO");
      runtime::Group account = Grid::group("cod_contable", cuenta);
      account.header =
          Grid::band(200, {g.text("Código Contable :", 0, 20, 18), g.field(cuenta, 20, 18, 20)});
      account.footer =
          Grid::band(250, {g.amountRule(10), g.text("Total por Código Contable :", 0, 40, 28),
                           g.field(cuenta, 20, 28, 40), g.debitSum("cod_contable", 40, "n13b"),
                           g.creditSum("cod_contable", 40, "n13b")});
      runtime::Group department = Grid::group("dpto", dpto);
      department.header =
          Grid::band(200, {g.text("Departamento :", 1, 20, 15), g.field(dpto, 20, 16, 20),
                           g.field(r.descripcion, 30, 37, 20)});
      department.footer = Grid::band(
          200, {g.text("Total por Departamento :", 1, 20, 25), g.field(r.descripcion, 30, 26, 20),
                g.debitSum("dpto", 20, "n13b"), g.creditSum("dpto", 20, "n13b")});
      runtime::Group worker = Grid::group("empleado", r.empleadoMcn);
      worker.footer =
          Grid::band(167, {g.field(r.empleadoMcn, 12, 2, 0), g.field(r.sel().NMBTRB, 30, 15, 0),
                           g.debitSum("empleado", 0, "n13b"), g.creditSum("empleado", 0, "n13b")});
      return {account, department, worker};
    },
    .pageAfter = "dpto",
    .extraBands = [](Row& r, const Grid& g) -> std::vector<runtime::Band> {
      const Amounts& a = g.amounts();
      return {Grid::band(300, {g.text("RESUMEN del Pago", 0, 80, 20),
                               g.text("Debitos", a.debit, 80, 17, runtime::Align::Right),
                               g.text("Creditos", a.credit, 80, 17, runtime::Align::Right)}),
              Grid::band(167, {g.field(r.lineKey, 30, 15, 0),
                               g.amount([&r] { return r.lineDebit; }, "n13b", a.debit, 0),
                               g.amount([&r] { return r.lineCredit; }, "N13b", a.credit, 0)})};
    },
    .prepare =
        [](Row& r) {
          r.resolver = std::make_unique<BreakValueResolver>(r.m, r.mcn, r.emp);
          r.moreFields = r.resolver->fieldsRead();
          r.filtrado = r.sel().FILTRADO;
          r.orden = r.sel().ORDEN;
          return true;
        },
    .sql = {.statement =
                [](const Row& r) {
                  GlobalSelection& s = r.m.sel;
                  // The driving walk over the period control keeps its texts to itself.
                  s.FILTRADO = r.filtrado;
                  s.ORDEN = r.orden;
                  s.SENTENCIA = statement(s, r.F);
                  return McnStatement{.sql = s.SENTENCIA};
                },
            .fields = {"COD_CONTABLE", "DPTO", "EMPLEADO", "BASE"}},
    .row =
        [](Row& r) {
          GlobalSelection& s = r.sel();
          employee(r);
          s.NMBTRB =
              fitChars(clip(r.emp.text("APELLIDOS")) + " " + clip(r.emp.text("NOMBRES")), 30);
          const std::string& dpto = r.field("DPTO");
          r.descripcion = fitChars(r.departments.of(dpto), 30);
          // The base counts for debits only.
          s.VRL_DB = r.n.DB;
          s.VRL_CR = r.n.CR;
          s.BASE = r.field("TIPO") == "DB" ? r.mcn.real("BASE") : 0;
          r.progress = " Generando.... " + clip(s.NMBTRB);
          r.summary.add({r.field("COD_CONTABLE"), dpto}, r.n, std::string(), s.BASE);
          r.resolver->resolve();
        },
    .fileLine =
        [](const Row& r) {
          return FileLine().amount(r.sel().VRL_DB, "n015").amount(r.sel().VRL_CR, "n015").str();
        },
    .periodEnd =
        [](Row& r) {
          r.prevEmployee.clear();  // the next driving row reads its first employee afresh
          // The summary follows the last group's footers.
          r.run.engine().closeGroups();
          if (r.summary.empty()) return;
          GlobalSelection& s = r.sel();
          s.RPMTO.clear();
          s.DESCPMTO.clear();
          s.BASE = s.VRL_DB = s.VRL_CR = 0;
          r.printBand(0);
          if (r.run.archivo())
            r.writeLine(FileLine().text("RESUMEN del Pago").text("Debitos").text("Creditos"));
          for (const auto& [key, e] : r.summary) {
            r.lineKey = summaryKey(key[0], key[1]);
            r.lineDebit = e.debit.value();
            r.lineCredit = e.credit.value();
            r.printBand(1);
            if (r.run.archivo())
              r.writeLine(FileLine()
                              .amount(r.lineDebit, "n015")
                              .text(plain(r.lineCredit))
                              .text(r.lineKey)
                              .text(e.first));
          }
        },
};

}  // namespace

void KAPO_RPTMCNCTAEMPDPTO(Module& m) { runSqlReport(m, kReport); }

}  // namespace kapor
