#pragma once
// Packs: a named list of saved selections, each with the files it leaves, and whether the files
// go out by e-mail once the pack has run. Kept in the user's KAPOR.INI beside the selections:
//
//   [pack cierre]
//   reports=ccosum, cuentas, terceros
//   outputs=pdf, text            ; every report, unless it has its own line
//   outputs.cuentas=pdf, delimited, xlsx, lines-csv
//   email=yes
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ini.hpp"

namespace kapor::selection {

// What a report of a pack leaves in the pack's folder: its pages as PDF or text, the
// "Archivo" delimited file, or its lines as a spreadsheet or as CSV records.
enum class PackOutput { Pdf, Text, Delimited, Xlsx, LinesCsv };
// "pdf", "text", "delimited", "xlsx", "lines-csv".
std::string_view outputName(PackOutput o);
// The names above (also "txt", and "csv" for delimited as packs always read it); nullopt for
// any other.
std::optional<PackOutput> parseOutput(std::string_view name);

struct PackItem {
  std::string selection;            // the name of a saved selection
  std::vector<PackOutput> outputs;  // never empty once loaded: PDF by default
  friend bool operator==(const PackItem&, const PackItem&) = default;
};

struct Pack {
  std::string name;
  std::vector<PackItem> items;
  bool email = false;  // send the files to the company's MAILDEST recipients
  friend bool operator==(const Pack&, const Pack&) = default;
};

std::string packSection(std::string_view name);  // "pack NAME"
// The names of the packs, in the file's order.
std::vector<std::string> packNames(const IniFile& ini);
// The pack saved under `name`; nullopt when there is none. Throws SelectionError for an
// output name it does not know, naming it.
std::optional<Pack> loadPack(const IniFile& ini, std::string_view name);
// Writes the pack (every report with its own outputs line) and saves the file.
void savePack(IniFile& ini, const Pack& p);

}  // namespace kapor::selection
