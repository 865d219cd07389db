#pragma once
// The non-interactive Ui of the command line: messages to standard error, a progress bar when
// standard error is a terminal, no preview, the device from the command line's options.
#include <string>

#include "ui/ui.hpp"

namespace kapor {

// What the command line answers in the preview and the export window.
struct BatchOutputs {
  bool print = false;        // print from the preview
  std::string exportFormat;  // chooses "Exportacion" when the report offers it
  std::string exportFile;
  bool keepLines = false;  // reports record their lines, for --xlsx and --csv
};

class BatchUi : public Ui {
 public:
  explicit BatchUi(DeviceChoice device = {}, BatchOutputs outputs = {});
  Button message(const std::string& text, const std::string& caption, Icon icon,
                 int buttons) override;
  bool stop(const std::string& text) override;
  bool interactive() const override { return false; }
  bool keepsLines() const override { return outputs_.keepLines; }
  bool showsProgress() const override { return tty_; }
  void progressOpen(const std::string& title) override;
  void progress(int percent, const std::string& text) override;
  bool cancelRequested() override { return false; }
  void processEvents() override {}
  void progressClose() override;
  PreviewResult preview(const PreviewRequest& request) override;
  std::optional<int> lookup(const LookupList& list) override;
  bool deviceDialog(DeviceChoice& choice) override;
  void setClipboard(const std::string& text) override;
  void showHelp(const std::string& document) override;
  std::optional<ExportChoice> exportWindow(const ExportRequest& request) override;

  const std::string& clipboard() const { return clipboard_; }
  int messagesShown() const { return messages_; }

 private:
  DeviceChoice device_;
  BatchOutputs outputs_;
  std::string clipboard_;
  bool tty_ = false;
  int lastPercent_ = -1;
  std::string lastText_;
  int messages_ = 0;
  std::string title_;
};

}  // namespace kapor
