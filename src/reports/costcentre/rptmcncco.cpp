// "Centro de Costo Sumario": for each voucher of the period, one line per cost centre with its
// debit and credit totals, the voucher's total, and a running general total on every page.
#include <map>

#include "base/picture.hpp"
#include "base/text.hpp"
#include "expr/view.hpp"
#include "reports/common/bands.hpp"
#include "reports/costcentre/cost_centre.hpp"
#include "runtime/report_frame.hpp"

namespace kapor {

using runtime::Align;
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

}  // namespace

void TNLG_RPTMCNCCO(Module& m) {
  runtime::ReportInfo info;
  info.displayName = "tnlg:RptMCNCCo";
  info.tables = {"AGR", "CCO", "MCN", "MPP"};
  runtime::ReportRun run(m, info);
  if (!run.start()) return;

  data::Record mcn(data::table("MCN"));
  data::Record cco(data::table("CCO"));
  double VRL_DB = 0, VRL_CR = 0;

  // Layout: letter, "Draft 12cpi", detail area at 354,1573 sized 7781 x 8667.
  runtime::Layout l;
  l.detailArea = {354, 1573, 7781, 8667};
  l.geometryLine =
      "#REPORT,AT(354,1573,7781,8667),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)";
  const int DB = col(l, 53), CR = col(l, 71), W = chars(17);
  l.pageHeader = run.pageHeader({{"Centro de Costo ", "Sumario"},
                                 "Ref - Tnlg:RptMCNCCO",
                                 true,
                                 {{"Debitos", DB, W, Align::Right},
                                  {"Creditos", CR, W, Align::Right}}},
                                l);
  const std::string& comprobante = mcn.text("COMPROBANTE");
  const std::string& ccosto = mcn.text("CCOSTO");
  const int ccoDesc = cco.index("DESCRIPCION");
  const int iTipo = mcn.index("TIPO"), iValor = mcn.index("VALOR");

  runtime::Group voucher;
  voucher.name = "comprobante";
  voucher.breakValue = [&] { return comprobante; };
  voucher.header.height = 250;
  voucher.header.controls = {text("Comprobante :", col(l, 0), 83, chars(14)),
                             value([&] { return fitChars(comprobante, 6); }, col(l, 14), 83,
                                   chars(6))};
  voucher.footer.height = 250;
  voucher.footer.controls = {rule(DB, 10, CR + W - DB),
                             text("Total Comprobante ", col(l, 21), 40, chars(30)),
                             sum([&] { return VRL_DB; }, "n17.2b", 0, DB, 40, W),
                             sum([&] { return VRL_CR; }, "n17.2b", 0, CR, 40, W)};

  runtime::Group centre;
  centre.name = "ccosto";
  centre.breakValue = [&] { return ccosto; };
  centre.footer.height = 167;
  centre.footer.controls = {
      value([&] { return fitChars(ccosto, 20); }, col(l, 0), 0, chars(20)),
      value([&] { return fitChars(cco.text(ccoDesc), 30); }, col(l, 21), 0, chars(30)),
      sum([&] { return VRL_DB; }, "n17.2b", 1, DB, 0, W),
      sum([&] { return VRL_CR; }, "n17.2b", 1, CR, 0, W)};
  l.groups = {voucher, centre};

  l.detail.height = 146;
  l.detail.hidden = true;

  l.pageFooter.height = 300;
  l.pageFooter.controls = {rule(DB, 20, CR + W - DB),
                           text("Total General ", col(l, 21), 60, chars(30)),
                           sum([&] { return VRL_DB; }, "n17.2", -1, DB, 60, W),
                           sum([&] { return VRL_CR; }, "n17.2", -1, CR, 60, W)};

  // With GLO:SALTO a new page starts after each cost-centre footer.
  run.open(std::move(l), 1);

  expr::Scope scope = run.scope();
  scope.addRecord("MCN", &mcn);
  expr::RecordView view(m.db(), mcn, filterText(m.sel), orderText(m.sel), scope);
  // The lines show totals only: the other fields are never read nor sorted.
  view.need({"COMPROBANTE", "CCOSTO", "TIPO", "VALOR"});
  const std::size_t total = view.count();

  // Descriptions by cost centre: the reference tables do not change during the run.
  std::map<std::string, std::string, std::less<>> descriptions;
  std::size_t done = 0;
  while (view.next()) {
    // Validate record: the cost centre's description, else its equivalence.
    auto it = descriptions.find(ccosto);
    if (it == descriptions.end()) {
      cco.clear();
      if (!data::fetchByKey(m.db(), cco, {ccosto})) {
        cco.clear();
        cco.setText(ccoDesc, fitChars(m.suite().VERTGE("Tge:CCoeq", ccosto, "Tge:CCoeqDesc"), 60));
      }
      it = descriptions.emplace(ccosto, cco.text(ccoDesc)).first;
    } else {
      cco.setText(ccoDesc, it->second);
    }
    const double valor = mcn.real(iValor);
    if (mcn.text(iTipo) == "DB") {
      VRL_DB = valor;
      VRL_CR = 0;
    } else {
      VRL_CR = valor;
      VRL_DB = 0;
    }

    // Take record.
    run.printDetail();
    if (run.archivo())
      run.writeLine(formatNumber(VRL_DB, "n015.2") + "," + formatNumber(VRL_CR, "n015.2") + ",");
    if (!run.progress(++done, total)) return;
  }
  run.finish();
}

}  // namespace kapor
