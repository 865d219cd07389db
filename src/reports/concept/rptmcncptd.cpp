// "Concepto Detallado": every movement of the period within voucher, concept, account and
// third party, restricted further by the condition the classification service left in
// GLO:FILTRADO. SQL-driven: one statement per period control row.
#include "reports/common/concept_row.hpp"
#include "reports/common/movement_line.hpp"
#include "reports/common/report.hpp"
#include "reports/concept/concept.hpp"
#include "reports/concept/concept_groups.hpp"
#include "reports/concept/concept_sql.hpp"
#include "reports/concept/movement_condition.hpp"

namespace kapor {

using namespace reports;

namespace {

// GLO:FILTRADO and GLO:ORDEN as the report found them, given back when it ends.
struct HandedBack {
  GlobalSelection& s;
  std::string filtrado = s.FILTRADO, orden = s.ORDEN;
  ~HandedBack() {
    s.FILTRADO = filtrado;
    s.ORDEN = orden;
  }
};

struct Row : ConceptRow {
  using ConceptRow::ConceptRow;
  // What the classification left, taken before the period walk puts its filter there.
  HandedBack handedBack{m.sel};
  std::string classification = clip(m.sel.FILTRADO);
};

const ReportDef<Row> kReport{
    .info = {.displayName = "tnlg:RptMCNCptD",
             .tables = {"AGR", "CCO", "MCN", "MPP", "CPT", "CPC"},
             .informe = "Informe del Movimiento Contable Concepto"},
    .geometry = "#REPORT,AT(354,1563,7781,8688),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)",
    .header = {.titles = {"Concepto Detallado"}, .reference = "Ref - tnlg:RptMCNCCPT"},
    .amounts = kMovementAmounts,
    .groups = [](Row& r, const Grid& g) -> Groups {
      return {
          voucherGroup(g, r.field("COMPROBANTE")), conceptGroup(g, r.field("CONCEPTO"), r.cptDesc),
          accountTotalGroup(g, r.field("COD_CONTABLE")), thirdPartyTotalGroup(g, r.field("NIT"))};
    },
    // With GLO:SALTO a new page starts after each concept footer.
    .pageAfter = "concepto",
    .detail = [](Row& r, const Grid& g) { return movementLine(g, r.mcn); },
    .prepare =
        [](Row& r) {
          checkMovementCondition(r.classification);
          return true;
        },
    .sql = {.statement =
                [](const Row& r) { return conceptDetailStatement(r.sel(), r.F, r.classification); },
            .fields = {"COMPROBANTE", "CONCEPTO", "COD_CONTABLE", "NIT", "DESCRIPCION", "EMPLEADO"},
            .words = " mcn "},
    .row = showConcept,
    .fileLine = movementFileLine,
};

}  // namespace

void TNLG_RPTMCNCPTD(Module& m) { runSqlReport(m, kReport); }

}  // namespace kapor
