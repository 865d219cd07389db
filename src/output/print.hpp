#pragma once
// Printing through the system's print service.
#include <string>

#include "output/error.hpp"

namespace kapor::runtime {

// The printer in force now (the user's or the system's default), empty when there is none.
std::string currentPrinter();

// Sends a PDF file to `printer` (empty = the printer in force) with `copies` copies; throws
// OutputError with the print service's reason, also when there is no printer at all.
void printPdf(const std::string& printer, const std::string& pdfPath, const std::string& title,
              int copies);

}  // namespace kapor::runtime
