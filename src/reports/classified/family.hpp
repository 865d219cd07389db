#pragma once
// What the nine classified reports share: the statement the classification window left in
// GLO:SENTENCIA sent once per period control row, the employee and its linked employee, the
// break value of each posting (the resolver), the level-1 group on it with GLO:SALTO, the page
// header's break expression, the page footer, and the general summary "RESUMEN General" from
// QRS. Each report adds its own levels, lines and queues.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/record.hpp"
#include "reports/classified/break_value.hpp"
#include "reports/common/employees.hpp"
#include "reports/common/report.hpp"

namespace kapor::classified {

using reports::Grid;
using reports::Groups;
using runtime::Band;
using runtime::Control;

inline constexpr const char* kGeometry =
    "#REPORT,AT(354,1563,8135,8688),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,167)";

// Columns of the 12 cpi grid: amounts right-aligned in 17 columns from these, so that a
// 13-digit amount ("n13b") starts four columns further on; the base of the provision reports
// stands before the debit; texts of a line end before the first amount starts.
inline constexpr reports::Amounts kAmounts{
    .debit = 66, .credit = 80, .label = 30, .labelWidth = 14, .totalPicture = "n13b"};
inline constexpr int kBaseColumn = 52;
inline constexpr int kTextEnd = 70;      // lines with debit and credit
inline constexpr int kBaseTextEnd = 56;  // lines with the base too

// The frame's title and period texts, the titles of the family.
reports::Header classifiedHeader(std::string reference, std::vector<reports::Heading> headings,
                                 bool base = false);

// What every classified report holds while it runs.
struct ClassifiedRow : reports::ReportRow {
  using ReportRow::ReportRow;

  // The fields of MCN the members read on every posting, found once: a look-up by name on
  // each posting costs more than the rest of its step.
  struct McnFields {
    explicit McnFields(const data::Record& mcn)
        : empleado(mcn.index("EMPLEADO")),
          concepto(mcn.index("CONCEPTO")),
          codContable(mcn.index("COD_CONTABLE")),
          nit(mcn.index("NIT")),
          tipo(mcn.index("TIPO")),
          base(mcn.index("BASE")),
          tipoPpr(mcn.index("TIPO_PPR")),
          codigoPpr(mcn.index("CODIGO_PPR")),
          grupoPpr(mcn.index("GRUPO_PPR")),
          agrupaTrapr(mcn.index("AGRUPA_TRAPR")),
          idPpr(mcn.index("ID_PPR")) {}
    int empleado, concepto, codContable, nit, tipo, base, tipoPpr, codigoPpr, grupoPpr,
        agrupaTrapr, idPpr;
  };
  const McnFields f{mcn};
  const std::string& text(int field) const { return mcn.text(field); }

  // The employee of the posting as last read (what the resolver describes "Grupo" by).
  data::Record emp{data::table("EMP")};
  std::unique_ptr<BreakValueResolver> resolver;
  std::string empleadoMcn;  // LOC:EMPLEADOMCN: the employee shown
  // The break value's parts joined with a separator no code holds: what level 1 breaks on, so
  // that values concatenating alike ("51"+"10", "511"+"0") stay two groups.
  std::string breakKey;
  std::int32_t nro = 0;               // LOC:NRO: 1 while a posting prints
  const BreakSummary* qrs = nullptr;  // the QRS entry being printed

  // The employee of the posting (MCN:EMPLEADO) into `emp` and the code shown into
  // `empleadoMcn` (cut to `shownWidth`): the linked employee's when its row exists, else the
  // own. Read only when the code changes from the previous posting's; true when it changed.
  bool readEmployee(std::size_t shownWidth = 12);
  // Surnames, a blank and given names of the employee, into GLO:NMBTRB (30).
  void setEmployeeName();
  // TNLG:DISRMPTO for the posting, with the amounts now in the globals; then `breakKey`.
  void resolve();

