#include "batch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <streambuf>
#include <vector>

#include "base/files.hpp"
#include "base/ini.hpp"
#include "base/picture.hpp"
#include "base/text.hpp"
#include "data/import.hpp"
#include "data/traced_database.hpp"
#include "output/line_writers.hpp"
#include "registry/registry.hpp"
#include "runtime/render.hpp"
#include "runtime/report_frame.hpp"
#include "selection/scripted_ui.hpp"
#include "ui/batch_ui.hpp"

namespace kapor::cli {

namespace {

// Set by the signal handler; read by the run's progress steps.
volatile std::sig_atomic_t gSignal = 0;

extern "C" void onCancelSignal(int sig) {
  if (gSignal != 0) {
    // Asked twice: end now, as the signal would have without us.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  gSignal = sig;
}

// The --pdf and --text files of a run, written as its pages finish, so the first pages are
// there to read long before a large report ends. A run that does not end with its pages kept
// leaves neither file. Failures wait for the end, where they are told as when the files were
// written after the run: the PDF's first (the text is then not kept), else the text's.
class StreamedPages {
 public:
  StreamedPages(std::string pdf, std::string text)
      : pdfPath_(std::move(pdf)), textPath_(std::move(text)) {}

  void page(const runtime::Document& doc, std::size_t page) {
    if (page == 0) restart(doc);
    if (page != pages_) return;  // not a run we follow from its start
    ++pages_;
    doc.pages.visit(page, [&](const runtime::Page& p) {
      if (pdf_)
        guard(pdfError_, [&] {
          pdf_->add(p);
          // The first page is on disk before the report goes on; the others follow it there
          // while the report makes more.
          if (page == 0) pdf_->sync();
        });
      if (text_) guard(textError_, [&] { text_->add(p); });
    });
  }

  // The run followed reached its end: `doc` is the document its pages made.
  void ended(const runtime::Document& doc) {
    if (started_ && pages_ == doc.pages.size()) ended_ = &doc;
  }
  // Whether the files hold `doc`, the last run's document, to its last page.
  bool follows(const runtime::Document& doc) const { return ended_ == &doc; }

  void finish(const runtime::Document& doc) {
    if (pdfError_) std::rethrow_exception(pdfError_);
    if (pdf_) pdf_->finish(doc.title);
    pdf_.reset();
    if (textError_) std::rethrow_exception(textError_);
    if (text_) text_->finish();
    text_.reset();
  }

 private:
  void restart(const runtime::Document& doc) {
    pdf_.reset();
    text_.reset();
    pdfError_ = textError_ = nullptr;
    started_ = true;
    ended_ = nullptr;
    pages_ = 0;
    if (!pdfPath_.empty())
      guard(pdfError_, [&] {
        pdf_ = std::make_unique<runtime::PdfStream>(pdfPath_, doc.paperWidth, doc.paperHeight,
                                                    runtime::PdfStreamOptions{0, true});
      });
    if (!textPath_.empty())
      guard(textError_, [&] { text_ = std::make_unique<runtime::TextStream>(textPath_, true); });
  }

  template <class F>
  void guard(std::exception_ptr& error, F&& f) {
    if (error) return;
    try {
      f();
    } catch (...) {
      error = std::current_exception();
      // A PDF that cannot be kept takes the text pages with it, as the text was written after it.
      if (&error == &pdfError_) {
        pdf_.reset();
        text_.reset();
      } else {
        text_.reset();
      }
    }
  }

  std::string pdfPath_, textPath_;
  std::unique_ptr<runtime::PdfStream> pdf_;
  std::unique_ptr<runtime::TextStream> text_;
  std::exception_ptr pdfError_, textError_;
  bool started_ = false;
  std::size_t pages_ = 0;
  const runtime::Document* ended_ = nullptr;
};

// The batch Ui of a run: a signal is the user's "Cancelar"; pages go to their files as they
// finish.
class CliUi final : public BatchUi {
 public:
  using BatchUi::BatchUi;
  bool cancelRequested() override { return CancelOnSignals::requested(); }
  void streamPages(const RunOptions& o) {
    // Standard output takes the text at the end: a cancelled run must not have printed half.
    streamed_.emplace(o.pdf, o.text == "-" ? std::string() : o.text);
    // Standard output, the printer and the export read the pages again once the run ends.
    readsAgain_ = o.text == "-" || o.print || !o.exportFormat.empty() ||
                  (o.pdf.empty() && o.text.empty());
  }
  bool keepsPages() const override { return !streamed_ || readsAgain_; }
  StreamedPages* streamed() { return streamed_ ? &*streamed_ : nullptr; }
  void pageFinished(const runtime::Document& doc, std::size_t page) override {
    if (streamed_) streamed_->page(doc, page);
  }
  // The end of a run comes with its preview, which shows the document the run made.
  PreviewResult preview(const PreviewRequest& request) override {
    if (streamed_ && request.document) streamed_->ended(*request.document);
    return BatchUi::preview(request);
  }

 private:
  std::optional<StreamedPages> streamed_;
  bool readsAgain_ = true;
};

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
  if (n < 1 || n > 12) throw InputError("el mes contable debe ser de 1 a 12, no \"" + m + "\"");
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

std::string cannotWrite(const std::string& path, int err) {
  return "no se pudo escribir " + path + ": " + std::strerror(err);
}

// An output stream over a descriptor we created, so the file written is the one we made.
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd) : fd_(fd), buf_(1 << 16) { setp(buf_.data(), buf_.data() + buf_.size()); }
  ~FdBuf() override { (void)close(); }
  FdBuf(const FdBuf&) = delete;
  FdBuf& operator=(const FdBuf&) = delete;
  int error() const { return err_; }
  // Flushes and closes; 0 or the errno of the first failure.
  int close() {
    if (fd_ < 0) return err_;
    (void)sync();
    if (::close(fd_) != 0 && err_ == 0) err_ = errno;
    fd_ = -1;
    return err_;
  }

