// "Informe de " and the suite's description, for one voucher of provisions or parafiscal
// contributions: the debits and credits of each cost centre, one line per cost centre in the
// summary, the movements and a cost-centre total in the detailed report. The movements come
// from a record view over MCN; the voucher alone decides what is reported.
#include "reports/common/descriptions.hpp"
#include "reports/common/file_line.hpp"
#include "reports/common/report.hpp"
#include "reports/provisions/provisions.hpp"
#include "reports/provisions/provisions_sql.hpp"

namespace kapor {

using namespace reports;

namespace {

struct Row : ReportRow {
  using ReportRow::ReportRow;
  CostCentres centres{m};
  std::string ccoDesc;
};

// What both reports share: the geometry, the header with the voucher, the record view and the
// "Archivo" line of every movement.
ReportDef<Row> byCostCentre(bool detailed) {
  return {
      .info = {.displayName = detailed ? "tnlg:InfPPMCNDet" : "tnlg:InfPPMCN",
               .tables = {"CCO", "MCN"}},
      .geometry = "#REPORT,AT(354,2302,7781,8188),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)",
      .font = {.family = "Arial", .size = 8},
      .header = {.titles = {detailed ? "Detallado" : "Sumario"},
                 .reference = detailed ? "Ref - Tnlg:InfPPMcnDet" : "Ref - Tnlg:InfPPMcn ",
                 .headings = {{.text = "Centro de Costo", .column = 0, .width = 20}}},
      .headerFields = [](Row& r, const Grid& g) -> std::vector<runtime::Control> {
        const int y = g.headingsY() - 250;
        return {g.text("Comprobante :", 0, y, 14), g.field(r.sel().COMPROBANTE, 6, 14, y)};
      },
      .amounts =
          {.debit = 59, .credit = 76, .label = 21, .labelWidth = 30, .totalPicture = "n17.2b"},
      .view = {.texts =
                   [detailed](const GlobalSelection& s) {
                     return ViewTexts{ppViewFilter(s), ppViewOrder(detailed)};
                   },
               .fields = {"CCOSTO", "COD_CONTABLE", "NIT", "DESCRIPCION", "TIPO", "VALOR"}},
      .row = [](Row& r) { r.ccoDesc = r.centres.of(r.field("CCOSTO")); },
      .fileLine = [](const Row& r) { return FileLine().amount(r.n.DB).amount(r.n.CR).str(); },
  };
}

// One line per cost centre: the hidden detail only feeds the cost centre's totals.
ReportDef<Row> summary() {
  ReportDef<Row> d = byCostCentre(false);
  // The only fields it reads: the payroll index holds them.
  d.view.fields = {"CCOSTO", "TIPO", "VALOR"};
  // The row step and the group read only the cost centre: where nothing needs the movements
  // one by one, one row per cost centre with its sums.
  d.groupedBy = {"CCOSTO"};
  d.groups = [](Row& r, const Grid& g) -> Groups {
    const std::string& ccosto = r.field("CCOSTO");
    runtime::Group centre = Grid::group("ccosto", ccosto);
    centre.footer = Grid::band(167, {g.field(ccosto, 20, 0, 0), g.field(r.ccoDesc, 30, 21, 0),
                                     g.debitSum("ccosto", 0), g.creditSum("ccosto", 0)});
    return {centre};
  };
  return d;
}

// Each movement with its own debit and credit, under its cost centre.
ReportDef<Row> detailed() {
  ReportDef<Row> d = byCostCentre(true);
  d.groups = [](Row& r, const Grid& g) -> Groups {
    const std::string& ccosto = r.field("CCOSTO");
    runtime::Group centre = Grid::group("ccosto", ccosto);
    centre.header = Grid::band(200, {g.field(ccosto, 20, 0, 20), g.field(r.ccoDesc, 30, 21, 20)});
    centre.footer = Grid::band(
        230, {g.amountRule(10), g.text("Total ", 0, 30, 6), g.field(r.ccoDesc, 30, 21, 30),
              g.debitSum("ccosto", 30), g.creditSum("ccosto", 30)});
    return {centre};
  };
  // With GLO:SALTO a new page starts after each cost-centre footer.
  d.pageAfter = "ccosto";
  d.detail = [](Row& r, const Grid& g) {
    // The description is cut to its column so that it never runs into the amounts.
    return Grid::band(
        0, {g.field(r.mcn, "COD_CONTABLE", 20, 0, 0), g.field(r.mcn, "NIT", 12, 21, 0),
            g.field(r.mcn, "DESCRIPCION", 25, 34, 0), g.debit("n17.2b"), g.credit("n17.2b")});
  };
  return d;
}

const ReportDef<Row> kSummary = summary();
const ReportDef<Row> kDetailed = detailed();

// LOC:INFORME names what the suite describes in GLO:DSCPRV.
void run(Module& m, const ReportDef<Row>& def) {
  ReportDef<Row> d = def;
  d.info.informe = ppTitle(m.sel);
  runViewReport(m, d);
}

}  // namespace

void TNLG_INFPPMCN(Module& m) { run(m, kSummary); }
void TNLG_INFPPMCNDET(Module& m) { run(m, kDetailed); }

}  // namespace kapor
