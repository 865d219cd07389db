// The third-party summaries: for each voucher (and cost centre, or location) one line per
// account and third party with the net of the movements that follow each other in the
// statement's order, shown as a debit when positive and otherwise as a credit. One statement
// per driving row (VSY, or the period control row of the summary by voucher).
#include "data/database.hpp"
#include "reports/common/descriptions.hpp"
#include "reports/common/file_line.hpp"
#include "reports/common/report.hpp"
#include "reports/thirdparty/summaries.hpp"
#include "reports/thirdparty/summary_sql.hpp"
#include "reports/thirdparty/summary_walk.hpp"

namespace kapor {

using namespace reports;

namespace {

enum class Level { CostCentre, None, Location };

// The description of a location from the suite's coded values: per company or shared, as the
// table definition of "UBICACION" says; blank when there is none.
class Locations {
 public:
  explicit Locations(Module& m) : m_(m), dts_(data::table("DTS")), dtx_(data::table("DTX")) {}
  void load() {
    (void)fitChars(m_.suite().VERDTR("UBICACION"), 20);  // the caption is not printed
    data::Record dtr(data::table("DTR"));
    auto c = data::readTable(m_.db(), dtr.def(), "UPPER(NOMBRE) = ?", {std::string("UBICACION")});
    perCompany_ = c->next() && (data::loadRecord(*c, dtr), dtr.real("POR_CIA") != 0);
  }
  const std::string& of(const std::string& code) {
    auto it = cache_.find(code);
    if (it != cache_.end()) return it->second;
    std::string d;
    if (perCompany_ ? data::fetchByKey(m_.db(), dtx_, {"Ubicacion", code, clip(m_.sel.CIAUSR)})
                    : data::fetchByKey(m_.db(), dts_, {"Ubicacion", code}))
      d = fitChars((perCompany_ ? dtx_ : dts_).text("DESCRIPCION"), 30);
    return cache_.emplace(code, std::move(d)).first->second;
  }