 protected:
  int overflow(int ch) override {
    if (sync() != 0) return traits_type::eof();
    if (ch != traits_type::eof()) {
      *pptr() = static_cast<char>(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override {
    const char* p = pbase();
    while (p < pptr() && err_ == 0) {
      const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(pptr() - p));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        err_ = n < 0 ? errno : EIO;
      else
        p += n;
    }
    setp(buf_.data(), buf_.data() + buf_.size());
    return err_ == 0 ? 0 : -1;
  }

 private:
  int fd_;
  std::vector<char> buf_;
  int err_ = 0;
};

// The writing phase's progress: "Escribiendo página n de N", and a cancel that stops it.
runtime::PageProgress writingProgress(Ui& ui, const std::string& what) {
  return [&ui, what](std::size_t done, std::size_t total) {
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    ui.progress(percent, "Escribiendo " + what + ": página " + std::to_string(done) + " de " +
                             std::to_string(total));
    ui.processEvents();
    return !ui.cancelRequested();
  };
}

// false when cancelled; nothing is then left at the path.
bool writeTextPages(const runtime::Document& doc, const std::string& path, Ui& ui) {
  if (path == "-") {
    // Standard output, whatever it is (a pipe too): the pages go straight to it.
    const bool done = runtime::renderText(doc, std::cout, writingProgress(ui, "el texto"));
    std::cout.flush();
    if (!std::cout)
      throw runtime::OutputError(cannotWrite("la salida estándar", errno ? errno : EIO));
    return done;
  }
  const WriteTarget t = writeTarget(path);
  const int fd = openTarget(t);
  if (fd < 0) throw runtime::OutputError(cannotWrite(path, errno));
  bool done = false;
  {
    FdBuf buf(fd);
    std::ostream f(&buf);
    done = runtime::renderText(doc, f, writingProgress(ui, "el texto"));
    f.flush();
    if (!f || buf.close() != 0) {
      const int e = buf.error() ? buf.error() : EIO;
      discardTarget(t);
      throw runtime::OutputError(cannotWrite(path, e));
    }
  }
  if (!done) {
    discardTarget(t);
    return false;
  }
  if (int e = commitTarget(t); e != 0) {
    discardTarget(t);
    throw runtime::OutputError(cannotWrite(path, e));
  }
  return true;
}

// The pages of the last run, as --pdf and --text ask, each as its own progress phase, and its
// lines for --xlsx and --csv. Files already written as the run went are only finished.
// false when the user cancelled.
bool writePages(const Module& m, const RunOptions& o, Ui& ui, StreamedPages* streamed = nullptr) {
  if (!m.lastDocument) {
    // Asked for the report's lines, the run must say there were none to give.
    if (wantsLines(o))
      throw runtime::OutputError(
          "la ejecución no hizo ningún informe cuyas líneas puedan ir a --xlsx o --csv");
    return true;
  }
  const runtime::Document& doc = *m.lastDocument;
  struct Phase {
    ~Phase() { ui.progressClose(); }
    Ui& ui;
  };
  if (streamed && streamed->follows(doc)) {
    streamed->finish(doc);
    if (o.text == "-" && !writeTextPages(doc, o.text, ui)) return false;
    writeLineFiles(doc, o);
    return true;
  }
  if (!o.pdf.empty()) {
    ui.progressOpen("Escribiendo " + o.pdf);
    Phase phase{ui};
    if (!runtime::renderPdf(doc, o.pdf, {0, writingProgress(ui, "el PDF")})) return false;
  }
  if (!o.text.empty()) {
    ui.progressOpen("Escribiendo " + (o.text == "-" ? std::string("el texto") : o.text));
    Phase phase{ui};
    if (!writeTextPages(doc, o.text, ui)) return false;
  }
  writeLineFiles(doc, o);
  return true;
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
  if (!p) throw InputError("procedimiento desconocido: " + name + " (kapor list los muestra)");
  if (!p->run) throw InputError(p->name + " (" + p->title + ") aún no está disponible");
}

// The export formats the export window offers.
const char* const kFormats[] = {"HTML", "EXCEL", "WORD", "ASCII", "XML"};

std::string exportingReports() {
  std::string s;
  for (const RegistryEntry* e : registry().exporting())
    s += (s.empty() ? "" : ", ") + e->procedure.name + " (" + e->procedure.title + ")";
  return s;
}

// A file the run will read or make from a base name: a pipe or a folder there would block the
// run or fail it at its end, so it is refused before.
void checkNotPipe(const std::string& what, const std::string& path, bool followed) {
  struct stat st {};
  const int r = followed ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (r != 0 || S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || (!followed && S_ISLNK(st.st_mode)))
    return;
  throw InputError(what + ": " + path +
                   " no es un archivo regular ni un dispositivo de caracteres");
}

std::string readValueFile(const std::string& name, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError("--set-from " + name + ": no se pudo leer " + path);
  std::string v((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file made by an editor ends its one line with a line break, which is not the value's.
  if (!v.empty() && v.back() == '\n') v.pop_back();
  if (!v.empty() && v.back() == '\r') v.pop_back();
  return v;
}

// `kapor run` takes the values as they are; the person is told when the accounting period
// they name has no row of the company in CPC, since the SQL-driven reports then print nothing.
void warnMissingPeriod(Module& m, const std::string& procedure) {
  const Procedure* p = registry().find(procedure);
  if (!p || p->kind != "report") return;
  const std::string ano = clip(m.sel.ANO_A), mes = clip(m.sel.MES_M);
  auto c = m.db().query("SELECT 1 FROM CPC WHERE COMPANIA = ? AND ANO = ? AND MES = ?",
                        {clip(m.sel.CIAUSR), ano, mes});
  if (c->next()) return;
  std::cerr << "kapor: aviso: el periodo contable GLO:ANO_A=\"" << ano << "\" GLO:MES_M=\"" << mes
            << "\" no tiene fila en CPC para la compañía " << clip(m.sel.CIAUSR)
            << "; los informes por periodo saldrán vacíos\n";
}

// Where the report's pages go besides the preview: a file, the printer or the export.
bool asksForOutput(const Module& m, const RunOptions& o) {
  if (!o.pdf.empty() || !o.text.empty() || o.print || !o.exportFormat.empty() || wantsLines(o))
    return true;
  const std::string& d = m.session.DESTINO;
  return runtime::isDisco(d) || runtime::isDestination(d, "ARCHIVO") ||
         runtime::isDestination(d, "METAFILE") || runtime::isDestination(d, "EMAIL");
}

// The selection's blank fields as the command line names them.
std::string optionOf(const std::string& global) {
  if (global == "GLO:ANO_A") return "--year";
  if (global == "GLO:MES_M") return "--month";
  if (global == "GLO:CMP_D" || global == "GLO:CMP_H") return "--vouchers";
  return "--payroll";
}

void jsonString(std::ostream& out, const std::string& s) {
  out << '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out << '\\' << c;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out << buf;
    } else {
      out << c;
    }
  }
  out << '"';
}

}  // namespace

bool wantsLines(const RunOptions& o) { return !o.xlsx.empty() || !o.csv.empty(); }

void writeLineFiles(const runtime::Document& doc, const RunOptions& o) {
  if (!wantsLines(o)) return;
  if (!doc.lines.recorded())
    throw runtime::OutputError(
        "la ejecución no hizo ningún informe cuyas líneas puedan ir a --xlsx o --csv");
  if (!o.xlsx.empty()) runtime::writeLinesXlsx(doc.lines, o.xlsx);
  if (!o.csv.empty()) runtime::writeLinesCsv(doc.lines, o.csv, o.csvBom);
}

CancelOnSignals::CancelOnSignals() {
  gSignal = 0;
  std::signal(SIGINT, onCancelSignal);
  std::signal(SIGTERM, onCancelSignal);
}

CancelOnSignals::~CancelOnSignals() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

bool CancelOnSignals::requested() { return gSignal != 0; }

std::unique_ptr<data::Database> openNamedDatabase(const std::string& given, bool create) {
  std::string target = given;
  if (trim(target).empty()) {
    const std::string path = userConfigPath("KAPOR.INI");
    target = trim(IniFile(path).get("database", "connection"));
    if (target.empty())
      throw InputError("no hay base de datos: use --db, o ponga connection en [database] de " +
                       path);
  }
  try {
    return data::openDatabase(target, create);
  } catch (const data::DataError& e) {
    throw InputError(e.what());
  }
}

std::unique_ptr<Module> openModule(const RunOptions& o, Ui& ui) {
  Date d;
  Time t;
  if (!o.now.empty()) {
    // A date or time that does not exist would print on every page.
    const std::string now = trim(o.now);
    const std::size_t blank = now.find(' ');
    if (blank == std::string::npos || !Globals::parseDate(now.substr(0, blank), d) ||
        !Globals::parseTime(now.substr(blank + 1), t))
      throw InputError("--now espera una fecha y hora válidas \"AAAA-MM-DD HH:MM:SS\", no \"" +
                       o.now + "\"");
  }
  auto db = openNamedDatabase(o.db, false);
  if (o.traceSql)
    db = std::make_unique<data::TracedDatabase>(
        std::move(db), [](data::Channel, const std::string& sql) {
          std::cerr << "SQL: " << sql << "\n";
        });
  auto m = std::make_unique<Module>(std::move(db), ui, registered());
  m->init(nullptr, nullptr);
  if (!selectCompany(*m, o.company)) throw InputError("compañía desconocida: " + o.company);
  m->sel.USUARIO = fitChars(m->session.USUARIO, 30);
  if (!o.now.empty()) m->fixedNow = std::make_pair(d, t);
  return m;
}

void applySets(Module& m, const RunOptions& o) {
  for (const auto& s : o.sets) {
    auto eq = s.find('=');
    if (eq == std::string::npos) throw InputError("--set espera NOMBRE=VALOR, no \"" + s + "\"");
    m.globals.set(s.substr(0, eq), s.substr(eq + 1));
  }
  for (const auto& s : o.setsFrom) {
    auto eq = s.find('=');
    if (eq == std::string::npos)
      throw InputError("--set-from espera NOMBRE=ARCHIVO, no \"" + s + "\"");
    const std::string name = s.substr(0, eq);
    m.globals.set(name, readValueFile(name, s.substr(eq + 1)));
  }
}

void applyReportOptions(Module& m, const ReportOptions& r) {
  m.sel.INF_MCN = clip(r.type);
  if (!r.year.empty()) m.globals.set("GLO:ANO_A", r.year);
  if (!r.month.empty()) m.globals.set("GLO:MES_M", twoDigits(r.month));
  if (!r.vouchers.empty()) {
    auto dash = r.vouchers.find('-');
    if (dash == std::string::npos)
      throw InputError("--vouchers espera DESDE-HASTA, por ejemplo 000100-000200");
    m.globals.set("GLO:CMP_D", r.vouchers.substr(0, dash));
    m.globals.set("GLO:CMP_H", r.vouchers.substr(dash + 1));
  }
  if (!r.payroll.empty()) {
    const std::vector<std::string> parts = split(r.payroll, '/');
    if (parts.size() != 5)
      throw InputError("--payroll espera TIPO/CLASE/AÑO/MES/PERIODO, por ejemplo 01/01/2026/3/1");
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
  applySets(m, o);
  checkMonth(m.sel);
  const std::string logo = clip(m.session.LOGO);
  if (!logo.empty()) checkNotPipe("ZUL:LOGO", logo, true);
  const std::string base = clip(m.session.TMPFILE);
  if (!base.empty() && runtime::isDestination(m.session.DESTINO, "ARCHIVO"))
    checkNotPipe("el archivo delimitado (ZUL:TMPFILE)", base + ".syt", false);
  // The expressions a person typed are checked where they enter, as the main window does at
  // "Aceptar": a bad one is refused before any report runs.
  if (auto p = selection::checkExpressions(m.sel)) throw InputError(p->message);
}

void checkOutputs(const RunOptions& o, const std::string& procedure) {
  for (const auto& [option, path] : {std::pair{"--pdf", o.pdf}, std::pair{"--text", o.text}}) {
    if (path.empty() || path == "-") continue;
    if (const std::string why = writableKind(path); !why.empty())
      throw InputError(
          std::string(option) + ": " + why +
          (std::string(option) == "--text" ? " (--text - escribe en la salida estándar)" : ""));
  }
  if (o.pdf == "-") throw InputError("--pdf: el PDF va a un archivo, no a la salida estándar");
  if (!o.exportFile.empty() && o.exportFormat.empty())
    throw InputError(
        "--export-file sin --export: indique el formato (HTML, EXCEL, WORD, ASCII o "
        "XML)");
  if (o.exportFormat.empty()) return;
  bool known = false;
  for (const char* f : kFormats) known = known || upper(trim(o.exportFormat)) == f;
  if (!known)
    throw InputError("--export: formato \"" + o.exportFormat +
                     "\" desconocido; los formatos son HTML, EXCEL, WORD, ASCII y XML");
  if (!o.exportFile.empty())
    if (const std::string why = writableKind(o.exportFile); !why.empty())
      throw InputError("--export-file: " + why);
  if (procedure.empty()) return;
  const RegistryEntry* e = registry().entry(procedure);
  if (e && !e->exports)
    throw InputError("--export: " + e->procedure.name + " (" + e->procedure.title +
                     ") no ofrece \"Exportacion\"; la ofrecen " + exportingReports());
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
      std::cerr << "kapor: " << what << ": rechazado: el usuario " << m.session.USUARIO
                << " no tiene derecho a ejecutarlo\n";
      return kRefused;
    case Outcome::Cancelled:
      std::cerr << "kapor: " << what << ": cancelado\n";
      return kCancelled;
    case Outcome::Failed:
    case Outcome::None:
      break;
  }
  return kFailed;
}

int runBatch(Module& m, const RunOptions& o, const std::string& what,
             const std::function<void()>& run, std::string* writeError) {
  CancelOnSignals signals;
  CliUi ui(deviceOf(m.session),
           BatchOutputs{o.print, o.exportFormat, o.exportFile, wantsLines(o)});
  ui.streamPages(o);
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
    if (!writePages(m, o, ui, ui.streamed())) {
      std::cerr << "kapor: " << what << ": cancelado mientras se escribían las páginas\n";
      return kCancelled;
    }
  } catch (const std::exception& e) {
    // The report ran; only its pages could not be kept.
    std::cerr << "kapor: " << e.what() << "\n";
    if (writeError) *writeError = e.what();
    return kFailed;
  }
  return code;
}

int runProcedure(const std::string& procedure, const RunOptions& o) {
  checkBuilt(procedure);
  checkOutputs(o, procedure);
  BatchUi ui;
  auto m = openModule(o, ui);
  applyRunOptions(*m, o);
  warnMissingPeriod(*m, procedure);
  const int code = runBatch(*m, o, procedure, [&] { m->call(procedure); });
  const Procedure* p = registry().find(procedure);
  if (code == kCancelled && p && p->kind != "report")
    std::cerr << "kapor: la línea de comandos no muestra ventanas; use kapor window " << procedure
              << " --script ARCHIVO\n";
  return code;
}

void requireOutput(const Module& m, const RunOptions& o) {
  if (!asksForOutput(m, o))
    throw InputError(
        "no se pidió ninguna salida, así que el informe no quedaría en ninguna parte: use --pdf, "
        "--text, --xlsx, --csv, --print, --export o --destination (Archivo, Disco, MetaFile, "
        "Email)");
}

int refusedSelection(const Module& m, const ReportOptions& r,
                     const selection::SelectionProblem& problem) {
  // The window's message was said; the command line adds what to give.
  if (problem.noPeriod)
    std::cerr << "kapor: el periodo contable " << clip(r.year) << "/" << clip(r.month)
              << " no existe en CPC para la compañía " << clip(m.sel.CIAUSR) << "\n";
  std::string missing;
  for (const auto& g : problem.blank) {
    if (problem.noPeriod && g == "GLO:ANO_A") continue;  // given, but no such period
    const std::string opt = optionOf(g);
    if (missing.find(opt) == std::string::npos) missing += (missing.empty() ? "" : ", ") + opt;
  }
  if (!missing.empty()) std::cerr << "kapor: falta: " << missing << "\n";
  return kBadInput;
}

int runReportIn(Module& m, const ReportOptions& r, const RunOptions& o) {
  const selection::ReportType* type = selection::findReportType(r.type);
  if (!type) throw InputError("tipo de informe desconocido \"" + r.type + "\"");
  const bool classified = std::string_view(type->procedure) == "TNLG:WINCLAMCN";
  if (!classified && (!r.source.empty() || !r.kind.empty() || !r.ranges.empty()))
    throw InputError("--source, --kind y --range son opciones de \"Clasificado\"");
  if (classified) return runClassifiedIn(m, r, o);
  checkOutputs(o, type->procedure);
  applyReportOptions(m, r);
  applyRunOptions(m, o);
  requireOutput(m, o);
  selection::Dispatch d = selection::Dispatch::Ran;
  std::optional<selection::SelectionProblem> problem;
  const int code =
      runBatch(m, o, type->procedure, [&] { d = selection::acceptSelection(m, {}, &problem); });
  if (d == selection::Dispatch::Refused && problem) return refusedSelection(m, r, *problem);
  // Not built: the dispatcher told the user; asking for it was the mistake.
  return d == selection::Dispatch::Ran ? code : kBadInput;
}

int runReport(const ReportOptions& r, const RunOptions& o) {
  if (!selection::findReportType(r.type)) {
    std::cerr << "kapor: tipo de informe desconocido \"" << r.type << "\"; los tipos son:\n";
    for (const auto& t : selection::mcnReportTypes()) std::cerr << "  " << t.entry << "\n";
    return kBadInput;
  }
  BatchUi ui;
  auto m = openModule(o, ui);
  return runReportIn(*m, r, o);
}

int runWindow(const std::string& window, const std::string& scriptPath, const RunOptions& o) {
  checkBuilt(window);
  checkOutputs(o);
  std::ifstream in(scriptPath);
  if (!in) throw InputError("no se pudo leer el guion " + scriptPath);
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DeviceChoice device;
  device.destination = o.destination.empty() ? "Pantalla" : o.destination;
  device.fileBase = o.fileBase;
  selection::ScriptedUi ui(script, device);
  auto m = openModule(o, ui);
  m->session.A_VERONLY = 1;  // as the suite's menu grants: lookups select
  applySets(*m, o);
  m->call(window);
  for (const auto& line : ui.log) std::cout << line << "\n";
  // A window ends with "Cancelar"; what counts is whether it opened and ran.
  if (m->outcome == Outcome::Refused) return kRefused;
  try {
    CancelOnSignals signals;
    CliUi writing;
    if (!writePages(*m, o, writing)) return kCancelled;
  } catch (const std::exception& e) {
    std::cerr << "kapor: " << e.what() << "\n";
    return kFailed;
  }
  return m->outcome == Outcome::Failed ? kFailed : kOk;
}

int showGlobals(const RunOptions& o) {
  BatchUi ui;
  auto m = openModule(o, ui);
  applyRunOptions(*m, o);
  std::ostringstream out;
  out << "[\n";
  bool first = true;
  for (const GlobalInfo& g : Globals::all()) {
    static const char* kinds[] = {"text", "int", "real", "date", "time"};
    out << (first ? "" : ",\n") << "  {\"name\": ";
    jsonString(out, g.name);
    out << ", \"kind\": \"" << kinds[static_cast<int>(g.kind)] << "\", \"width\": " << g.width
        << ", \"settable\": " << (g.settable ? "true" : "false") << ", \"value\": ";
    jsonString(out, m->globals.get(g.name));
    out << "}";
    first = false;
  }
  out << "\n]\n";
  std::cout << out.str();
  return kOk;
}

}  // namespace kapor::cli
