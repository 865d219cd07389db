#pragma once
// The golden cases of tests/golden/cases as data: which fixture each loads and which procedure
// it runs, so tests can find, for every built report of the registry, a reviewed baseline.
#include <filesystem>
#include <string>
#include <vector>

#include "registry/registry.hpp"

namespace kapor::test {

struct GoldenCase {
  std::string name;       // NAME of NAME.case
  std::string fixture;    // its "fixture:" line
  std::string type;       // `report "<type>"`: the main window's entry; empty for `run`
  std::string procedure;  // what it runs: the type's procedure, or `run PROCEDURE`'s name
  // `report Clasificado`: its --source, --kind and --range options (the window's defaults
  // when not given); the procedure is the classified report they choose.
  std::string source, kind;
  std::vector<std::string> ranges;
  int exit = -1;       // the exit code of its NAME.out baseline; -1 without one
  bool pages = false;  // NAME.txt holds the baseline of its pages
};

// tests/golden/cases of the source tree.
std::filesystem::path goldenCasesFolder();

// Every NAME.case of `folder`, by name. A case that runs a window, an unknown type or nothing
// has no procedure.
std::vector<GoldenCase> goldenCases(const std::filesystem::path& folder);

// The case whose baseline shows `procedure`'s pages from a completed run (exit 0); nullptr
// when there is none.
const GoldenCase* baselineOf(const std::vector<GoldenCase>& cases, const std::string& procedure);

// The built reports of `registry` (of every design) that no case of `folder` shows.
std::vector<std::string> builtReportsWithoutBaseline(const Registry& registry,
                                                     const std::filesystem::path& folder);

}  // namespace kapor::test
