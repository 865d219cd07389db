/*
 * Hands a PDF to CUPS as a print job, on the given printer or else the default one, and turns a
 * refusal into an OutputError.
 */
#include "output/print.hpp"

#include <cups/cups.h>

#include <stdexcept>

#include "base/text.hpp"

namespace kapor::runtime {

std::string currentPrinter() {
  const char* name = cupsGetDefault2(CUPS_HTTP_DEFAULT);
  return name ? std::string(name) : std::string();
}

void printPdf(const std::string& printer, const std::string& pdfPath, const std::string& title,
              int copies) {
  std::string name = clip(printer);
  if (name.empty()) name = currentPrinter();
  if (name.empty())
    throw OutputError("no se pudo imprimir " + title +
                      ": no se eligió impresora y el sistema no tiene una por omisión");
  cups_option_t* options = nullptr;
  // A count below 1 is sent as 1; CUPS takes option values as text.
  int n = cupsAddOption("copies", std::to_string(copies < 1 ? 1 : copies).c_str(), 0, &options);
  n = cupsAddOption("document-format", "application/pdf", n, &options);
  int job = cupsPrintFile(name.c_str(), pdfPath.c_str(), title.c_str(), n, options);
  cupsFreeOptions(n, options);
  // Job numbers start above zero; cupsPrintFile returns 0 when the job was not accepted.
  if (job <= 0)
    throw OutputError("no se pudo imprimir " + title + " en la impresora " + name + ": " +
                      cupsLastErrorString());
}

}  // namespace kapor::runtime
