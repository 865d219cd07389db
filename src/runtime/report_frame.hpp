#pragma once
// What every report procedure does around its own logic: start, device, security, tables,
// progress, bands, page header, outputs, preview and the end of the run.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expr/expr.hpp"
#include "frame/module.hpp"
#include "output/export.hpp"
#include "runtime/delimited.hpp"
#include "runtime/engine.hpp"
#include "runtime/layout.hpp"

namespace kapor::runtime {

extern const std::array<const char*, 12> kMonthNames;
// Month name of GLO:MES_M clipped, " de ", GLO:ANO_A (blank month name when not 1 to 12).
std::string periodText(const GlobalSelection& sel);
// "Disco" exact (trailing blanks ignored); the others upper-cased.
bool isDisco(const std::string& destino);
bool isDestination(const std::string& destino, const char* upperName);

struct ReportInfo {
  std::string displayName{};          // "tnlg:RptMCNCCo"
  std::vector<std::string> tables{};  // opened at Init
  std::string informe = "Informe del Movimiento Contable";
  std::vector<std::string> previewCommands{};  // e.g. "Exportacion"
  // The spreadsheet export of reports that offer "Exportacion": its columns and title.
  std::vector<ExportColumn> exportColumns{};
  std::string exportTitle{};
};

// The frame's page header items; the report gives its titles, reference and headings.
struct HeaderSpec {
  std::vector<std::string> titles;  // centred, one per line
  std::string reference;            // "Ref - Tnlg:RptMCNCCO"
  bool period = true;               // LOC:PER_PRO under the titles
  struct Heading {
    std::string text;
    int x, width;
    Align align;
  };
  std::vector<Heading> headings;
};

class ReportRun {
 public:
  ReportRun(Module& m, ReportInfo info);
  ~ReportRun();
  ReportRun(const ReportRun&) = delete;
  ReportRun& operator=(const ReportRun&) = delete;

  // Init. false = the run stops without a report (device cancelled, right refused).
  bool start();

  Module& module() { return m_; }
  const std::string& INFORME() const { return informe_; }
  const std::string& PER_PRO() const { return perPro_; }
  // The selection variables bound under the names filter texts use.
  const expr::Scope& scope() const { return scope_; }

  // The standard page header band for a layout whose detail area starts at `top`. Its
  // titles and headings also head the report's lines.
  Band pageHeader(const HeaderSpec& spec, const Layout& layout);

  // Open report: logo, the group that GLO:SALTO pages after (by name; empty when the report
  // has no page-break option), font, orientation; then the engine is ready. A name the layout
  // has no group for throws LayoutError, whether GLO:SALTO is set or not.
  void open(Layout layout, const std::string& saltoGroup = {});
  ReportEngine& engine() { return *engine_; }
  void printDetail() { engine_->printDetail(); }

  bool archivo() const { return archivo_; }
  // One line of the delimited file (only with destination "Archivo"). A file that cannot be
  // written does not stop the report: the run ends with it as failed, naming the file and
  // the reason, after the preview, the printing and the pages.
  void writeLine(const std::string& line);
  // One record of the delimited file from its fields (see delimitedField).
  void writeRecord(const std::vector<std::string>& fields);
  // One printed line for the spreadsheet export (kept only when the report has export columns).
  void exportRow(ExportRow row);
  // Whether the run records its report's lines (the Ui keeps them), and what heads them.
  bool keepsLines() const;
  const LineSetup& lineSetup() const { return lineSetup_; }
  // How the preview reads the movements behind a footer again; offered while it is shown.
  void setDrillDown(std::shared_ptr<const DrillDown> drill) { drillDown_ = std::move(drill); }

  // Progress of the walk; false when the user cancelled (the run is then cancelled).
  bool progress(std::size_t done, std::size_t total, const std::string& text = {});
  // The help key: the help document named after the display name, ":" made "_".
  void help();
  // Ends the run as cancelled: no report.
  void cancel();
  // Control security on the progress window's Cancel ("?Progress:Cancel") under a procedure
  // key: where it hides or disables the button, a cancel is never taken.
  void secureCancel(const std::string& procedureKey);
  // The user asked to cancel and may.
  bool cancelRequested();
  // The printed grand totals differ from the database's: finish() shows and writes the pages
  // all the same, then this message, and ends the run as failed.
  void totalsDiffer(std::string message);
  // End of the report: last page, page counting and outputs, preview, files closed.
  void finish();

 private:
  // "MetaFile" and "Email": page images, page numbers, page files and list, then the mail.
  void writePageOutputs(const Document& doc);
  void exportData();
  // false when the user cancelled writing the pages (the run is then cancelled).
  bool print(const Document& doc);
  bool writePdf(const Document& doc, const std::string& path);
  void endRead() noexcept;
  // What the report is called where a person reads it: the preview's title, the PDF's.
  std::string reportTitle() const;
  // Keeps the first failure of the delimited file and stops writing it.
  void archivoFailed(const std::exception& e);

  Module& m_;
  ReportInfo info_;
  std::string informe_;
  std::string perPro_;
  expr::Scope scope_;
  std::unique_ptr<ReportEngine> engine_;
  std::unique_ptr<DelimitedFile> delimited_;
  bool archivo_ = false;
  std::string archivoError_;  // why the delimited file could not be written
  std::string totalsError_;   // which grand totals differ from the database's, and by how much
  bool printToFile_ = false;
  std::string printFile_;
  int copies_ = 1;
  std::string geometryLine_;
  LineSetup lineSetup_;  // the page header's titles and headings, for the lines
  std::shared_ptr<const DrillDown> drillDown_;
  std::vector<ExportRow> exportData_;
  bool started_ = false;
  bool tablesOpen_ = false;
  bool finished_ = false;
  bool reading_ = false;  // the run holds the database's read snapshot
  int lastPercent_ = -1;
  bool cancelAllowed_ = true;
  bool progressShown_ = false;
};

}  // namespace kapor::runtime
