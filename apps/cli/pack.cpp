/*
 * Runs a named set of saved selections unattended, leaves their files in one folder per company
 * and month, and mails them if the pack says so. runPack is the outer shell: it opens the log,
 * catches what ends the pack as a whole and writes the summary. runPackReports settles the month
 * and the folder first, because runItem needs both, and then takes the items in order. runItem
 * turns its own exceptions into a PackLine, so one failed report does not stop the next, and
 * worseExit folds the codes of the lines into one.
 */
#include "pack.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>

#include "base/ini.hpp"
#include "base/text.hpp"
#include "output/mail.hpp"
#include "output/page.hpp"
#include "selection/named_selection.hpp"
#include "selection/pack.hpp"
#include "ui/batch_ui.hpp"

namespace kapor::cli {

namespace fs = std::filesystem;
using selection::NamedSelection;
using selection::PackOutput;
using selection::YearMonth;

namespace {

// The lines as CSV records, beside the delimited file's NAME.csv. A base never holds a dot, so
// no other report's files read alike.
constexpr const char* kLinesCsv = ".lines.csv";

// The extensions a report of the pack may leave under its base name.
constexpr const char* kExtensions[] = {".pdf", ".txt", ".csv", ".syt", ".xlsx", kLinesCsv};

// Which file a name holds now: a file a run writes is a new one (or at least newer), so what an
// earlier run left in the folder is never listed, nor mailed, as this run's.
using FileStamp = std::optional<std::tuple<dev_t, ino_t, std::time_t, long>>;
// Device and inode tell a replaced file, the modification time to the nanosecond one rewritten in
// place. A missing path or one that is not a regular file gives nullopt, so a folder with a
// report's name is not listed.
FileStamp stampOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::tuple{st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// A name from the INI or the database as one plain file name: no folders, no hidden files.
std::string fileSafe(const std::string& s) {
  // Works byte by byte: "Costo 1.2" becomes "Costo_1_2", and a blank name becomes "_". Dots and
  // slashes are replaced as well, which keeps the result a single path component.
  std::string out;
  for (char c : trim(s)) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    out += plain ? c : '_';
  }
  return out.empty() ? "_" : out;
}

// Severity for worseExit, independent of the numeric values of the codes. A code not named here
// ranks as the worst.
int rank(int code) {
  switch (code) {
    case kOk:
      return 0;
    case kCancelled:
      return 1;
    case kRefused:
      return 2;
    case kFailed:
      return 3;
    default:
      return 4;  // bad input
  }
}

Date today() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0, so March 2025 arrives as 125 and 2.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

Date runDate(const RunOptions& o) {
  if (o.now.empty()) return today();
  // Just the part before the first space is parsed: "2025-03-31 18:00:00" gives "2025-03-31".
  // Without a space, find returns npos and substr takes the whole text, so a bare date works too.
  const auto d = parseIsoDate(std::string_view(o.now).substr(0, o.now.find(' ')));
  if (!d)
    throw InputError("--now espera una fecha y hora válidas \"AAAA-MM-DD HH:MM:SS\", no \"" + o.now +
                     "\"");
  return *d;
}

// Digits with commas, dots and minus signs in any arrangement: "1.234,50" and "-12" pass, "12%"
// does not. A lone "-" fails because at least one digit is needed.
bool isAmount(const std::string& t) {
  if (t.empty()) return false;
  bool digit = false;
  for (char c : t) {
    if (std::isdigit(static_cast<unsigned char>(c)))
      digit = true;
    else if (c != ',' && c != '.' && c != '-')
      return false;
  }
  return digit;
}

std::string outcomeText(int code, const std::string& message) {
  switch (code) {
    case kOk:
      return "correcto";
    case kRefused:
      return "rechazado: sin derecho";
    case kCancelled:
      return "cancelado";
    default:
      break;
  }
  return "FALLO: " + (message.empty() ? std::string("el informe no terminó") : message);
}

// Progress of an unattended run: to --log when given, else standard error.
class PackLog {
 public:
  explicit PackLog(const std::string& path) {
    if (path.empty()) return;
    // An error creating the folder is not looked at, because the open that follows then fails and
    // reports the path.
    std::error_code ec;
    if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path(), ec);
    file_.open(path, std::ios::app);
    if (!file_) throw InputError("no se pudo abrir el archivo de registro " + path);
    // What the runs say on standard error goes to the log too.
    saved_ = std::cerr.rdbuf(file_.rdbuf());
  }
  // The body of a destructor runs before the members are destroyed, so std::cerr has its old
  // buffer back before file_ and its buffer go.
  ~PackLog() {
    if (saved_) std::cerr.rdbuf(saved_);
  }
  PackLog(const PackLog&) = delete;
  PackLog& operator=(const PackLog&) = delete;
  void say(const std::string& line) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    // Written through std::cerr, whose buffer the constructor may have swapped, so one statement
    // serves both targets. endl flushes, so the log is up to date even if the run is cut short.
    std::cerr << stamp << " " << line << std::endl;
  }