 private:
  Module& m_;
  data::Record dts_, dtx_;
  bool perCompany_ = false;
  std::map<std::string, std::string, std::less<>> cache_;
};

struct Row : ReportRow {
  using ReportRow::ReportRow;
  CostCentres centres{m};
  Locations locations{m};
  CombinationWalk walk;
  // The fields the walk reads, by index: they are read at every row.
  const int iVoucher = mcn.index("COMPROBANTE"), iCcosto = mcn.index("CCOSTO"),
            iLocation = mcn.index("UBICACION"), iAccount = mcn.index("COD_CONTABLE"),
            iNit = mcn.index("NIT"), iDescription = mcn.index("DESCRIPCION");
  const std::string none;
  CombinationWalk::Line sav;  // SAV: the combination being printed
  std::string ccoDesc;        // CCO:DESCRIPCION of its cost centre
  std::string locDesc;        // its location's description
  std::string locText;        // LOC:UBICACION: code and description
};

// Prints the line of a combination that ended.
void printLine(Row& r, const CombinationWalk::Line& line, Level level) {
  r.sav = line;
  r.sav.description = fitChars(line.description, 60);  // SAV:DESCRIPCION
  if (level == Level::Location) {
    r.locDesc = r.locations.of(line.group);
    r.locText = fitChars(clip(line.group) + " " + clip(r.locDesc), 50);
  } else if (level == Level::CostCentre) {
    r.ccoDesc = r.centres.of(line.group);
  }
  r.n.net(line.net);
  r.print();
  if (level == Level::Location)
    r.run.exportRow({fitChars(line.group, 255), r.locDesc, fitChars(line.account, 255),
                     fitChars(line.thirdParty, 255), fitChars(r.sav.description, 255), r.n.DB,
                     r.n.CR});
}

ReportDef<Row> summary(Level level) {
  const bool byVoucher = level == Level::None;
  ReportDef<Row> d{
      .geometry =
          byVoucher
              ? "#REPORT,AT(354,1240,7781,9250),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)"
              : "#REPORT,AT(354,1469,7781,9021),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)",
      .font = {.size = 8},
      .header = {.titles = {"Tercero Sumario"}, .period = byVoucher ? Period::None : Period::Words},
      .headerFields = [](Row& r, const Grid& g) { return pageVoucher(g, r.sav.voucher); },
      .amounts = {.debit = 59, .credit = 76, .label = 0, .labelWidth = 30},
      .detail =
          [](Row& r, const Grid& g) {
            // The description is cut to its column so that it never runs into the amounts.
            return Grid::band(
                0, {g.field(r.sav.account, 16, 0, 0), g.field(r.sav.thirdParty, 12, 17, 0),
                    g.field(r.sav.description, 28, 30, 0), g.debit("n17.2"), g.credit("n17.2")});
          },
      .sql = {.statement =
                  [level](const Row& r) {
                    const GlobalSelection& s = r.sel();
                    return McnStatement{
                        .sql = level == Level::CostCentre
                                   ? costCentreThirdPartySummaryStatement(s, r.F)
                               : level == Level::Location
                                   ? locationThirdPartySummaryStatement(s, r.F)
                                   : voucherThirdPartySummaryStatement(s, r.F, r.dayFlag)};
                  },
              .fields = {"COMPROBANTE", "CCOSTO", "UBICACION", "COD_CONTABLE", "NIT",
                         "DESCRIPCION"},
              .driving = byVoucher ? Driving::PeriodControl : Driving::System,
              .dayFilter = byVoucher,
              // The progress window takes its turn at every row.
              .yieldEvery = 1},
      .row =
          [level](Row& r) {
            const std::string& ccosto = r.mcn.text(r.iCcosto);
            const std::string& account = r.mcn.text(r.iAccount);
            const std::string& group = level == Level::CostCentre ? ccosto
                                       : level == Level::Location ? r.mcn.text(r.iLocation)
                                                                  : r.none;
            if (level == Level::None) r.progress = clip(ccosto) + " " + clip(account);
            CombinationWalk::Line ended;
            if (r.walk.add({r.mcn.text(r.iVoucher), group, account, r.mcn.text(r.iNit)},
                           r.mcn.text(r.iDescription), r.n.DB, r.n.CR, ended))
              printLine(r, ended, level);
          },
      .printEachRow = false,
      .periodEnd =
          [level](Row& r) {
            CombinationWalk::Line ended;
            if (r.walk.finish(ended)) printLine(r, ended, level);
            // The summary by voucher writes one line after the body: the last line printed.
            if (level == Level::None && r.run.archivo())
              r.writeLine(FileLine()
                              .text(fitChars(r.sav.account, 16))
                              .text(fitChars(r.sav.thirdParty, 12))
                              .text(r.sav.description)
                              .amount(r.n.DB)
                              .amount(r.n.CR));
          },
      // Each line shows its combination's net by its sign.
      .total = {.kind = TotalKind::Net},
  };
  return d;
}

ReportDef<Row> byCostCentre() {
  ReportDef<Row> d = summary(Level::CostCentre);
  d.info = {.displayName = "tnlg:RptMCNTsu", .tables = {"CCO", "MCN", "VSY"}};
  d.header.reference = "Ref - tnlg:RptMCNTsu";
  d.groups = [](Row& r, const Grid& g) -> Groups {
    runtime::Group centre = Grid::group("ccosto", r.sav.group);
    centre.header =
        Grid::band(200, {g.text("Centro de Costo :", 0, 20, 17), g.field(r.sav.group, 20, 18, 20),
                         g.field(r.ccoDesc, 30, 39, 20)});
    centre.footer =
        Grid::band(230, {g.amountRule(10), g.text("Total Centro de Costo", 0, 30, 21),
                         g.field(r.ccoDesc, 30, 22, 30), g.debitSum("ccosto", 30, "n17.2"),
                         g.creditSum("ccosto", 30, "n17.2")});
    return {voucherGroup(g, r.sav.voucher,
                         {kSpacedVoucher.headerHeight, kSpacedVoucher.headerY, 6, "n17.2"}),
            centre};
  };
  // With GLO:SALTO a new page starts after each cost-centre footer.
  d.pageAfter = "ccosto";
  return d;
}

ReportDef<Row> byVoucher() {
  ReportDef<Row> d = summary(Level::None);
  d.info = {.displayName = "Kapo:RptMCNTerSuCla", .tables = {"CCO", "CPC", "MCN"}, .informe = ""};
  d.header.reference = "Ref - tnlg:RptMCNTerSu";
  d.groups = [](Row& r, const Grid& g) -> Groups {
    return {voucherGroup(g, r.sav.voucher,
                         {kSpacedVoucher.headerHeight, kSpacedVoucher.headerY, 6, "n17.2"})};
  };
  return d;
}

ReportDef<Row> byLocation() {
  ReportDef<Row> d = summary(Level::Location);
  d.info = {.displayName = "tnlg:RptMCNTsuUbic",
            .tables = {"CCO", "DTR", "DTS", "DTX", "MCN", "VSY"},
            .exportColumns = {{1, "UBICACION", 100, "@S20"},
                              {2, "DESCRIPCION", 100, "@S20"},
                              {3, "CUENTA CONTABLE", 100, "@S20"},
                              {4, "NIT", 100, "@S20"},
                              {5, "DESCRIPCION", 100, "@S20"},
                              {6, "DEBITO", 100, "@S20"},
                              {7, "CREDITO", 100, "@S20"}},
            .exportTitle = "Report the VSY"};
  d.header.reference = "Ref - tnlg:RptMCNTsuUbic";
  d.groups = [](Row& r, const Grid& g) -> Groups {
    runtime::Group location = Grid::group("ubicacion", r.sav.group);
    location.header =
        Grid::band(200, {g.text("Ubicacion :", 0, 20, 11), g.field(r.locText, 50, 12, 20)});
    location.footer =
        Grid::band(230, {g.amountRule(10), g.text("Total Ubicacion :", 0, 30, 17),
                         g.field(r.locDesc, 30, 18, 30), g.debitSum("ubicacion", 30, "n17.2"),
                         g.creditSum("ubicacion", 30, "n17.2")});
    return {voucherGroup(g, r.sav.voucher,
                         {kSpacedVoucher.headerHeight, kSpacedVoucher.headerY, 6, "n17.2"}),
            location};
  };
  // With GLO:SALTO a new page starts after each location footer.
  d.pageAfter = "ubicacion";
  d.prepare = [](Row& r) {
    r.locations.load();
    return true;
  };
  return d;
}

const ReportDef<Row> kByCostCentre = byCostCentre();
const ReportDef<Row> kByVoucher = byVoucher();
const ReportDef<Row> kByLocation = byLocation();

}  // namespace

void TNLG_RPTMCNTSU(Module& m) { runSqlReport(m, kByCostCentre); }
void KAPO_RPTMCNTERSUCLA(Module& m) { runSqlReport(m, kByVoucher); }
void TNLG_RPTMCNTSUUBIC(Module& m) { runSqlReport(m, kByLocation); }

}  // namespace kapor
