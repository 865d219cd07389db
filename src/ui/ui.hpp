#pragma once
// Everything that talks to a person goes through Ui: the desktop, the command line and tests
// each provide one.
#include <optional>
#include <string>
#include <vector>

#include "runtime/page.hpp"

namespace kapor {

enum class Icon { None, Information, Exclamation, Question, Hand };
enum class Button { Ok = 1, Yes = 2, No = 4, Cancel = 8, Abort = 16, Retry = 32, Ignore = 64 };
inline int operator|(Button a, Button b) { return static_cast<int>(a) | static_cast<int>(b); }

// What the output-device dialog leaves in the session settings.
struct DeviceChoice {
  std::string destination;  // "Pantalla", "Impresora", "Disco", "Archivo", "MetaFile", "Email"
  std::string printer;
  int copies = 1;
  std::string fileBase;  // ZUL:TMPFILE
  bool landscape = false;
  bool useFont = false;
  std::string typeface;
  int fontSize = 0, fontColor = 0, fontStyle = 0;
};

struct LookupList {
  std::string title;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  int initial = 0;
};

// A page set offered in the preview, with the extra commands the report adds.
struct PreviewRequest {
  const runtime::Document* document = nullptr;
  std::vector<std::string> commands;  // e.g. "Exportacion"
};
struct PreviewResult {
  bool print = false;        // the user asked to print
  std::string command;       // an extra command chosen, or empty
};

class Ui {
 public:
  virtual ~Ui() = default;
  // Returns the button pressed. `buttons` is a mask of Button values.
  virtual Button message(const std::string& text, const std::string& caption, Icon icon,
                         int buttons) = 0;
  // Stop message: true = end the program, false = go on.
  virtual bool stop(const std::string& text) = 0;

  // Progress window.
  virtual void progressOpen(const std::string& title) = 0;
  virtual void progress(int percent, const std::string& text) = 0;
  virtual bool cancelRequested() = 0;
  virtual void processEvents() = 0;
  virtual void progressClose() = 0;

  virtual PreviewResult preview(const PreviewRequest& request) = 0;
  virtual std::optional<int> lookup(const LookupList& list) = 0;
  // false = cancelled.
  virtual bool deviceDialog(DeviceChoice& choice) = 0;
  virtual void setClipboard(const std::string& text) = 0;
  virtual void showHelp(const std::string& document) = 0;
};

}  // namespace kapor