 private:
  std::ofstream file_;
  std::streambuf* saved_ = nullptr;
};

std::vector<std::string> recipients(data::Database& db, const std::string& company) {
  std::vector<std::string> to;
  auto c = db.query("SELECT EMAIL FROM MAILDEST WHERE COMPANIA = ? ORDER BY EMAIL",
                    {clip(company)});
  // Blank addresses are skipped, so the result can be empty even when the company has rows; the
  // caller treats that as an error.
  while (c->next())
    if (std::string e = trim(std::string(c->text(0))); !e.empty()) to.push_back(e);
  return to;
}

// Runs one report of the pack into `folder`; its line says how it went.
PackLine runItem(const PackRunOptions& o, const selection::PackItem& item, const IniFile& ini,
                 const Date& date, const std::optional<YearMonth>& packPeriod,
                 const YearMonth& packMonth, const fs::path& folder, const std::string& base) {
  PackLine line;
  line.report = item.selection;
  line.total = "-";
  std::optional<NamedSelection> sel = selection::loadSelection(ini, item.selection);
  // A selection that is not in the INI spoils its own line, not the pack; the remaining items
  // still run.
  if (!sel) {
    line.code = kBadInput;
    line.check = "FALLO: no hay seleccion \"" + item.selection + "\" en " + ini.path();
    return line;
  }
  line.type = sel->type;
  try {
    // A selection without a period falls back to kMesAnterior. The resolved month is the one
    // checked, applied and shown on the line.
    const YearMonth p = selection::resolvePeriod(
        sel->period.empty() ? std::string(selection::kMesAnterior) : sel->period, date,
        packPeriod, packMonth);
    line.period = selection::formatYearMonth(p);
    // Each report opens its own module, so globals set for one selection do not carry over to the
    // next.
    BatchUi openUi;
    auto m = openModule(o.run, openUi);
    selection::requireOpenPeriod(m->db(), m->sel.CIAUSR, p);
    selection::applySelection(*m, *sel, p);

    // Taken before the run for every extension, so that the comparison at the end can tell this
    // run's files from older ones.
    std::map<std::string, FileStamp> before;
    for (const char* ext : kExtensions) before[ext] = stampOf(folder / (base + ext));
    // A copy for each item: the paths set below must not reach the next report, which starts from
    // o.run again.
    RunOptions ro = o.run;
    bool delimited = false;
    for (PackOutput out : item.outputs) {
      if (out == PackOutput::Pdf) ro.pdf = (folder / (base + ".pdf")).string();
      if (out == PackOutput::Text) ro.text = (folder / (base + ".txt")).string();
      if (out == PackOutput::Delimited) delimited = true;
      if (out == PackOutput::Xlsx) ro.xlsx = (folder / (base + ".xlsx")).string();
      // The delimited file already has NAME.csv.
      if (out == PackOutput::LinesCsv) ro.csv = (folder / (base + kLinesCsv)).string();
    }
    // This output has no path option of its own. It is asked for through the destination and a
    // file base without extension, and is looked for afterwards as base.syt.
    if (delimited) {
      ro.destination = "Archivo";
      ro.fileBase = (folder / base).string();
    }
    applyRunOptions(*m, ro);
    // runBatch returns an exit code, so the answer of runSelection comes out through this captured
    // variable. It starts as true so that, if the body is not reached, the code of runBatch
    // stands.
    bool ran = true;
    std::string writeError;
    line.code = runBatch(
        *m, ro, sel->type, [&] { ran = selection::runSelection(*m, *sel); }, &writeError);
    if (!ran) {
      line.code = kBadInput;
      line.check = "FALLO: el informe \"" + sel->type + "\" no esta disponible";
    } else {
      // An error in writing the files takes precedence over the message the module kept.
      line.check = outcomeText(line.code, writeError.empty() ? m->outcomeMessage : writeError);
    }
    if (m->lastDocument) {
      line.pages = m->lastDocument->pages.size();
      line.total = grandTotal(*m->lastDocument);
    }
    // The delimited file keeps the report's content under the pack's own name.
    if (delimited && fs::exists(folder / (base + ".syt"))) {
      // A failed rename does not throw. The file then keeps its .syt name and is listed under it,
      // as that extension is in kExtensions too.
      std::error_code ec;
      fs::rename(folder / (base + ".syt"), folder / (base + ".csv"), ec);
    }
    // A renamed file brings its inode and time with it, so NAME.csv compares as new even when an
    // earlier run had left one.
    for (const char* ext : kExtensions)
      if (const FileStamp now = stampOf(folder / (base + ext)); now && now != before[ext])
        line.files.push_back(base + ext);
  } catch (const std::exception& e) {
    // The cast yields null for other exception types, which go to exitCodeOf; a SelectionError
    // counts as a failed report here.
    line.code = dynamic_cast<const selection::SelectionError*>(&e) ? kFailed : exitCodeOf(e);
    line.check = std::string("FALLO: ") + e.what();
  }
  return line;
}

}  // namespace

