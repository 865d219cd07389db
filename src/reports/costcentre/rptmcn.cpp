// "Clasificado por el Usuario": the movements of the user's filter, in the user's order, one
// line per run of consecutive movements with the same value of the user's break expression,
// showing the run's first movement and the net of its values.
#include "base/money.hpp"
#include "base/picture.hpp"
#include "base/text.hpp"
#include "expr/view.hpp"
#include "reports/common/bands.hpp"
#include "reports/costcentre/cost_centre.hpp"
#include "runtime/report_frame.hpp"
#include "frame/default_expressions.hpp"

namespace kapor {

using runtime::Align;
using namespace reports;

namespace {

constexpr const char* kDisplayName = "tnlg:RptMCN";

// Which of the three expressions failed; the description goes on lines of its own so that its
// caret stays under the position.
[[noreturn]] void expressionFailed(const char* what, const expr::ExprError& e) {
  throw ProcedureError(std::string("Expresion de ") + what + " no valida:\n" + e.describe());
}

bool tableIsEmpty(data::Database& db) {
  auto c = db.query("SELECT 1 FROM MCN LIMIT 1");
  return !c->next();
}

}  // namespace

void TNLG_RPTMCN(Module& m) {
  runtime::ReportInfo info;
  info.displayName = kDisplayName;
  info.tables = {"MCN", "VSY"};
  info.informe = "Movimiento Contable";
  runtime::ReportRun run(m, info);
  if (!run.start()) return;

  if (tableIsEmpty(m.db())) {
    m.ui().progressClose();
    m.ui().message("No hay movimiento contable Disponible", "Error de Informacion",
                   Icon::Exclamation, static_cast<int>(Button::Ok));
    // No report came out: the caller must not take the run as completed.
    m.outcome = Outcome::Failed;
    m.outcomeMessage = "No hay movimiento contable Disponible";
    m.GlobalResponse = 2;
    return;
  }

  GlobalSelection& s = m.sel;
  // Run without the main window (command line, suite menu): its defaults for the mode.
  if (clip(s.FILTRO).empty() && clip(s.ORDEN).empty() && clip(s.RPMTO).empty()) {
    Expressions d = defaultExpressions(s.NOMINA == 1);
    s.FILTRO = fitChars(d.filtro, 1020);
    s.ORDEN = fitChars(d.orden, 10039);
    s.RPMTO = fitChars(d.rpmto, 255);
  }

  data::Record mcn(data::table("MCN"));
  data::Record rgt = mcn;  // the saved movement: the first of its group
  double VLR_DB = 0, VLR_CR = 0;

  // Layout: Arial on user paper 14000 x 11000, detail area at 10,1417 sized 10125 x 9083.
  runtime::Layout l;
  l.paperWidth = 14000;
  l.paperHeight = 11000;
  l.detailArea = {10, 1417, 10125, 9083};
  l.font.family = "Arial";
  l.font.size = 8;
  l.geometryLine =
      "#REPORT,AT(10,1417,10125,9083),PAPER(PAPER:USER,14000,11000)#DETAIL,AT(10,10,13656,281)";
  const int W = chars(17);
  const int cCmp = col(l, 0), cDoc = col(l, 12), cCta = col(l, 22), cDsc = col(l, 39),
            cIdt = col(l, 56), cNit = col(l, 69), cDb = col(l, 82), cCr = col(l, 100),
            cCco = col(l, 119), cCpt = col(l, 140);
  {
    // The header spans the detail band, which is wider than the detail area.
    runtime::Layout wide = l;
    wide.detailArea.width = 13656;
    l.pageHeader = run.pageHeader({{},
                                   "Ref - Tnlg:RptMCN",
                                   false,
                                   {{"Comprobante", cCmp, chars(11), Align::Left},
                                    {"Documento", cDoc, chars(9), Align::Left},
                                    {"Cuenta", cCta, chars(16), Align::Left},
                                    {"Descripcion", cDsc, chars(15), Align::Left},
                                    {"Tercero", cIdt, chars(12), Align::Left},
                                    {"Debitos ", cDb, W, Align::Right},
                                    {"Creditos", cCr, W, Align::Right}}},
                                  wide);
    l.pageHeader.controls.push_back(
        text("Periodo Contable : " + fitChars(s.ANO_A, 4) + " " + fitChars(s.MES_M, 2),
             wide.detailArea.x, 200 + 5 * 167 + 40, wide.detailArea.width, Align::Center));
  }
  auto field = [&](const char* name, int width, int x) {
    const int i = rgt.index(name);
    return value([&rgt, i, width] { return fitChars(rgt.text(i), width); }, x, 0, chars(width));
  };
  l.detail.height = 281;
  l.detail.controls = {
      field("COMPROBANTE", 6, cCmp),
      field("DOCUMENTO", 8, cDoc),
      field("COD_CONTABLE", 16, cCta),
      field("DESCRIPCION", 15, cDsc),
      field("IDTERCERO", 12, cIdt),
      field("NIT", 12, cNit),
      value([&] { return formatNumber(VLR_DB, "n17.2b"); }, cDb, 0, W, Align::Right),
      value([&] { return formatNumber(VLR_CR, "n17.2b"); }, cCr, 0, W, Align::Right),
      field("CCOSTO", 20, cCco),
      field("CONCEPTO", 4, cCpt)};
  l.pageFooter.height = 300;
  l.pageFooter.controls = {rule(cDb, 20, cCr + W - cDb),
                           text("Total General ", cNit, 60, chars(13)),
                           sum([&] { return VLR_DB; }, "n17.2b", -1, cDb, 60, W),
                           sum([&] { return VLR_CR; }, "n17.2b", -1, cCr, 60, W)};
  run.open(std::move(l));

  // The three expressions are checked before any row is read.
  expr::Scope scope = run.scope();
  for (auto [name, v] : {std::pair{"glo:Ano", &s.ANO},
                         {"glo:mes", &s.MES},
                         {"glo:prd", &s.PRD},
                         {"glo:Ano_a", &s.ANO_A},
                         {"glo:mes_m", &s.MES_M},
                         {"glo:cmp_d", &s.CMP_D},
                         {"glo:cmp_h", &s.CMP_H}})
    scope.bind(name, expr::Value::ofText(*v));
  scope.addRecord("MCN", &mcn);
  std::shared_ptr<const expr::Compiled> breakExpr;
  if (!clip(s.RPMTO).empty()) {
    try {
      breakExpr = expr::compile(clip(s.RPMTO), scope);
    } catch (const expr::ExprError& e) {
      expressionFailed("rompimiento (GLO:RPMTO)", e);
    }
  }
  std::unique_ptr<expr::RecordView> view;
  try {
    view = std::make_unique<expr::RecordView>(m.db(), mcn, clip(s.FILTRO), clip(s.ORDEN), scope);
  } catch (const expr::ExprError& e) {
    // The view tells a bad order from a bad filter by the text the error points into.
    if (e.source() == clip(s.ORDEN) && e.source() != clip(s.FILTRO))
      expressionFailed("orden (GLO:ORDEN)", e);
    expressionFailed("filtro (GLO:FILTRO)", e);
  }
  // The line prints the group's first movement; the break may look at any field.
  std::vector<std::string> fields = {"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "DESCRIPCION",
                                     "IDTERCERO",   "NIT",       "CCOSTO",       "CONCEPTO",
                                     "TIPO",        "VALOR"};
  if (breakExpr)
    for (auto& f : breakExpr->fieldsRead(mcn)) fields.push_back(std::move(f));
  view->need(fields);

  run.secureCancel(kDisplayName);
  const std::size_t total = view->count();
  std::size_t read = 0;
  s.TREG = 0;
  bool end = false;
  std::string current, previous;
  // One read: the counters, the percentage shown in the main window, the break value.
  auto next = [&] {
    if (!view->next()) {
      end = true;
      return;
    }
    ++read;
    s.TREG = total ? static_cast<std::int32_t>(read * 100 / total) : 0;
    m.ui().progress(s.TREG, {});
    m.ui().processEvents();
    // Without a break expression every movement is its own group.
    current = breakExpr ? breakExpr->eval().asText() : std::to_string(read);
  };

  const int iTipo = mcn.index("TIPO"), iValor = mcn.index("VALOR");
  MoneySum net;
  auto groupLine = [&] {
    const double n = net.value();
    if (n > 0) {
      VLR_DB = n;
      VLR_CR = 0;
    } else {
      VLR_CR = n;
      VLR_DB = 0;
    }
    run.printDetail();
    if (run.archivo()) {
      std::string line;
      for (const char* f :
           {"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "DESCRIPCION", "IDTERCERO", "NIT"})
        line += clip(rgt.text(f)) + ",";
      line += formatNumber(VLR_DB, "n015.2") + "," + formatNumber(VLR_CR, "n015.2") + ",";
      line += clip(rgt.text("CCOSTO")) + "," + clip(rgt.text("CONCEPTO")) + ",";
      run.writeLine(line);
    }
    net.reset();
    if (!end) rgt = mcn;
  };

  next();
  previous = current;
  rgt = mcn;
  while (!end) {
    if (current == previous) {
      const double v = mcn.real(iValor);
      net.add(mcn.text(iTipo) == "DB" ? v : -v);
    }
    next();
    if (current != previous || end) {
      previous = current;
      groupLine();
    }
    if (run.cancelRequested()) {
      s.TREG = 0;
      run.cancel();
      return;
    }
  }
  view.reset();
  s.TREG = 0;
  run.finish();
}

}  // namespace kapor