 private:
  bool keyJoined_ = false;  // breakKey holds the resolver's last key
  // A run meets most employees: they are read in one statement.
  reports::Employees employees_{m.db(), true};
  const reports::EmployeeShown* employee_ = nullptr;  // the last posting's
  std::string lastEmployee_;
};

// The parts of a key joined so that no two tuples give one text.
std::string joinKey(const std::vector<std::string>& parts);

// --- hooks of the definitions --------------------------------------------------------------

// The statement of the classification window, clipped, for each period control row.
reports::McnStatement windowStatement(const ClassifiedRow& r);
// The fields of the postings the self-assessment members and the provision members read,
// besides the split's and the break value's.
inline const std::vector<std::string> kSelfAssessmentFields = {"EMPLEADO", "COD_CONTABLE", "NIT"};
// The members whose postings print nothing read the account and third party only for their
// "Archivo" line (prepareUnprinted).
inline const std::vector<std::string> kUnprintedSelfAssessmentFields = {"EMPLEADO"};
inline const std::vector<std::string> kProvisionFields = {
    "EMPLEADO", "CONCEPTO", "TIPO_PPR", "CODIGO_PPR", "GRUPO_PPR", "AGRUPA_TRAPR", "ID_PPR", "BASE"};
// The totalised member has no concept filter.
inline const std::vector<std::string> kUnfilteredProvisionFields = {
    "EMPLEADO", "TIPO_PPR", "CODIGO_PPR", "GRUPO_PPR", "AGRUPA_TRAPR", "ID_PPR", "BASE"};

// The SQL source of a member: the window's statement, of which the database returns only
// `fields`; `words` in the stop message of a rejected statement; the user interface's turn
// every `yieldEvery` postings.
template <class Row>
reports::SqlSource<Row> windowSql(const char* words, std::size_t yieldEvery,
                                  std::vector<std::string> fields) {
  reports::SqlSource<Row> s;
  s.statement = windowStatement;
  s.fields = std::move(fields);
  s.words = words;
  s.yieldEvery = yieldEvery;
  return s;
}
// Opens the resolver on the report's records, adds the fields it reads to the row's, and
// starts from blank break globals.
bool prepareClassified(ClassifiedRow& r);
// prepareClassified, and with "Archivo" the fields of its line that the postings do not print.
bool prepareUnprinted(ClassifiedRow& r);
// After the last row: the break globals and amounts are left cleared.
void clearBreakGlobals(ClassifiedRow& r);
// Before a summary: the groups close (their footers print), the break value and the amounts
// are cleared and no posting counts.
void closeForSummary(ClassifiedRow& r);

// --- bands ----------------------------------------------------------------------------------

// GLO:CAMRPMTO on the title's line of the page header, left of the centred title.
std::vector<Control> breakExpressionHeader(ClassifiedRow& r, const Grid& g);
// The level-1 group "rpmto" on the break value: with `header`, GLO:CAMRPMTO, GLO:RPMTO and
// GLO:DESCPMTO above its postings; `footer` below them; GLO:SALTO pages after it.
runtime::Group breakGroup(ClassifiedRow& r, const Grid& g, bool header, Band footer);
// "Total " and GLO:DESCPMTO (100) over the group's sums of debit and credit, and `more` sums.
Band breakTotal(ClassifiedRow& r, const Grid& g, std::vector<Control> more = {},
                int textEnd = kTextEnd);
// The page footer: "Total General ", the postings printed (n6) and the running debit and
// credit (n13b), with `more` sums.
Band countedTotalFooter(ClassifiedRow& r, const Grid& g, std::vector<Control> more = {});
// The heading and the line of "RESUMEN General", the first two extra bands of every member
// but the totalised one; `base` adds QRS:BASE.
std::vector<Band> generalSummaryBands(ClassifiedRow& r, const Grid& g, bool base = false);
// Prints "RESUMEN General" (extra bands 0 and 1) when QRS holds an entry; with `toFile` and
// "Archivo", its lines go to the delimited file too.
void printGeneralSummary(ClassifiedRow& r, bool base, bool toFile);

// An amount as the delimited file holds it ("n015": fifteen digits, zero-filled).
std::string fileAmount(double v);

// --- the self-assessment reports ----------------------------------------------------------

// One self-assessment posting: employee, name, debit and credit, break value, the detail line
// and its "Archivo" line.
void selfAssessmentRow(ClassifiedRow& r);
// After a period control row's postings: "RESUMEN General", printed and written.
void selfAssessmentSummary(ClassifiedRow& r);

}  // namespace kapor::classified