// On equal rank the first code stays, so callers pass the running result as a.
int worseExit(int a, int b) { return rank(b) > rank(a) ? b : a; }

// Finds the label "total general" on the last page, in any letter case, and joins the amounts to
// its right from left to right, as in "1.500,00 / 1.500,00". Without pages, label or amounts it
// gives "-".
std::string grandTotal(const runtime::Document& doc) {
  if (doc.pages.empty()) return "-";
  // The pointers gathered below point into this local copy, and the label is told from the other
  // texts by its address in it.
  const runtime::Page last = doc.pages[doc.pages.size() - 1];
  std::string out;
  for (const auto& label : last.texts) {
    if (lower(trim(label.text)) != "total general") continue;
    std::vector<const runtime::TextRun*> amounts;
    // A text is on the label's line when their y differ by less than the label's height, or by
    // less than 60 for a lower label: with height 40, 59 is in and 60 is out.
    for (const auto& t : last.texts)
      if (&t != &label && t.x > label.x && std::abs(t.y - label.y) < std::max(label.height, 60) &&
          isAmount(trim(t.text)))
        amounts.push_back(&t);
    std::sort(amounts.begin(), amounts.end(),
              [](const auto* a, const auto* b) { return a->x < b->x; });
    for (const auto* a : amounts) out += (out.empty() ? "" : " / ") + trim(a->text);
  }
  return out.empty() ? "-" : out;
}

// What fails before the first report (options, pack, folder) is thrown and ends the pack. From the
// first item on, failures become lines of the result.
static PackResult runPackReports(const PackRunOptions& o, PackLog& log) {
  IniFile ini(userConfigPath("KAPOR.INI"));
  std::optional<selection::Pack> pack;
  try {
    pack = selection::loadPack(ini, o.name);
  } catch (const selection::SelectionError& e) {
    throw InputError(e.what());
  }
  if (!pack) throw InputError("no hay un paquete \"" + o.name + "\" en " + ini.path());
  std::optional<YearMonth> packPeriod;
  if (!o.period.empty()) {
    packPeriod = selection::parseYearMonth(o.period);
    if (!packPeriod) throw InputError("--period espera AAAA-MM, no \"" + o.period + "\"");
  }
  const Date date = runDate(o.run);

  // The pack's month (its folder, and what "mismo mes del año anterior" compares with): the
  // one given, else that of its first report that names a month of its own.
  YearMonth folderPeriod = selection::addMonths({date.year, date.month}, -1);
  if (packPeriod) {
    folderPeriod = *packPeriod;
  } else {
    // Comparison periods are passed over because they depend on the very month sought here. A
    // period that cannot be resolved is passed over too, and the first that can be ends the
    // search.
    for (const auto& item : pack->items) {
      auto s = selection::loadSelection(ini, item.selection);
      if (!s || s->period.empty() || selection::isComparisonPeriod(s->period)) continue;
      try {
        folderPeriod = selection::resolvePeriod(s->period, date);
        break;
      } catch (const selection::SelectionError&) {
      }
    }
  }
  std::string company;
  {
    // Opened just to learn which company the options lead to; the block closes it again before the
    // reports open their own.
    BatchUi ui;
    auto m = openModule(o.run, ui);
    company = clip(m->sel.CIAUSR);
  }
  PackResult r;
  const fs::path folder =
      fs::path(o.outDir) / (fileSafe(company) + "_" + selection::formatYearMonth(folderPeriod));
  std::error_code ec;
  // An existing folder is no error, so a second run for the same month writes into it.
  fs::create_directories(folder, ec);
  if (ec)
    throw InputError("no se pudo crear la carpeta " + folder.string() + ": " + ec.message());
  r.folder = folder.string();

  log.say("paquete " + pack->name + ": " + std::to_string(pack->items.size()) + " informe(s) en " +
          r.folder);
  std::map<std::string, int> used;
  for (const auto& item : pack->items) {
    // A selection listed twice (or two names that read alike as files) keeps both reports.
    std::string base = fileSafe(item.selection);
    // The count is 1 the first time and adds nothing; "Costo A" followed by "Costo.A" gives
    // Costo_A and Costo_A_2.
    if (const int n = ++used[base]; n > 1) base += "_" + std::to_string(n);
    PackLine line = runItem(o, item, ini, date, packPeriod, folderPeriod, folder, base);
    log.say(line.report + ": " + line.check);
    r.code = worseExit(r.code, line.code);
    r.lines.push_back(std::move(line));
  }

  // Comes after the reports because it attaches the files their lines list. A mail that fails adds
  // a failed line and leaves the files in place.
  if (pack->email) {
    PackLine mail;
    mail.report = "(correo)";
    mail.total = "-";
    try {
      runtime::MailMessage msg;
      for (const auto& l : r.lines)
        for (const auto& f : l.files) msg.attachments.push_back((folder / f).string());
      BatchUi ui;
      auto m = openModule(o.run, ui);
      msg.to = recipients(m->db(), company);
      if (msg.to.empty())
        throw runtime::OutputError("la compañía " + company +
                                   " no tiene destinatarios de correo (tabla MAILDEST)");
      msg.subject = "Paquete " + pack->name + " - " + clip(m->sel.EMPRESA) + " - " +
                    selection::formatYearMonth(folderPeriod);
      // Built before the mail's own line is added, so the mailed summary lists the reports alone.
      msg.body = packSummary(pack->name, r);
      runtime::sendMail(runtime::mailSettings(m->ownIniManager().file()), msg);
      // Holds a count, not a file name. The attachments were gathered earlier, so it is not taken
      // for one.
      mail.files = {std::to_string(msg.attachments.size()) + " adjunto(s) a " +
                    std::to_string(msg.to.size()) + " destinatario(s)"};
      mail.check = "correcto";
    } catch (const std::exception& e) {
      mail.code = kFailed;
      mail.check = std::string("FALLO: ") + e.what();
    }
    log.say("e-mail: " + mail.check);
    r.code = worseExit(r.code, mail.code);
    r.lines.push_back(std::move(mail));
  }
  log.say("paquete " + pack->name + " terminado con el código de salida " + std::to_string(r.code));
  return r;
}

