#pragma once
// `kapor pack run`: the reports of a pack, in order, into one folder named by company and
// period, with a summary on standard output and in the folder's resumen.txt.
#include <iosfwd>
#include <string>
#include <vector>

#include "batch.hpp"

namespace kapor::runtime {
struct Document;
}

namespace kapor::cli {

struct PackRunOptions {
  std::string name;
  std::string period;  // --period YYYY-MM: the pack's month; empty = from the run's date
  std::string outDir = ".";
  std::string log;  // --log FILE: progress and messages appended there instead of stderr
  RunOptions run;   // --db, --company, --now, --trace-sql
};

// One line of the summary.
struct PackLine {
  std::string report;  // the selection's name
  std::string type;    // its report type
  std::string period;  // "2026-03"
  std::size_t pages = 0;
  std::string total;  // the last page's "Total General" amounts as printed, "-" when none
  std::vector<std::string> files;  // names inside the folder
  std::string check;               // "correcto", or what went wrong
  int code = kOk;
};

struct PackResult {
  std::string folder;
  std::vector<PackLine> lines;
  int code = kOk;
};

// The worse of two exit codes: bad input, then failed, refused, cancelled, then success.
int worseExit(int a, int b);

// The amounts printed right of "Total General" on the document's last page, as printed and
// joined by " / "; "-" when the page has none.
std::string grandTotal(const runtime::Document& doc);

// Runs the pack; what went wrong in one report is in its line and the others still run.
// Throws InputError when the pack itself cannot be run (unknown pack, bad --period, database).
PackResult runPackReports(const PackRunOptions& o);
// The summary as resumen.txt holds it.
std::string packSummary(const std::string& pack, const PackResult& r);

// The command: runs, writes resumen.txt, prints the summary; the worst exit code.
int runPack(const PackRunOptions& o);

}  // namespace kapor::cli
