// "Totalizado" of the provision and parafiscal postings: nothing per posting; after them, one
// line per break value with its description, the base attributed to the employees, debit,
// credit, the entity's percentage and, with "Kapo:RptMcnSinCon" = "S", the employees counted.
#include "base/text.hpp"
#include "reports/classified/classified.hpp"
#include "reports/classified/provision_family.hpp"

namespace kapor {

using namespace classified;
using runtime::Align;

namespace {

// The line's columns: amounts nearer the left, so that the percentage, the count and the
// break value fit after them.
constexpr reports::Amounts kTotalised{
    .debit = 39, .credit = 53, .label = 0, .labelWidth = 14, .totalPicture = "n13b"};
constexpr int kBase = 25, kPercent = 71, kCount = 78, kValue = 85;

double entryBase(const ProvisionRow& r) { return r.qrs ? r.qrs->BASE.value() : 0; }
double entryDebit(const ProvisionRow& r) { return r.qrs ? r.qrs->VLR_DB.value() : 0; }
double entryCredit(const ProvisionRow& r) { return r.qrs ? r.qrs->VLR_CR.value() : 0; }
double entryCount(const ProvisionRow& r) { return r.qrs ? r.qrs->NRO_EMP : 0; }

void posting(ProvisionRow& r) {
  GlobalSelection& s = r.sel();
  provisionAmounts(r, false, 20);
  // Made of the employee and the entity line, as provisionAmounts' texts are.
  if (r.lineChanged) {
    s.NMBTRB = fitChars(clip(r.text(r.f.empleado)) + " " + clip(r.text(r.f.tipoPpr)) + " " +
                            clip(r.text(r.f.codigoPpr)),
                        30);
    r.progress = clip(r.entityKey) + " Generando.... " + s.NMBTRB;
  }
  s.NRO_EMP = 0;
  s.POR_APL.clear();
  if (r.countEmployees) {
    // One employee per run of postings of one employee on one entity code.
    const std::array<std::string, 2> pair = {clip(r.text(r.f.empleado)),
                                             clip(r.text(r.f.codigoPpr))};
    if (!r.pairCounted || pair != r.lastPair) {
      s.NRO_EMP = 1;
      r.lastPair = pair;
      r.pairCounted = true;
    }
    s.POR_APL = fitChars(clip(r.entityPct) + "%", 20);
  }
  resolveWithEmployeeBase(r);
}

const reports::ReportDef<ProvisionRow> kReport{
    .info = {.displayName = "Kapo:RptMcnClaPrvT", .tables = {"CPC", "MCN", "EMP", "PPR"}},
    .geometry = kGeometry,
    .header = {.titles = {"Aportes"},
               .reference = "Ref - Kapo:RptMcnClaPrvT",
               .headings = {{.text = "Descripcion", .column = 0, .width = 28},
                            {.text = "Base", .column = kBase, .width = 17, .align = Align::Right},
                            {.text = "% Apl.", .column = kPercent, .width = 7},
                            {.text = "Empl.", .column = kCount, .width = 6, .align = Align::Right},
                            {.text = "Rompimiento", .column = kValue, .width = 12}}},
    .headerFields = breakExpressionHeader,
    .amounts = kTotalised,
    // The detail is the summary line of one QRS entry.
    .detail = [](ProvisionRow& r, const Grid& g) -> Band {
      const reports::Amounts& a = g.amounts();
      return Grid::band(
          0, {g.value([&r] { return r.qrs ? r.qrs->DESCRIP : std::string(); }, 0, 0, 28),
              g.amount([&r] { return entryBase(r); }, "n13b", kBase, 0),
              g.amount([&r] { return entryDebit(r); }, "n13b", a.debit, 0),
              g.amount([&r] { return entryCredit(r); }, "n13b", a.credit, 0),
              g.value([&r] { return r.qrs ? r.qrs->POR_APL : std::string(); }, kPercent, 0, 7),
              g.amount([&r] { return entryCount(r); }, "n6", kCount, 0, 6),
              g.value([&r] { return r.qrs ? r.qrs->CAMPO : std::string(); }, kValue, 0, 12)});
    },
    .pageFooter = [](ProvisionRow& r, const Grid& g) -> Band {
      const reports::Amounts& a = g.amounts();
      return Grid::band(300, {g.amountRule(20), g.text("Total General ", 0, 60, 14),
                              g.sum([&r] { return entryBase(r); }, "", kBase, 60, "n13b"),
                              g.sum([&r] { return entryDebit(r); }, "", a.debit, 60, "n13b"),
                              g.sum([&r] { return entryCredit(r); }, "", a.credit, 60, "n13b"),
                              g.sum([&r] { return entryCount(r); }, "", kCount, 60, "n6", 6)});
    },
    .extraBands = [](ProvisionRow& r, const Grid& g) -> std::vector<Band> {
      return {Grid::band(250, {g.field(r.sel().CAMRPMTO, 255, 0, 60, 96)})};
    },
    .prepare =
        [](ProvisionRow& r) {
          const std::string flag = r.m.suite().LEERVSV(
              "Kapo:RptMcnSinCon", "Alfanumerica", "Informe de Prov/Par Totalizado con Contar", "");
          r.countEmployees = upper(clip(fitChars(flag, 4))) == "S";
          return prepareClassified(r);
        },
    .sql = windowSql<ProvisionRow>(" mcn ", 100, kUnfilteredProvisionFields),
    .row = posting,
    .printEachRow = false,
    .periodEnd =
        [](ProvisionRow& r) {
          closeForSummary(r);
          if (r.m.QRS.empty()) return;
          r.printBand(0);
          for (const BreakSummary* e : r.m.QRS.entries()) {
            r.qrs = e;
            r.print();
          }
          r.qrs = nullptr;
        },
    .end = clearBreakGlobals,
    // The footer's bases (each employee's first entity's) stand before its debits and
    // credits, and the count after them.
    .total = {.debitSum = 1, .creditSum = 2},
};

}  // namespace

void KAPO_RPTMCNCLAPRVT(Module& m) { reports::runSqlReport(m, kReport); }

}  // namespace kapor
