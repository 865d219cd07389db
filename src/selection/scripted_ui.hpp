#pragma once
// A Ui that answers from a script and records what it was shown: the command line's
// `kapor window` and the tests drive window models through it.
//
// Script lines (blank lines and lines starting with '#' are skipped):
//   NAME = VALUE      store VALUE in control NAME, then its event: accepted for an entry,
//                     changed for a check box or drop list ("1"/"0" for check boxes)
//   press NAME        press a button ("?OkButton", "?CallLookup:4")
//   key Alt+F11       or Alt+F12
//   lookup WORDS...   the next list lookup chooses the first row whose leading cells are
//                     WORDS; "lookup" alone takes the row it opened on; "lookup cancel"
//   answer BUTTON     the next message box answers Ok, Yes, No or Cancel
// Control names are those of the window's declarations, case-insensitive. A lookup or message
// without an answer is cancelled (a message takes its first button). A list takes the number
// of a row or the text of its key cell ("?List = CCosto"). A window that an event opens (the
// range form, a report's window) takes the lines that follow until it closes; the lines after
// that go back to the window that opened it.
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "ui/ui.hpp"

namespace kapor::selection {

// A script line that cannot be played: the message names the line.
class ScriptError : public Error {
 public:
  using Error::Error;
};

class ScriptedUi : public Ui {
 public:
  explicit ScriptedUi(std::string script = {}, DeviceChoice device = {});

  Button message(const std::string& text, const std::string& caption, Icon icon,
                 int buttons) override;
  bool stop(const std::string& text) override;
  void progressOpen(const std::string& title) override;
  void progress(int percent, const std::string& text) override;
  bool cancelRequested() override { return false; }
  void processEvents() override {}
  void progressClose() override {}
  PreviewResult preview(const PreviewRequest& request) override;
  std::optional<int> lookup(const LookupList& list) override;
  bool deviceDialog(DeviceChoice& choice) override;
  void setClipboard(const std::string& text) override { clipboard = text; }
  void showHelp(const std::string& document) override;
  bool runForm(WindowModel& window) override;
  bool editControlSecurity(ControlSecurityEdit& edit) override;

  // Answers queued by the script or by a test; each is used once.
  struct LookupAnswer {
    bool cancel = false;
    std::vector<std::string> cells;  // empty = the initial row
  };
  std::deque<LookupAnswer> lookupAnswers;
  std::deque<Button> messageAnswers;
  // An editor answer: applied to the next control-security edit; none = not saved.
  std::optional<ControlSecurityEdit> securityAnswer;

  // What was shown, one line per event ("message Revise: Diligencie Campos de Pantalla").
  std::vector<std::string> log;
  struct Message {
    std::string text, caption;
    Icon icon = Icon::None;
    int buttons = 0;
  };
  std::vector<Message> messages;  // every message box, as it was asked for
  std::vector<LookupList> lookups;
  std::vector<std::string> helps;
  int previewPages = -1;  // pages of the last preview; -1 = none shown
  std::string clipboard;

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;  // the script line the next window event comes from
  DeviceChoice device_;
};

}  // namespace kapor::selection
