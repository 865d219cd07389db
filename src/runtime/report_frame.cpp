#include "runtime/report_frame.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/picture.hpp"
#include "base/text.hpp"
#include "frame/default_expressions.hpp"
#include "output/page_files.hpp"
#include "output/print.hpp"
#include "output/wmf.hpp"
#include "runtime/render.hpp"

namespace kapor::runtime {

const std::array<const char*, 12> kMonthNames = {"Enero",      "Febrero", "Marzo",     "Abril",
                                                 "Mayo",       "Junio",   "Julio",     "Agosto",
                                                 "Septiembre", "Octubre", "Noviembre", "Diciembre"};

namespace {

// A private folder for the page images of one run, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "kapor-pages-XXXXXX").string();
    if (!::mkdtemp(t.data()))
      throw ProcedureError("No se pudo crear la carpeta de las imágenes de página en " +
                           std::filesystem::temp_directory_path().string() + ": " +
                           std::strerror(errno));
    path_ = t;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The display name with every ":" made "_".
std::string helpDocumentName(const std::string& displayName) {
  std::string s = clip(displayName);
  for (char& ch : s)
    if (ch == ':') ch = '_';
  return s;
}

// [output] encoding of the module's INI: UTF-8 unless it asks for windows-1252.
TextEncoding delimitedEncoding(Module& m) {
  std::string e = lower(trim(m.ownIniManager().file().get("output", "encoding")));
  if (e.empty() || e == "utf-8" || e == "utf8") return TextEncoding::Utf8;
  if (e == "windows-1252" || e == "cp1252") return TextEncoding::Windows1252;
  throw ProcedureError("Codificación \"" + e + "\" desconocida en [output] de " +
                       m.ownIniManager().file().path() + ": use utf-8 o windows-1252");
}

}  // namespace

std::string periodText(const GlobalSelection& sel) {
  std::string month;
  std::string m = trim(sel.MES_M);
  int n = 0;
  bool digits = !m.empty() && m.size() <= 2;
  for (char c : m) digits = digits && c >= '0' && c <= '9';
  if (digits) n = std::stoi(m);
  if (n >= 1 && n <= 12) month = kMonthNames[static_cast<std::size_t>(n - 1)];
  return fitChars(clip(month) + " de " + sel.ANO_A, 30);
}

bool isDisco(const std::string& destino) { return clip(destino) == "Disco"; }

bool isDestination(const std::string& destino, const char* upperName) {
  return upper(clip(destino)) == upperName;
}

ReportRun::ReportRun(Module& m, ReportInfo info) : m_(m), info_(std::move(info)) {}

ReportRun::~ReportRun() {
  // Kill: the tables close with the run; the error manager forgets the procedure.
  endRead();
  // A run that stopped on an error leaves no progress window behind it (the error's message
  // comes after this).
  if (progressShown_) m_.ui().progressClose();
  if (started_) m_.errorManager().setProcedureName({});
  // A run that never reached its end (cancelled, failed) keeps the previous delimited file.
  if (delimited_) delimited_->discard();
}

bool ReportRun::start() {
  started_ = true;
  Module& m = m_;
  m.errorManager().setProcedureName(info_.displayName);
  // Bound names for filter texts.
  bindSelection(scope_, m.sel);

  m.session.PROCESO = fitChars(info_.displayName, 25);
  if (m.fixedNow) {
    m.sel.FECHA = m.fixedNow->first;
    m.sel.HORA = m.fixedNow->second;
  } else {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    m.sel.FECHA = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    m.sel.HORA = {tm.tm_hour, tm.tm_min, tm.tm_sec};
  }

  if (!m.suite().O_GETDEV(m.session)) m.GlobalRequest = 2;
  if (m.GlobalRequest == 2 || clip(m.session.PROCESO).empty()) {
    m.outcome = Outcome::Cancelled;
    m.GlobalResponse = 2;
    return false;
  }
  if (isDisco(m.session.DESTINO)) {
    // The printer in force before; the pages then go through ZUL:GENPRINT into the file.
    m.session.SAVPRINTER = fitChars(currentPrinter(), 30);
    printToFile_ = true;
    printFile_ = clip(m.session.TMPFILE);
    if (printFile_.empty())
      throw ProcedureError(
          "El destino \"Disco\" necesita el nombre del archivo de impresión (ZUL:TMPFILE)");
  }
  copies_ = m.session.NCOPIAS < 1 ? 1 : m.session.NCOPIAS;
  m.GlobalRequest = 0;
  m.GlobalResponse = 0;

  m.session.PROCESO = fitChars(info_.displayName, 25);
  if (!m.suite().O_VERIFI(info_.displayName, m.session.APLICACION, m.session.USUARIO)) {
    m.outcome = Outcome::Refused;
    m.GlobalResponse = 2;
    return false;
  }
  for (const auto& t : info_.tables)
    if (!data::findTable(t)) throw ProcedureError("Tabla desconocida: " + t);
  tablesOpen_ = true;
  // Every line, total and description of the report comes from one state of the database,
  // while payroll may be posting. A run called inside another keeps the caller's.
  if (!m.db().inTransaction()) {
    m.db().beginRead();
    reading_ = true;
    // The same snapshot lets each employee, department or entity read by its key be read once.
    m.db().keepKeyedReads(true);
  }

  informe_ = fitChars(info_.informe, 40);
  perPro_ = periodText(m.sel);
  m.ui().progressOpen(info_.displayName);
  progressShown_ = true;

  if (isDestination(m.session.DESTINO, "ARCHIVO")) {
    archivo_ = true;
    std::string base = clip(m.session.TMPFILE);
    if (base.empty())
      throw ProcedureError(
          "El destino \"Archivo\" necesita la base del nombre del archivo (ZUL:TMPFILE)");
    m.fileName = fitChars(base + ".syt", 80);
    const TextEncoding encoding = delimitedEncoding(m);
    try {
      delimited_ = std::make_unique<DelimitedFile>(base + ".syt", encoding);
    } catch (const std::runtime_error& e) {
      archivoFailed(e);
    }
  }
  if ((isDestination(m.session.DESTINO, "METAFILE") || isDestination(m.session.DESTINO, "EMAIL")) &&
      clip(m.session.TMPFILE).empty())
    throw ProcedureError("El destino \"" + clip(m.session.DESTINO) +
                         "\" necesita la base del nombre de los archivos (ZUL:TMPFILE)");
  return true;
}

Band ReportRun::pageHeader(const HeaderSpec& spec, const Layout& layout) {
  const GlobalSelection& s = m_.sel;
  const int left = layout.detailArea.x;
  const int width = layout.detailArea.width;
  const int right = left + width;
  const int line = 167;
  Band b;
  b.height = layout.detailArea.y;
  auto text = [&](std::string t, int x, int y, int w, Align a) {
    Control c;
    c.kind = Control::Kind::Text;
    c.text = std::move(t);
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = line;
    c.align = a;
    b.controls.push_back(std::move(c));
  };
  int top = 200;
  Control logo;
  logo.kind = Control::Kind::Image;
  logo.x = left;
  logo.y = top;
  logo.width = 900;
  logo.height = 560;
  std::string logoFile = clip(m_.session.LOGO);
  // Only a regular file: a pipe named here would block the run on its first page.
  std::error_code noLogo;
  if (!logoFile.empty() && std::filesystem::is_regular_file(logoFile, noLogo)) logo.text = logoFile;
  b.controls.push_back(logo);

  const int col = left + 1000;  // right of the logo
  const int rightW = 2000;
  text(fitChars(s.EMPRESA, 100), col, top, right - rightW - col, Align::Left);
  text("Pagina ", right - rightW, top, rightW, Align::Right);
  b.controls.back().kind = Control::Kind::PageNumber;
  text(fitChars(s.NIT, 16), col, top + line, 3000, Align::Left);
  text("Fecha : " + formatDate(s.FECHA), right - rightW, top + line, rightW, Align::Right);
  text("Sistema - Orvento", col, top + 2 * line, 3000, Align::Left);
  text("Hora : " + formatTime(s.HORA), right - rightW, top + 2 * line, rightW, Align::Right);
  text(spec.reference, col, top + 3 * line, 3000, Align::Left);
  text(fitChars(s.USUARIO, 12), right - rightW, top + 3 * line, rightW, Align::Right);

  int y = top + 4 * line + 40;
  text(informe_, left, y, width, Align::Center);
  y += line;
  // The title's texts read as one line ("Centro de Costo " "Sumario").
  std::string title;
  for (const auto& t : spec.titles) title += t;
  if (!title.empty()) {
    text(clip(title), left, y, width, Align::Center);
    y += line;
  }
  if (spec.period) text(perPro_, left, y, width, Align::Center);
  int hy = layout.detailArea.y - line - 40;
  for (const auto& h : spec.headings) text(h.text, h.x, hy, h.width, h.align);
  // The top of a sheet of the report's lines: company, report and title, period.
  lineSetup_.titles = {clip(fitChars(s.EMPRESA, 100)) +
                           (clip(s.NIT).empty() ? "" : "  NIT " + clip(fitChars(s.NIT, 16))),
                       clip(informe_) + (clip(title).empty() ? "" : " - " + clip(title)), perPro_};
  lineSetup_.headings.clear();
  for (const auto& h : spec.headings) lineSetup_.headings.push_back({h.text, h.x, h.width});
  Control rule;
  rule.kind = Control::Kind::Line;
  rule.x = left;
  rule.y = layout.detailArea.y - 30;
  rule.width = width;
  rule.height = 0;
  b.controls.push_back(rule);
  return b;
}

void ReportRun::open(Layout layout, const std::string& saltoGroup) {
  const SessionSettings& z = m_.session;
  if (!saltoGroup.empty()) {
    const std::size_t g = groupIndex(layout, saltoGroup, "the page break (GLO:SALTO)");
    if (m_.sel.SALTO) layout.groups[g].pageAfterFooter = true;
  }
  if (z.SLCFONT) {
    FontSpec f = layout.font;
    if (!clip(z.TYPEFACE).empty()) f.family = clip(z.TYPEFACE);
    if (z.FONTSIZE > 0) f.size = z.FONTSIZE;
    f.color = static_cast<unsigned>(z.FONTCOLOR);
    // Style: bold from weight 700 up, italic flag 0x1000 of the style word.
    f.bold = z.FONTSTYLE >= 700;
    f.italic = (z.FONTSTYLE & 0x1000) != 0;
    layout.font = f;
    auto apply = [&](Band& b) {
      for (auto& c : b.controls) c.font = f;
    };
    apply(layout.pageHeader);
    apply(layout.pageFooter);
    apply(layout.detail);
    for (auto& g : layout.groups) {
      apply(g.header);
      apply(g.footer);
    }
  }
  if (z.LANDSCAPE) layout.landscape = true;
  geometryLine_ = layout.geometryLine;
  engine_ = std::make_unique<ReportEngine>(std::move(layout));
  if (keepsLines()) engine_->recordLines(lineSetup_);
  // Each finished page goes to the Ui at once: its files and preview need not wait for the end.
  engine_->onPage(
      [this](const Document& doc, std::size_t page) { m_.ui().pageFinished(doc, page); });
  // The page images, the mail's PDF and the print file read every page at the end; otherwise
  // a Ui that has each page as it finishes leaves nothing to keep them for.
  const bool outputsReadPages = printToFile_ || isDestination(z.DESTINO, "METAFILE") ||
                                isDestination(z.DESTINO, "EMAIL");
  if (!outputsReadPages && !m_.ui().keepsPages()) engine_->forgetOlderPages();
}

void ReportRun::writeLine(const std::string& line) {
  if (!delimited_) return;
  try {
    delimited_->writeLine(fitChars(line, 5000));
  } catch (const std::runtime_error& e) {
    archivoFailed(e);
  }
}

void ReportRun::writeRecord(const std::vector<std::string>& fields) {
  if (delimited_) writeLine(delimitedRecord(fields));
}

void ReportRun::archivoFailed(const std::exception& e) {
  if (archivoError_.empty()) archivoError_ = e.what();
  if (!delimited_) return;
  delimited_->discard();
  delimited_.reset();
}

bool ReportRun::keepsLines() const { return m_.ui().keepsLines(); }

void ReportRun::exportRow(ExportRow row) {
  if (!info_.exportColumns.empty()) exportData_.push_back(std::move(row));
}

bool ReportRun::progress(std::size_t done, std::size_t total, const std::string& text) {
  int percent = total ? static_cast<int>(done * 100 / total) : 100;
  if (percent != lastPercent_) {
    lastPercent_ = percent;
    m_.ui().progress(percent, text);
    m_.ui().processEvents();
  }
  if (m_.ui().helpRequested()) help();
  if (cancelRequested()) {
    cancel();
    return false;
  }
  return true;
}

void ReportRun::help() {
  const std::string doc = helpDocumentName(info_.displayName);
  if (!clip(doc).empty())
    m_.suite().O_TRAERTF(doc, info_.displayName, "KAPOR", m_.session.APLICACION);
}

void ReportRun::secureCancel(const std::string& procedureKey) {
  Suite& s = m_.suite();
  if (clip(s.LEERSPR(procedureKey, m_.session.APLICACION)) != "1") return;
  const std::string mo =
      s.LEERSCC(m_.session.GRUPO, "?Progress:Cancel", procedureKey, m_.session.APLICACION);
  // Mode "1" disables ("D") or hides the button; mode "2" only applies to a record changed.
  if (!mo.empty() && mo[0] == '1') cancelAllowed_ = false;
}

bool ReportRun::cancelRequested() { return cancelAllowed_ && m_.ui().cancelRequested(); }

void ReportRun::cancel() {
  m_.outcome = Outcome::Cancelled;
  m_.GlobalResponse = 2;
  m_.ui().progressClose();
  progressShown_ = false;
}

void ReportRun::finish() {
  if (finished_) return;
  finished_ = true;
  engine_->finish();
  // Everything is read: the preview may stay open for long without holding the snapshot.
  endRead();
  // Before the pages leave the engine: the Ui may be showing them from there until now.
  m_.ui().progressClose();
  progressShown_ = false;
  auto doc = std::make_shared<Document>(engine_->takeDocument());
  doc->title = reportTitle();
  m_.lastDocument = doc;

  writePageOutputs(*doc);
  if (m_.outcome == Outcome::Cancelled) return;  // while the mail's PDF was written

  PreviewRequest req;
  req.document = doc.get();
  req.commands = info_.previewCommands;
  doc->drillDown = drillDown_;
  req.run = [this](const std::string& command) {
    if (command == "Exportacion") exportData();
  };
  req.help = helpDocumentName(info_.displayName);
  req.printer = clip(m_.session.GENPRINT);
  req.copies = copies_;
  PreviewResult r = m_.ui().preview(req);
  // The drill-down reads the module's database: it goes with the preview.
  doc->drillDown.reset();
  drillDown_.reset();
  if (r.command == "Exportacion") exportData();
  if (printToFile_ && (r.print || !m_.ui().interactive())) {
    // "Disco": what is printed goes to the print file; without a person, the whole report.
    m_.fileName = fitChars(printFile_, 80);
    if (!writePdf(*doc, printFile_)) return;
  } else if (r.print) {
    if (!print(*doc)) return;
  }
  if (delimited_) {
    try {
      delimited_->close();
      // The suite's reader gets what the code page holds; the user learns what was lost.
      if (const std::string lost = delimited_->encodingWarning(); !lost.empty())
        m_.ui().message("Caracteres que windows-1252 no tiene quedaron como \"?\": " + lost,
                        "Archivo", Icon::Exclamation, static_cast<int>(Button::Ok));
      // A person at the window learns where the file went; the command line named it.
      else if (m_.ui().interactive())
        m_.ui().message("El archivo delimitado se escribió en " +
                            std::filesystem::absolute(delimited_->path()).string() + " (" +
                            std::to_string(delimited_->records()) +
                            (delimited_->records() == 1 ? " registro)" : " registros)"),
                        "Archivo", Icon::Information, static_cast<int>(Button::Ok));
    } catch (const std::runtime_error& e) {
      archivoFailed(e);
    }
    delimited_.reset();
  }
  bool failed = false;
  if (!archivoError_.empty()) {
    // The report was shown and printed all the same; the file it was to leave is not there.
    m_.ui().message(archivoError_, "Error", Icon::Hand, static_cast<int>(Button::Ok));
    m_.outcome = Outcome::Failed;
    m_.outcomeMessage = archivoError_;
    m_.GlobalResponse = 2;
    failed = true;
  }
  if (!totalsError_.empty()) {
    // The pages say it on their last foot; whoever ran the report must hear it too.
    m_.ui().message(totalsError_, "Total General", Icon::Hand, static_cast<int>(Button::Ok));
    m_.outcome = Outcome::Failed;
    m_.outcomeMessage = totalsError_;
    m_.GlobalResponse = 2;
    failed = true;
  }
  if (failed) return;
  m_.outcome = Outcome::Completed;
  m_.GlobalResponse = 1;
}

void ReportRun::totalsDiffer(std::string message) { totalsError_ = std::move(message); }

std::string ReportRun::reportTitle() const {
  // The procedure's name is its display name in capitals; a procedure that serves two types
  // ("Parafiscales Sumario / Provisiones Sumario") is named by the type the window chose.
  const Procedure* p = m_.findProcedure(upper(info_.displayName));
  if (!p || p->title.empty()) return info_.displayName;
  const std::string type = clip(m_.sel.INF_MCN);
  if (p->title.find(" / ") != std::string::npos && !type.empty()) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = p->title.find(" / ", start);
      if (p->title.substr(start, end == std::string::npos ? end : end - start) == type) return type;
      if (end == std::string::npos) break;
      start = end + 3;
    }
  }
  return p->title;
}

