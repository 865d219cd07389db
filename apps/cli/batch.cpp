#include "batch.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "base/files.hpp"
#include "base/ini.hpp"
#include "base/picture.hpp"
#include "base/text.hpp"
#include "data/import.hpp"
#include "data/traced_database.hpp"
#include "registry/registry.hpp"
#include "runtime/render.hpp"
#include "selection/scripted_ui.hpp"
#include "ui/batch_ui.hpp"

namespace kapor::cli {

namespace {

// The suite stores months and periods with two digits; the readable options accept "3".
std::string twoDigits(const std::string& v) {
  std::string t = trim(v);
  if (t.size() == 1 && t[0] >= '0' && t[0] <= '9') return "0" + t;
  return t;
}

void checkMonth(const GlobalSelection& s) {
  std::string m = trim(s.MES_M);
  if (m.empty()) return;
  bool digits = m.size() <= 2;
  for (char ch : m) digits = digits && ch >= '0' && ch <= '9';
  int n = digits ? std::stoi(m) : 0;
  if (n < 1 || n > 12)
    throw InputError("the accounting month must be 1 to 12, not '" + m + "'");
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char ch : s + sep) {
    if (ch == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  return parts;
}

void writeTextPages(const runtime::Document& doc, const std::string& path) {
  const WriteTarget t = writeTarget(path);
  {
    std::ofstream f(t.tmp, std::ios::binary);
    runtime::renderText(doc, f);
    f.flush();
    if (!f) {
      const int e = errno;
      discardTarget(t);
      throw runtime::OutputError("cannot write " + path + ": " + std::strerror(e));
    }
  }
  if (int e = commitTarget(t); e != 0) {
    discardTarget(t);
    throw runtime::OutputError("cannot write " + path + ": " + std::strerror(e));
  }
}

// The pages of the last run, as --pdf and --text ask.
void writePages(const Module& m, const RunOptions& o) {
  if (!m.lastDocument) return;
  if (!o.pdf.empty()) runtime::renderPdf(*m.lastDocument, o.pdf);
  if (!o.text.empty()) writeTextPages(*m.lastDocument, o.text);
}

// The device "dialog" of the command line answers with what the options left in the session.
DeviceChoice deviceOf(const SessionSettings& s) {
  DeviceChoice d;
  d.destination = s.DESTINO;
  d.printer = s.GENPRINT;
  d.copies = s.NCOPIAS;
  d.fileBase = s.TMPFILE;
  d.landscape = s.LANDSCAPE != 0;
  d.useFont = s.SLCFONT != 0;
  d.typeface = s.TYPEFACE;
  d.fontSize = s.FONTSIZE;
  d.fontColor = s.FONTCOLOR;
  d.fontStyle = s.FONTSTYLE;
  return d;
}

// The module talks to `ui` until the scope ends, then to its Ui again.
class UiScope {
 public:
  UiScope(Module& m, Ui& ui) : m_(m), before_(m.ui()) { m_.setUi(ui); }
  ~UiScope() { m_.setUi(before_); }
  UiScope(const UiScope&) = delete;
  UiScope& operator=(const UiScope&) = delete;

 private:
  Module& m_;
  Ui& before_;
};

// A procedure the registry holds and that is built; asking for any other is bad input.
void checkBuilt(const std::string& name) {
  const Procedure* p = registry().find(name);
  if (!p) throw InputError("unknown procedure: " + name);
  if (!p->run) throw InputError(p->name + " (" + p->title + ") is not built yet");
}

}  // namespace

std::unique_ptr<data::Database> openNamedDatabase(const std::string& given, bool create) {
  std::string target = given;
  if (trim(target).empty()) {
    const std::string path = userConfigPath("KAPOR.INI");
    target = trim(IniFile(path).get("database", "connection"));
    if (target.empty())
      throw InputError("no database: give --db, or set [database] connection in " + path);
  }
  try {
    return data::openDatabase(target, create);
  } catch (const data::DataError& e) {
    throw InputError(e.what());
  }
}

std::unique_ptr<Module> openModule(const RunOptions& o, Ui& ui) {
  auto db = openNamedDatabase(o.db, false);
  if (o.traceSql)
    db = std::make_unique<data::TracedDatabase>(
        std::move(db), [](data::Channel, const std::string& sql) {
          std::cerr << "SQL: " << sql << "\n";
        });
  auto m = std::make_unique<Module>(std::move(db), ui, registered());
  m->init(nullptr, nullptr);
  if (!selectCompany(*m, o.company)) throw InputError("unknown company: " + o.company);
  m->sel.USUARIO = fitChars(m->session.USUARIO, 30);
  if (!o.now.empty()) {
    const std::size_t blank = o.now.find(' ');
    const auto d = parseIsoDate(std::string_view(o.now).substr(0, blank));
    const auto t = blank == std::string::npos
                       ? std::nullopt
                       : parseIsoTime(std::string_view(o.now).substr(blank + 1));
    if (!d || !t) throw InputError("--now takes \"YYYY-MM-DD HH:MM:SS\", not \"" + o.now + "\"");
    m->fixedNow = std::make_pair(*d, *t);
  }
  return m;
}

void applySets(Module& m, const std::vector<std::string>& sets) {
  for (const auto& s : sets) {
    auto eq = s.find('=');
    if (eq == std::string::npos) throw InputError("--set takes NAME=VALUE: " + s);
    m.globals.set(s.substr(0, eq), s.substr(eq + 1));
  }
}

void applyReportOptions(Module& m, const ReportOptions& r) {
  m.sel.INF_MCN = clip(r.type);
  if (!r.year.empty()) m.globals.set("GLO:ANO_A", r.year);
  if (!r.month.empty()) m.globals.set("GLO:MES_M", twoDigits(r.month));
  if (!r.vouchers.empty()) {
    auto dash = r.vouchers.find('-');
    if (dash == std::string::npos)
      throw InputError("--vouchers takes FROM-TO, for example 000100-000200");
    m.globals.set("GLO:CMP_D", r.vouchers.substr(0, dash));
    m.globals.set("GLO:CMP_H", r.vouchers.substr(dash + 1));
  }
  if (!r.payroll.empty()) {
    const std::vector<std::string> parts = split(r.payroll, '/');
    if (parts.size() != 5) throw InputError("--payroll takes TYPE/CLASS/YEAR/MONTH/PERIOD");
    m.sel.NOMINA = 1;
    m.globals.set("GLO:TIPO_NOM", parts[0]);
    m.globals.set("GLO:CLASE_NOM", parts[1]);
    m.globals.set("GLO:ANO", parts[2]);
    m.globals.set("GLO:MES", twoDigits(parts[3]));
    m.globals.set("GLO:PRD", twoDigits(parts[4]));
  }
  if (r.blankCostCentres) m.sel.CCOB = 1;
  if (r.pagePerGroup) m.sel.SALTO = 1;
}

void applyRunOptions(Module& m, const RunOptions& o) {
  if (!o.destination.empty()) m.globals.set("ZUL:DESTINO", o.destination);
  if (!o.fileBase.empty()) m.globals.set("ZUL:TMPFILE", o.fileBase);
  applySets(m, o.sets);
  checkMonth(m.sel);
}

int exitCodeOf(const std::exception& e) {
  if (dynamic_cast<const InputError*>(&e) || dynamic_cast<const GlobalError*>(&e) ||
      dynamic_cast<const data::ImportError*>(&e))
    return kBadInput;
  return kFailed;
}

int exitCode(const Module& m, const std::string& what) {
  switch (m.outcome) {
    case Outcome::Completed:
      return kOk;
    case Outcome::Refused:
      std::cerr << "kapor: " << what << " was refused for user " << m.session.USUARIO << "\n";
      return kRefused;
    case Outcome::Cancelled:
      std::cerr << "kapor: " << what << " was cancelled\n";
      return kCancelled;
    case Outcome::Failed:
    case Outcome::None:
      break;
  }
  return kFailed;
}

int runBatch(Module& m, const RunOptions& o, const std::string& what,
             const std::function<void()>& run) {
  BatchUi ui(deviceOf(m.session), BatchOutputs{o.print, o.exportFormat, o.exportFile});
  {
    UiScope scope(m, ui);
    run();
  }
  m.kill();
  const int code = exitCode(m, what);
  // A run that failed after its pages were made (an "Archivo" file that could not be written)
  // still leaves them.
  if (code != kOk && !(code == kFailed && m.lastDocument)) return code;
  try {
    writePages(m, o);
  } catch (const std::exception& e) {
    // The report ran; only its pages could not be kept.
    std::cerr << "kapor: " << e.what() << "\n";
    return kFailed;
  }
  return code;
}

int runProcedure(const std::string& procedure, const RunOptions& o) {
  checkBuilt(procedure);
  BatchUi ui;
  auto m = openModule(o, ui);
  applyRunOptions(*m, o);
  return runBatch(*m, o, procedure, [&] { m->call(procedure); });
}

int runReportIn(Module& m, const ReportOptions& r, const RunOptions& o) {
  const selection::ReportType* type = selection::findReportType(r.type);
  if (!type) throw InputError("unknown report type \"" + r.type + "\"");
  if (std::string_view(type->procedure) == "TNLG:WINCLAMCN") return runClassifiedIn(m, r, o);
  if (!r.source.empty() || !r.kind.empty() || !r.ranges.empty())
    throw InputError("--source, --kind and --range are options of \"Clasificado\"");
  applyReportOptions(m, r);
  applyRunOptions(m, o);
  selection::Dispatch d = selection::Dispatch::Ran;
  const int code = runBatch(m, o, type->procedure, [&] { d = selection::dispatchReportType(m); });
  // Not built: the dispatcher told the user; asking for it was the mistake.
  return d == selection::Dispatch::Ran ? code : kBadInput;
}

int runReport(const ReportOptions& r, const RunOptions& o) {
  if (!selection::findReportType(r.type)) {
    std::cerr << "kapor: unknown report type \"" << r.type << "\"; the types are:\n";
    for (const auto& t : selection::mcnReportTypes()) std::cerr << "  " << t.entry << "\n";
    return kBadInput;
  }
  BatchUi ui;
  auto m = openModule(o, ui);
  return runReportIn(*m, r, o);
}

int runWindow(const std::string& window, const std::string& scriptPath, const RunOptions& o) {
  checkBuilt(window);
  std::ifstream in(scriptPath);
  if (!in) throw InputError("cannot read the script " + scriptPath);
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DeviceChoice device;
  device.destination = o.destination.empty() ? "Pantalla" : o.destination;
  device.fileBase = o.fileBase;
  selection::ScriptedUi ui(script, device);
  auto m = openModule(o, ui);
  m->session.A_VERONLY = 1;  // as the suite's menu grants: lookups select
  applySets(*m, o.sets);
  m->call(window);
  for (const auto& line : ui.log) std::cout << line << "\n";
  // A window ends with "Cancelar"; what counts is whether it opened and ran.
  if (m->outcome == Outcome::Refused) return kRefused;
  try {
    writePages(*m, o);
  } catch (const std::exception& e) {
    std::cerr << "kapor: " << e.what() << "\n";
    return kFailed;
  }
  return m->outcome == Outcome::Failed ? kFailed : kOk;
}

}  // namespace kapor::cli
