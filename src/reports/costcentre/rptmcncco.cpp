// "Centro de Costo Sumario": for each voucher of the period, one line per cost centre with its
// debit and credit totals, the voucher's total, and a running general total on every page.
#include "reports/common/descriptions.hpp"
#include "reports/common/file_line.hpp"
#include "reports/common/report.hpp"
#include "reports/costcentre/cost_centre.hpp"

namespace kapor {

using namespace reports;

namespace {

std::string orderText(const GlobalSelection& s) {
  if (s.NOMINA == 1)
    return "mcn:tipo_nom,mcn:Clase_nom,mcn:ano_n,mcn:mes_n,mcn:periodo_n,mcn:ano,mcn:mes,"
           "mcn:comprobante,MCN:CCOSTO,mcn:cod_contable,mcn:nit";
  return "mcn:ano,mcn:mes,mcn:comprobante,MCN:CCOSTO,mcn:cod_contable,mcn:nit";
}

std::string filterText(const GlobalSelection& s) {
  std::string f;
  if (s.NOMINA == 1)
    f = "UPPER(MCN:TIPO_NOM) = UPPER(GLO:TIPO_NOM) AND UPPER(MCN:CLASE_NOM) = "
        "UPPER(GLO:CLASE_NOM) AND UPPER(MCN:ANO_N) = UPPER(GLO:ANO) AND "
        "FORMAT(MCN:MES_N,@n02) = FORMAT(GLO:MES,@n02) AND "
        "FORMAT(MCN:PERIODO_N,@n02) = FORMAT(GLO:PRD,@n02) AND ";
  f += "MCN:ANO = glo:ano_a AND FORMAT(MCN:MES,@n02) = FORMAT(glo:mes_m,@n02) AND "
       "MCN:COMPROBANTE >= glo:cmp_d AND MCN:COMPROBANTE <= glo:cmp_h";
  if (s.CCOB != 1) f += " AND MCN:CCOSTO > ''";
  return f;
}

struct Row : ReportRow {
  using ReportRow::ReportRow;
  CostCentres centres{m};
  std::string ccoDesc;
};

const ReportDef<Row> kReport{
    .info = {.displayName = "tnlg:RptMCNCCo", .tables = {"AGR", "CCO", "MCN", "MPP"}},
    .geometry = "#REPORT,AT(354,1573,7781,8667),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)",
    .header = {.titles = {"Centro de Costo ", "Sumario"}, .reference = "Ref - Tnlg:RptMCNCCO"},
    .amounts = {.debit = 53, .credit = 71, .label = 21, .labelWidth = 30},
    .groups = [](Row& r, const Grid& g) -> Groups {
      const std::string& ccosto = r.field("CCOSTO");
      runtime::Group centre = Grid::group("ccosto", ccosto);
      centre.footer = Grid::band(167, {g.field(ccosto, 20, 0, 0), g.field(r.ccoDesc, 30, 21, 0),
                                       g.debitSum("ccosto", 0), g.creditSum("ccosto", 0)});
      return {voucherGroup(g, r.field("COMPROBANTE"), kSpacedVoucher), centre};
    },
    // With GLO:SALTO a new page starts after each cost-centre footer.
    .pageAfter = "ccosto",
    .view = {.texts =
                 [](const GlobalSelection& s) {
                   return ViewTexts{filterText(s), orderText(s)};
                 },
             // The lines show totals only: the other fields are never read nor sorted.
             .fields = {"COMPROBANTE", "CCOSTO", "TIPO", "VALOR"}},
    .row = [](Row& r) { r.ccoDesc = r.centres.of(r.field("CCOSTO")); },
    // The row step looks up the cost centre, once per voucher and cost centre as well.
    .groupedBy = {"COMPROBANTE", "CCOSTO"},
    .fileLine = [](const Row& r) { return FileLine().amount(r.n.DB).amount(r.n.CR).str(); },
};

}  // namespace

void TNLG_RPTMCNCCO(Module& m) { runViewReport(m, kReport); }

}  // namespace kapor
