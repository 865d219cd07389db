/*
 * Stores packs as ini sections and reads them back. loadPack() splits the list of selections and
 * gives each one its own outputs line or else the common one; savePack() writes an outputs line
 * for every item, so the common line is not needed on the way back. Both directions go through
 * outputName() and parseOutput(), which must agree on every name or a saved pack would fail to
 * load.
 */
#include "selection/pack.hpp"

#include <cctype>

#include "base/text.hpp"
#include "selection/named_selection.hpp"

namespace kapor::selection {

namespace {

// The comma added at the end closes the last piece. Blank pieces are skipped, so "pdf, ,text,"
// gives "pdf" and "text".
std::vector<std::string> list(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s + ",") {
    if (c == ',') {
      if (!trim(cur).empty()) out.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<PackOutput> outputsOf(const std::string& text, const std::string& pack) {
  std::vector<PackOutput> out;
  for (const auto& n : list(text)) {
    auto o = parseOutput(n);
    if (!o)
      throw SelectionError("paquete \"" + pack + "\": salida desconocida \"" + n +
                           "\" (pdf, text, delimited, xlsx, lines-csv)");
    out.push_back(*o);
  }
  return out;
}

// The separator is one list() can split again, so the text written by savePack() reads back as the
// same outputs.
std::string joined(const std::vector<PackOutput>& outs) {
  std::string s;
  for (auto o : outs) s += (s.empty() ? "" : ", ") + std::string(outputName(o));
  return s;
}

}  // namespace

std::string_view outputName(PackOutput o) {
  switch (o) {
    case PackOutput::Pdf:
      return "pdf";
    case PackOutput::Text:
      return "text";
    case PackOutput::Delimited:
      return "delimited";
    case PackOutput::Xlsx:
      return "xlsx";
    case PackOutput::LinesCsv:
      return "lines-csv";
  }
  return "";
}

// "txt" and "csv" are read but not written: a pack loaded with "csv" is saved with "delimited".
// The CSV of lines has to be asked for as "lines-csv".
std::optional<PackOutput> parseOutput(std::string_view name) {
  const std::string n = lower(trim(std::string(name)));
  if (n == "pdf") return PackOutput::Pdf;
  if (n == "text" || n == "txt") return PackOutput::Text;
  if (n == "delimited" || n == "csv") return PackOutput::Delimited;
  if (n == "xlsx") return PackOutput::Xlsx;
  if (n == "lines-csv") return PackOutput::LinesCsv;
  return std::nullopt;
}

std::string packSection(std::string_view name) { return "pack " + trim(std::string(name)); }

std::vector<std::string> packNames(const IniFile& ini) {
  std::vector<std::string> out;
  // The "reports" key marks a real pack, the test loadPack() also makes. substr(5) removes "pack "
  // with its blank.
  for (const auto& sec : ini.sections())
    if (sec.rfind("pack ", 0) == 0 && ini.has(sec, "reports")) out.push_back(sec.substr(5));
  return out;
}

std::optional<Pack> loadPack(const IniFile& ini, std::string_view name) {
  const std::string sec = packSection(name);
  if (!ini.has(sec, "reports")) return std::nullopt;
  Pack p;
  p.name = trim(std::string(name));
  const std::string v = lower(trim(ini.get(sec, "email")));
  p.email = v == "yes" || v == "si" || v == "sí" || v == "s" || v == "1" || v == "true";
  std::vector<PackOutput> common = outputsOf(ini.get(sec, "outputs"), p.name);
  // A missing or blank common line means PDF, so every item has something to fall back on.
  if (common.empty()) common = {PackOutput::Pdf};
  for (const auto& sel : list(ini.get(sec, "reports"))) {
    PackItem item{sel, common};
    const std::string own = "outputs." + sel;
    // An item's own line replaces the common outputs and does not add to them: with "pdf, text" in
    // common and "xlsx" of its own, the item leaves only xlsx. A blank line of its own counts as
    // none.
    if (ini.has(sec, own)) {
      item.outputs = outputsOf(ini.get(sec, own), p.name);
      if (item.outputs.empty()) item.outputs = common;
    }
    p.items.push_back(std::move(item));
  }
  return p;
}

void savePack(IniFile& ini, const Pack& p) {
  if (trim(p.name).empty()) throw SelectionError("un paquete necesita un nombre");
  const std::string sec = packSection(p.name);
  std::string reports;
  for (const auto& i : p.items) {
    // The names are joined with commas below, so "a,b" would load as two selections, "a" and "b".
    if (i.selection.find(',') != std::string::npos)
      throw SelectionError("el nombre de una selección de un paquete no puede llevar coma: " +
                           i.selection);
    reports += (reports.empty() ? "" : ", ") + i.selection;
    ini.set(sec, "outputs." + i.selection, joined(i.outputs));
  }
  ini.set(sec, "reports", reports);
  ini.set(sec, "email", p.email ? "yes" : "no");
  ini.save();
}

}  // namespace kapor::selection
