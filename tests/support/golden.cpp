/*
 * Reads the golden cases from disk and matches them with the registry's reports. goldenCases turns
 * each .case file and its .out and .txt neighbours into a GoldenCase, baselineOf picks the first
 * usable one for a procedure, and builtReportsWithoutBaseline lists the reports left without any.
 */
#include "support/golden.hpp"

#include <algorithm>
#include <fstream>

#include "selection/classification.hpp"
#include "selection/dispatch.hpp"

namespace kapor::test {

namespace fs = std::filesystem;

namespace {

// The words of an "args:" line as the shell splits them (double quotes only, as the cases
// write them).
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::string word;
  // any tells an empty quoted word from a mere gap: report "A B" "" gives three words, the last
  // one empty, while two spaces in a row add none.
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) out.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) out.push_back(word);
  return out;
}

std::string after(const std::string& line, const std::string& key) {
  // A line without the key and a key followed only by spaces both give an empty string.
  if (line.rfind(key, 0) != 0) return {};
  const std::size_t start = line.find_first_not_of(' ', key.size());
  return start == std::string::npos ? std::string() : line.substr(start);
}

}  // namespace

fs::path goldenCasesFolder() { return fs::path(KAPOR_SOURCE_DIR) / "tests/golden/cases"; }

std::vector<GoldenCase> goldenCases(const fs::path& folder) {
  std::vector<GoldenCase> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".case") continue;
    GoldenCase c;
    c.name = entry.path().stem().string();
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("fixture:", 0) == 0) c.fixture = after(line, "fixture:");
      if (line.rfind("args:", 0) != 0) continue;
      const auto w = words(after(line, "args:"));
      if (w.size() < 2) continue;
      if (w[0] == "run") {
        c.procedure = w[1];
      } else if (w[0] == "report") {
        c.type = w[1];
        // An unknown type leaves the procedure empty, so no report is matched to the case.
        if (const auto* t = selection::findReportType(c.type)) c.procedure = t->procedure;
        if (c.procedure == "TNLG:WINCLAMCN") {
          // As the command line takes "Clasificado": the window opens on these two.
          c.source = "Parafiscales";
          c.kind = "Empleado Detallado";
          // The bound i + 1 < size means an option at the end of the line with no value after it
          // is ignored.
          for (std::size_t i = 2; i + 1 < w.size(); ++i) {
            if (w[i] == "--source") c.source = w[i + 1];
            if (w[i] == "--kind") c.kind = w[i + 1];
            if (w[i] == "--range") c.ranges.push_back(w[i + 1]);
          }
          // Resolved after the options are read, as they decide which report replaces the window's
          // name.
          c.procedure = selection::classifiedReport(c.source, c.kind);
        }
      }
    }
    const fs::path base = folder / c.name;
    std::ifstream result(base.string() + ".out");
    std::string first;
    // "exit: 2" gives 2; without the file or that prefix, exit keeps its -1 and the case cannot
    // serve as a baseline.
    if (std::getline(result, first) && first.rfind("exit: ", 0) == 0)
      c.exit = std::stoi(first.substr(6));
    c.pages = fs::exists(base.string() + ".txt");
    out.push_back(std::move(c));
  }
  // Directory order is unspecified; sorting makes the case that baselineOf finds first the same on
  // each run.
  std::sort(out.begin(), out.end(),
            [](const GoldenCase& a, const GoldenCase& b) { return a.name < b.name; });
  return out;
}

// The pointer refers into cases and is valid only while that vector lives unchanged.
const GoldenCase* baselineOf(const std::vector<GoldenCase>& cases, const std::string& procedure) {
  for (const auto& c : cases)
    if (c.procedure == procedure && c.exit == 0 && c.pages) return &c;
  return nullptr;
}

std::vector<std::string> builtReportsWithoutBaseline(const Registry& registry,
                                                     const fs::path& folder) {
  const auto cases = goldenCases(folder);
  std::vector<std::string> missing;
  // In export order, whatever the design.
  for (const RegistryEntry& e : registry.entries()) {
    // Entries without a design, of another kind or without code to run need no baseline.
    if (e.design == Design::None || e.procedure.kind != "report" || !e.procedure.run) continue;
    if (!baselineOf(cases, e.procedure.name)) missing.push_back(e.procedure.name);
  }
  return missing;
}

}  // namespace kapor::test
