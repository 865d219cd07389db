#pragma once
// What a report hands the spreadsheet export besides its queues: the title and the file name.
// The report frame now builds both from ReportInfo::exportColumns and exportTitle; this stays
// for reports that keep their own copy.
#include <filesystem>
#include <string>

#include "output/export.hpp"

namespace kapor::reports {

struct ReportExport {
  runtime::ExportQueues queues;
  std::string title;     // "Report the CPC"
  std::string fileName;  // the current directory and the display name with ":" as "_"
};

inline std::string exportFileName(const std::string& displayName) {
  std::string name = displayName;
  for (char& c : name)
    if (c == ':') c = '_';
  return (std::filesystem::current_path() / name).string();
}

}  // namespace kapor::reports
