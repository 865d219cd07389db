/*
 * Stands in for a user at the screen by acting out a text script. runForm() reads the lines and
 * presses, types or sends keys to the open window, while messages and lists take their replies
 * from queues; what happens goes to the log. Nested windows share one position in the script,
 * next_. "answer" and "lookup" lines only queue a reply, so they must stand before the line that
 * raises the message or list.
 */
#include "selection/scripted_ui.hpp"

#include <sstream>

#include "base/text.hpp"
#include "selection/window_model.hpp"

namespace kapor::selection {

namespace {
std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

Button parseButton(const std::string& w, int line) {
  std::string u = upper(w);
  if (u == "OK") return Button::Ok;
  if (u == "YES") return Button::Yes;
  if (u == "NO") return Button::No;
  if (u == "CANCEL") return Button::Cancel;
  throw ScriptError("línea " + std::to_string(line) + ": botón desconocido " + w);
}
}  // namespace

ScriptedUi::ScriptedUi(std::string script, DeviceChoice device) : device_(std::move(device)) {
  // deviceDialog() hands out this choice unchanged, so the default destination is settled once
  // here.
  if (device_.destination.empty()) device_.destination = "Pantalla";
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) lines_.push_back(line);
}

Button ScriptedUi::message(const std::string& text, const std::string& caption, Icon icon,
                           int buttons) {
  log.push_back("message " + caption + ": " + text);
  messages.push_back({text, caption, icon, buttons});
  if (!messageAnswers.empty()) {
    Button b = messageAnswers.front();
    messageAnswers.pop_front();
    return b;
  }
  // Without a queued answer the first offered button in this order is taken: a message with Yes
  // and No gets Yes. The buttons arrive as bits of one number.
  for (Button b : {Button::Ok, Button::Yes, Button::No, Button::Cancel})
    if (buttons & static_cast<int>(b)) return b;
  return Button::Ok;
}

bool ScriptedUi::stop(const std::string& text) {
  log.push_back("stop: " + text);
  return false;
}

void ScriptedUi::progressOpen(const std::string& title) { log.push_back("progress " + title); }
void ScriptedUi::progress(int, const std::string&) {}

PreviewResult ScriptedUi::preview(const PreviewRequest& request) {
  // A request may come without a document and then counts as 0 pages.
  previewPages = request.document ? static_cast<int>(request.document->pages.size()) : 0;
  log.push_back("preview " + std::to_string(previewPages) + " pages");
  return {};
}

std::optional<int> ScriptedUi::lookup(const LookupList& list) {
  // The list is recorded before an answer is sought, so it can be inspected even when nothing was
  // chosen.
  lookups.push_back(list);
  log.push_back("lookup " + list.title + " (" + std::to_string(list.rows.size()) + " rows)");
  if (lookupAnswers.empty()) return std::nullopt;
  LookupAnswer a = lookupAnswers.front();
  lookupAnswers.pop_front();
  if (a.cancel) return std::nullopt;
  // An answer without cells accepts the row the list starts on; an empty list has none to give.
  if (a.cells.empty()) return list.rows.empty() ? std::nullopt : std::optional<int>(list.initial);
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    const auto& row = list.rows[i];
    // A row shorter than the answer cannot match, and ruling it out first keeps row[c] within
    // bounds. Cells are compared exactly from the left, so the answer "100" takes the first row
    // whose first cell is "100".
    bool match = row.size() >= a.cells.size();
    for (std::size_t c = 0; match && c < a.cells.size(); ++c) match = row[c] == a.cells[c];
    if (match) return static_cast<int>(i);
  }
  log.push_back("lookup: no row starts with the answer given");
  return std::nullopt;
}

bool ScriptedUi::deviceDialog(DeviceChoice& choice) {
  choice = device_;
  return true;
}

void ScriptedUi::showHelp(const std::string& document) {
  helps.push_back(document);
  log.push_back("help " + document);
}

bool ScriptedUi::editControlSecurity(ControlSecurityEdit& edit) {
  log.push_back("control security " + edit.procedure);
  if (!securityAnswer) return false;
  edit = *securityAnswer;
  // The prepared answer serves one dialog; the next call returns false unless it is set again.
  securityAnswer.reset();
  return true;
}

bool ScriptedUi::runForm(WindowModel& w) {
  log.push_back("window " + w.title());
  // A window opened from this one reads on from here and hands back the lines after its close.
  while (next_ < lines_.size() && !w.closed()) {
    // The position moves on before the line is acted on, so a window opened by that line starts
    // with the following one and the current line is not run twice. n is the line's number counted
    // from 1, for error texts.
    const int n = static_cast<int>(++next_);
    std::string t = trim(lines_[next_ - 1]);
    if (t.empty() || t[0] == '#') continue;
    auto eq = t.find('=');
    auto ws = words(t);
    std::string verb = ws.empty() ? "" : ws[0];
    if (verb == "press" && ws.size() == 2) {
      w.pressed(ws[1]);
    } else if (verb == "key" && ws.size() == 2) {
      if (iequals(ws[1], "Alt+F11")) w.key(Key::AltF11);
      else if (iequals(ws[1], "Alt+F12")) w.key(Key::AltF12);
      else
        throw ScriptError("línea " + std::to_string(n) + ": tecla desconocida " + ws[1]);
    } else if (verb == "lookup") {
      // Each word after "lookup" is one cell to match. "lookup cancel" leaves the list, and
      // "lookup" alone takes its initial row.
      LookupAnswer a;
      if (ws.size() == 2 && ws[1] == "cancel") a.cancel = true;
      else a.cells.assign(ws.begin() + 1, ws.end());
      lookupAnswers.push_back(a);
    } else if (verb == "answer" && ws.size() == 2) {
      // Verbs are tried before "=", so a line counts as an assignment only when no verb form fits
      // it.
      messageAnswers.push_back(parseButton(ws[1], n));
    } else if (eq != std::string::npos) {
      std::string name = trim(t.substr(0, eq));
      // Only the first "=" separates name and value: "?X=a=b" sets "a=b", and "?X=" sets a blank.
      std::string value = trim(t.substr(eq + 1));
      const Control* c = w.find(name);
      if (!c) throw ScriptError("línea " + std::to_string(n) + ": no hay un control " + name);
      // A hidden or disabled control could not be typed into by a user either, so the line is used
      // up and logged, and the script goes on.
      if (!c->shown() || !c->usable()) {
        log.push_back("skipped " + c->name + ": not available");
        continue;
      }
      // The value has to be in the control before the event, since the window's handlers act on
      // what it holds.
      w.setValue(c->name, value);
      if (c->kind == ControlKind::Entry) w.accepted(c->name);
      else w.changed(c->name);
    } else {
      throw ScriptError("línea " + std::to_string(n) + ": no se entiende \"" + t + "\"");
    }
    // A focus request is collected after each line carried out, so the log shows which line caused
    // it.
    std::string f = w.takeFocus();
    if (!f.empty()) log.push_back("focus " + f);
  }
  // The loop ends when the window closes or the script runs out, and both return true.
  return true;
}

}  // namespace kapor::selection