void ReportRun::endRead() noexcept {
  if (!reading_) return;
  reading_ = false;
  m_.db().keepKeyedReads(false);
  try {
    m_.db().rollback();  // it only read
  } catch (...) {
  }
}

void ReportRun::writePageOutputs(const Document& doc) {
  const bool email = isDestination(m_.session.DESTINO, "EMAIL");
  if (!email && !isDestination(m_.session.DESTINO, "METAFILE")) return;
  if (doc.pages.empty()) return;
  TempDir work;
  std::vector<std::string> images;
  for (std::size_t i = 0; i < doc.pages.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "page%05zu.wmf", i + 1);
    images.push_back((work.path() / name).string());
    renderWmfPage(doc, i, images.back());
  }
  const int n = static_cast<int>(images.size());
  for (int i = 0; i < n; ++i)
    m_.suite().CONTEOPAGINAS(images[static_cast<std::size_t>(i)], n, i + 1);

  const std::string base = clip(m_.session.TMPFILE);
  m_.fileName = fitChars(base + ".wsy", 80);
  std::vector<std::string> pages = writePageFiles(images, base, geometryLine_);
  if (!pages.empty() && !email && m_.ui().interactive())
    m_.ui().message(
        std::to_string(pages.size()) +
            (pages.size() == 1 ? " página se escribió en " : " páginas se escribieron en ") +
            std::filesystem::absolute(pages.front()).string() +
            (pages.size() > 1 ? " y siguientes" : "") + "; la lista, en " +
            std::filesystem::absolute(base + ".wsy").string(),
        "MetaFile", Icon::Information, static_cast<int>(Button::Ok));
  if (pages.empty() || !email) return;
  // The report also goes as one PDF, named after the procedure.
  std::string pdf = (work.path() / (helpDocumentName(info_.displayName) + ".pdf")).string();
  if (!writePdf(doc, pdf)) return;
  m_.suite().O_ENVIARMAIL(base + ".wsy", clip(m_.session.PROCESO), clip(m_.session.COMPANIA), {pdf},
                          m_.ownIniManager().file(), 1);
}