PackResult runPackReports(const PackRunOptions& o) {
  PackLog log("");
  return runPackReports(o, log);
}

std::string packSummary(const std::string& pack, const PackResult& r) {
  const std::vector<std::string> head = {"Informe", "Periodo", "Páginas", "Total general",
                                         "Archivo", "Verificación"};
  std::vector<std::vector<std::string>> rows;
  for (const auto& l : r.lines) {
    std::string files;
    for (const auto& f : l.files) files += (files.empty() ? "" : ", ") + f;
    // "(correo)" has to match the name runPackReports gives the mail line, which has no pages to
    // show.
    rows.push_back({l.report, l.period.empty() ? "-" : l.period,
                    l.report == "(correo)" ? "" : std::to_string(l.pages), l.total,
                    files.empty() ? "-" : files, l.check});
  }
  // The rows are complete before this point because a column's width depends on its longest cell.
  std::vector<std::size_t> w(head.size());
  for (std::size_t i = 0; i < head.size(); ++i) {
    w[i] = head[i].size();
    for (const auto& row : rows) w[i] = std::max(w[i], row[i].size());
  }
  // Pages and totals line up on the right, the rest on the left; the last column runs free.
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // The min keeps the unsigned subtraction from wrapping; a cell of 2 in a column of 8 gets 6
      // blanks.
      const std::string fill(w[i] - std::min(w[i], cells[i].size()), ' ');
      const bool right = i == 2 || i == 3;
      out += right ? fill + cells[i] : cells[i] + (i + 1 < cells.size() ? fill : "");
      if (i + 1 < cells.size()) out += "  ";
    }
    return out + "\n";
  };
  std::ostringstream s;
  s << "Paquete " << pack << "  " << r.folder << "\n" << line(head);
  for (const auto& row : rows) s << line(row);
  s << "Resultado: " << (r.code == kOk ? "correcto" : "con fallos") << " (código " << r.code
    << ")\n";
  return s.str();
}

int runPack(const PackRunOptions& o) {
  // Outside the try: if the log cannot be opened, the exception goes on to the caller, as there is
  // no log to tell it to.
  PackLog log(o.log);
  PackResult r;
  try {
    r = runPackReports(o, log);
  } catch (const std::exception& e) {
    // Under cron or a timer the log is where anyone will look.
    log.say("kapor: " + std::string(e.what()));
    return exitCodeOf(e);
  }
  const std::string summary = packSummary(o.name, r);
  std::cout << summary;
  std::ofstream f(fs::path(r.folder) / "resumen.txt", std::ios::binary);
  f << summary;
  // Flushed before the test, so that a write error such as a full disk shows in the stream's
  // state.
  f.flush();
  if (!f) {
    std::cerr << "kapor: no se pudo escribir " << (fs::path(r.folder) / "resumen.txt").string()
              << "\n";
    // A code that ranks worse than kFailed is kept.
    return worseExit(r.code, kFailed);
  }
  return r.code;
}

}  // namespace kapor::cli
