#pragma once
// Everything that talks to a person goes through Ui: the desktop, the command line and tests
// each provide one.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/page.hpp"

namespace kapor {

namespace selection {
class WindowModel;
}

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
  std::string report;  // the display name of the report asking (ZUL:PROCESO)
};

struct LookupList {
  std::string title;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  int initial = 0;
  bool selectable = true;  // false = view only: the list can be browsed, nothing chosen
};

// The control security of one procedure as its editor shows and hands it back.
struct ControlSecurityEdit {
  std::string procedure, application, group;
  bool inForce = false;  // the procedure's control security is in force
  struct Entry {
    std::string control;
    std::string mode;    // "1" always, "2" only when changing a record, blank = none
    std::string option;  // "D" disables, anything else hides (mode 1)
  };
  std::vector<Entry> entries;
};

// A page set offered in the preview, with the extra commands the report adds.
struct PreviewRequest {
  const runtime::Document* document = nullptr;
  std::vector<std::string> commands;  // e.g. "Exportacion"
  // Runs a command while the preview stays open (a cancelled export leaves it as it was). A Ui
  // that cannot keep the preview open returns the command in PreviewResult instead.
  std::function<void(const std::string&)> run;
  std::string help;  // the report's help document ("tnlg_RptMCNCCo")
  // What the device dialog chose, to preset the print dialog with.
  std::string printer;
  int copies = 1;
};
struct PreviewResult {
  bool print = false;        // the user asked to print
  std::string command;       // an extra command chosen, or empty
};

// The export window: the formats offered and the proposed file; the user's choice comes back.
struct ExportRequest {
  std::string title;
  std::vector<std::string> formats;  // "HTML", "EXCEL", "WORD", "ASCII", "XML"
  std::string file;                  // proposed file name, without extension
};
struct ExportChoice {
  std::string format;
  std::string file;  // where to write; the format's extension is added when it has none
};

class Ui {
 public:
  virtual ~Ui() = default;
  // false when nobody can answer (the command line): the preview is then only a formality.
  virtual bool interactive() const { return true; }
  // Whether reports record their lines beside the pages (Document::lines), for the
  // spreadsheet and CSV files and the preview's drill-down.
  virtual bool keepsLines() const { return false; }
  // Returns the button pressed. `buttons` is a mask of Button values.
  virtual Button message(const std::string& text, const std::string& caption, Icon icon,
                         int buttons) = 0;
  // Stop message: true = end the program, false = go on.
  virtual bool stop(const std::string& text) = 0;

  // Progress window.
  // false when nobody sees the progress window (the command line writing to no terminal):
  // a run then need not count its rows ahead for it.
  virtual bool showsProgress() const { return true; }
  virtual void progressOpen(const std::string& title) = 0;
  virtual void progress(int percent, const std::string& text) = 0;
  virtual bool cancelRequested() = 0;
  // The help key (Alt+F11) was pressed in the progress window since the last call.
  virtual bool helpRequested() { return false; }
  virtual void processEvents() = 0;
  virtual void progressClose() = 0;

  // A page of the running report is finished: pages come in order from 0 (page 0 starts a new
  // report), on the run's thread, while the run goes on. `doc` is the document being made: it
  // stays where it is until the run's progress window closes (progressClose()), and the pages
  // told of so far no longer change (the one after them may be half made). preview() comes
  // after the last one.
  virtual void pageFinished(const runtime::Document& doc, std::size_t page) {
    (void)doc;
    (void)page;
  }
  // Whether the run's pages are read again after pageFinished told of them: by the preview, a
  // print from it, or files written once the run ends. false lets a long report drop its older
  // pages rather than keep them in its page spool (the page images, the mail's PDF and the
  // print file of its destination keep them all the same).
  virtual bool keepsPages() const { return true; }
  virtual PreviewResult preview(const PreviewRequest& request) = 0;
  virtual std::optional<int> lookup(const LookupList& list) = 0;
  // false = cancelled.
  virtual bool deviceDialog(DeviceChoice& choice) = 0;
  virtual void setClipboard(const std::string& text) = 0;
  virtual void showHelp(const std::string& document) = 0;

  // Shows a window built from its model's declared controls and feeds the model the user's
  // edits and presses until the model closes. false = this Ui cannot show windows.
  virtual bool runForm(selection::WindowModel& window) {
    (void)window;
    return false;
  }
  // The control-security editor; true = the user saved the edited copy.
  virtual bool editControlSecurity(ControlSecurityEdit& edit) {
    (void)edit;
    return false;
  }
  // The export window; nothing = cancelled.
  virtual std::optional<ExportChoice> exportWindow(const ExportRequest& request) {
    (void)request;
    return std::nullopt;
  }
};

}  // namespace kapor
