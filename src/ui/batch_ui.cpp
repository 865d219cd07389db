/*
 * Answers the program's dialogs with nobody present: texts go to standard error and choices come
 * from the values given at construction. Progress runs from progressOpen through progress to
 * progressClose, which share the title and the last state drawn.
 */
#include "ui/batch_ui.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace kapor {

// Descriptor 2 is standard error. It is tested once here, and without a terminal no bar or control
// codes are written.
BatchUi::BatchUi(DeviceChoice device, BatchOutputs outputs)
    : device_(std::move(device)), outputs_(std::move(outputs)), tty_(isatty(2) == 1) {}

Button BatchUi::message(const std::string& text, const std::string& caption, Icon,
                        int buttons) {
  ++messages_;
  std::cerr << (caption.empty() ? "" : caption + ": ") << text << "\n";
  // Nobody can answer: take the safe choice (cancel or no when offered).
  if (buttons & static_cast<int>(Button::Cancel)) return Button::Cancel;
  // A Yes/No question is thus answered No.
  if (buttons & static_cast<int>(Button::No)) return Button::No;
  if (buttons & static_cast<int>(Button::Ok)) return Button::Ok;
  return Button::Yes;
}

bool BatchUi::stop(const std::string& text) {
  ++messages_;
  std::cerr << text << "\n";
  return true;
}

void BatchUi::progressOpen(const std::string& title) {
  title_ = title;
  // -1 marks that nothing is drawn yet, so the first progress call is not taken for a repeat.
  lastPercent_ = -1;
  lastText_.clear();
}

void BatchUi::progress(int percent, const std::string& text) {
  if (!tty_ || (percent == lastPercent_ && text == lastText_)) return;
  lastPercent_ = percent;
  lastText_ = text;
  // percent must lie in 0 to 100: 50 fills 15 of the 30 cells, while a negative count would turn
  // huge in the cast below.
  int filled = percent * 30 / 100;
  // The phase's own words when it has them ("Escribiendo el PDF: página 3 de 80"), else the
  // procedure's name.
  const std::string& label = text.empty() ? title_ : text;
  std::fprintf(stderr, "\r\033[K%-40.40s [%-30s] %3d%%", label.c_str(),
               std::string(static_cast<std::size_t>(filled), '#').c_str(), percent);
  std::fflush(stderr);
}

void BatchUi::progressClose() {
  // Erases the bar only if one was drawn.
  if (tty_ && lastPercent_ >= 0) std::fprintf(stderr, "\r\033[K");
  lastPercent_ = -1;
}

PreviewResult BatchUi::preview(const PreviewRequest& request) {
  PreviewResult r;
  r.print = outputs_.print;
  // Export needs both a format and a report that offers the command.
  if (!outputs_.exportFormat.empty())
    for (const auto& c : request.commands)
      if (c == "Exportacion") r.command = c;
  return r;
}

std::optional<ExportChoice> BatchUi::exportWindow(const ExportRequest& request) {
  if (outputs_.exportFormat.empty()) return std::nullopt;
  ExportChoice c;
  c.format = outputs_.exportFormat;
  // Without a file name of its own, the export takes the one the request proposes.
  c.file = outputs_.exportFile.empty() ? request.file : outputs_.exportFile;
  return c;
}

std::optional<int> BatchUi::lookup(const LookupList&) { return std::nullopt; }

bool BatchUi::deviceDialog(DeviceChoice& choice) {
  choice = device_;
  return true;
}

void BatchUi::setClipboard(const std::string& text) { clipboard_ = text; }

void BatchUi::showHelp(const std::string& document) { std::cerr << "ayuda: " << document << "\n"; }

}  // namespace kapor