void ReportRun::exportData() {
  if (info_.exportColumns.empty()) return;
  // The current folder and the display name with ":" made "_".
  std::string file =
      (std::filesystem::current_path() / helpDocumentName(info_.displayName)).string();
  std::string title = fitChars(info_.exportTitle, 100);
  const ExportHeading heading{clip(m_.sel.EMPRESA), reportTitle(), perPro_};
  m_.suite().ZUL55_WINEXPEXCEL(info_.exportColumns, exportData_,
                               exportParameters(info_.exportColumns), file, title, 1, heading);
}

bool ReportRun::print(const Document& doc) {
  TempDir work;
  std::string pdf = (work.path() / "report.pdf").string();
  if (!writePdf(doc, pdf)) return false;
  printPdf(m_.session.GENPRINT, pdf, info_.displayName, copies_);
  return true;
}

bool ReportRun::writePdf(const Document& doc, const std::string& path) {
  // The pages are written as a phase of their own, with its progress and its "Cancelar": a
  // long report is not at 100 % while its file is still being made.
  Ui& ui = m_.ui();
  ui.progressOpen(info_.displayName);
  progressShown_ = true;
  PdfOptions options;
  options.progress = [&](std::size_t done, std::size_t total) {
    ui.progress(static_cast<int>(done * 100 / std::max<std::size_t>(1, total)),
                "Escribiendo página " + std::to_string(done) + " de " + std::to_string(total));
    ui.processEvents();
    return !cancelRequested();
  };
  const bool done = renderPdf(doc, path, options);
  ui.progressClose();
  progressShown_ = false;
  if (!done) cancel();
  return done;
}

}  // namespace kapor::runtime
