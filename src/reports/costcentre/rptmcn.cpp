// "Clasificado por el Usuario": the movements of the user's filter, in the user's order, one
// line per run of consecutive movements with the same value of the user's break expression,
// showing the run's first movement and the net of its values.
#include "base/money.hpp"
#include "data/period_partitions.hpp"
#include "reports/common/file_line.hpp"
#include "reports/common/report.hpp"
#include "reports/costcentre/cost_centre.hpp"
#include "frame/default_expressions.hpp"

namespace kapor {

using namespace reports;

namespace {

struct Row : ReportRow {
  using ReportRow::ReportRow;
  ~Row() { m.sel.TREG = 0; }  // also when the run is cancelled or fails
  std::shared_ptr<const expr::Compiled> breakExpr;
  data::Record rgt{data::table("MCN")};  // the saved movement: the first of its group
  bool open = false;                     // a group has started
  std::string previous;                  // its break value, as breakKey() gives it
  MoneySum net;
};

bool tableIsEmpty(data::Database& db) { return !data::movementsHaveRows(db); }

// The movement table must hold something; blank expressions take the main window's defaults
// (run from the command line or a menu); the break expression is checked before any row.
bool prepare(Row& r) {
  if (tableIsEmpty(r.m.db())) {
    r.m.ui().progressClose();
    r.m.ui().message("No hay movimiento contable Disponible", "Error de Informacion",
                     Icon::Exclamation, static_cast<int>(Button::Ok));
    // No report came out: the caller must not take the run as completed.
    r.m.outcome = Outcome::Failed;
    r.m.outcomeMessage = "No hay movimiento contable Disponible";
    r.m.GlobalResponse = 2;
    return false;
  }
  GlobalSelection& s = r.sel();
  if (clip(s.FILTRO).empty() && clip(s.ORDEN).empty() && clip(s.RPMTO).empty()) {
    Expressions d = defaultExpressions(s.NOMINA == 1);
    s.FILTRO = fitChars(d.filtro, 1020);
    s.ORDEN = fitChars(d.orden, 10039);
    s.RPMTO = fitChars(d.rpmto, 255);
  }
  if (!clip(s.RPMTO).empty()) {
    try {
      r.breakExpr = expr::compile(clip(s.RPMTO), r.scope);
    } catch (const expr::ExprError& e) {
      expressionFailed("rompimiento (GLO:RPMTO)", e);
    }
    r.moreFields = r.breakExpr->fieldsRead(r.mcn);
  }
  s.TREG = 0;
  return true;
}

// The group line: the saved movement and the net, a positive net as a debit, any other as a
// credit.
void printGroup(Row& r) {
  r.n.net(r.net.value());
  r.print();
  if (r.run.archivo()) {
    FileLine line;
    for (const char* f :
         {"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "DESCRIPCION", "IDTERCERO", "NIT"})
      line.text(r.rgt.text(f));
    r.writeLine(
        line.amount(r.n.DB).amount(r.n.CR).text(r.rgt.text("CCOSTO")).text(r.rgt.text("CONCEPTO")));
  }
  r.net.reset();
}

void takeMovement(Row& r) {
  GlobalSelection& s = r.sel();
  s.TREG = static_cast<std::int32_t>(r.read * 100 / r.total);
  const double value = r.n.DB - r.n.CR;
  // Without a break expression every movement is its own group. A concatenation breaks on
  // its parts as a tuple: account 2505 with NIT 01800100200 and account 250501 with NIT
  // 800100200 read alike joined, yet are two groups.
  std::string current = r.breakExpr ? r.breakExpr->breakKey() : std::to_string(r.read);
  if (!r.open || current != r.previous) {
    if (r.open) printGroup(r);
    r.open = true;
    r.previous = std::move(current);
    r.rgt = r.mcn;
  }
  r.net.add(value);
}

const ReportDef<Row> kReport{
    .info = {.displayName = "tnlg:RptMCN",
             .tables = {"MCN", "VSY"},
             .informe = "Movimiento Contable"},
    .geometry =
        "#REPORT,AT(10,1417,10125,9083),PAPER(PAPER:USER,14000,11000)#DETAIL,AT(10,10,13656,281)",
    .font = {.family = "Arial", .size = 8},
    .header = {.reference = "Ref - Tnlg:RptMCN",
               .period = Period::Numbers,
               .headings = {{"Comprobante", 0, 11},
                            {"Documento", 12, 9},
                            {"Cuenta", 22, 16},
                            {"Descripcion", 39, 15},
                            {"Tercero", 56, 12}},
               .debitHeading = "Debitos "},
    // A credit prints negative: the line's credit and the general total take 18 characters,
    // so that one of tens of billions fits.
    .amounts =
        {.debit = 82, .credit = 101, .label = 67, .labelWidth = 13, .totalPicture = "n18.2b"},
    .detail =
        [](Row& r, const Grid& g) {
          const data::Record& f = r.rgt;
          return Grid::band(
              0, {g.field(f, "COMPROBANTE", 6, 0, 0), g.field(f, "DOCUMENTO", 8, 12, 0),
                  g.field(f, "COD_CONTABLE", 16, 22, 0), g.field(f, "DESCRIPCION", 15, 39, 0),
                  g.field(f, "IDTERCERO", 12, 56, 0), g.field(f, "NIT", 12, 69, 0),
                  g.debit("n17.2b"), g.credit("n18.2b"), g.field(f, "CCOSTO", 20, 119, 0),
                  g.field(f, "CONCEPTO", 4, 140, 0)});
        },
    .secureCancel = true,
    .prepare = prepare,
    .view = {.texts =
                 [](const GlobalSelection& s) {
                   return ViewTexts{clip(s.FILTRO), clip(s.ORDEN), "filtro (GLO:FILTRO)",
                                    "orden (GLO:ORDEN)"};
                 },
             // The line prints the group's first movement; the break may look at any other
             // field (prepare adds them).
             .fields = {"COMPROBANTE", "DOCUMENTO", "COD_CONTABLE", "DESCRIPCION", "IDTERCERO",
                        "NIT", "CCOSTO", "CONCEPTO", "TIPO", "VALOR"},
             // GLO:TREG, which a break expression may read, is the share of rows read.
             .counted = true},
    .row = takeMovement,
    .printEachRow = false,
    .end =
        [](Row& r) {
          if (r.open) printGroup(r);
          r.sel().TREG = 0;
        },
    // Each line shows its group's net by its sign.
    .total = {.kind = TotalKind::Net},
};

}  // namespace

void TNLG_RPTMCN(Module& m) { runViewReport(m, kReport); }

}  // namespace kapor
