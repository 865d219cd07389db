/*
 * Holds a window's controls and turns what a Ui reports into changes of bound values and calls to
 * the derived window's handlers. A Ui first stores a value with setValue, which raises no event,
 * and then reports accepted, changed or pressed. run() drives the whole life: open() takes the
 * request from the module and checks the user's right, init() and ask() prepare the window, the Ui
 * shows it, and the response becomes the outcome. Request, response and the running procedure's
 * name live in the module and are shared with child windows, so callChild sets them up and
 * restores the name.
 */
#include "selection/window_model.hpp"

#include <stdexcept>

#include "base/text.hpp"

namespace kapor::selection {

WindowModel::WindowModel(Module& m, std::string displayName, std::string title)
    : m_(m), displayName_(std::move(displayName)), title_(std::move(title)) {}

// A window that was never opened has not put its name in the error manager, so it must not wipe
// the name of the one running.
WindowModel::~WindowModel() {
  if (opened_) m_.errorManager().setProcedureName({});
}

const Control* WindowModel::find(std::string_view name) const {
  for (const auto& c : controls_)
    if (iequals(c.name, name)) return &c;
  return nullptr;
}

const Control& WindowModel::control(std::string_view name) const {
  const Control* c = find(name);
  if (!c) throw std::out_of_range("no control " + std::string(name) + " in " + displayName_);
  return *c;
}

Control& WindowModel::mut(std::string_view name) {
  return const_cast<Control&>(control(name));
}

// The reference points into a vector and holds only until the next add. A misspelt global or a
// repeated name throws while the window is being built, not later at first use.
Control& WindowModel::add(Control c) {
  if (!c.variable.empty() && !iequals(c.variable.substr(0, 4), "LOC:") &&
      !Globals::find(c.variable))
    throw std::invalid_argument("control " + c.name + " is bound to unknown " + c.variable);
  if (find(c.name)) throw std::invalid_argument("control " + c.name + " declared twice");
  controls_.push_back(std::move(c));
  return controls_.back();
}

Control& WindowModel::add(Control c, Getter get, Setter set) {
  if (find(c.name)) throw std::invalid_argument("control " + c.name + " declared twice");
  // Keyed by the declared spelling. Lookups go through control() first and use its c.name, so
  // callers may still write the name in any case.
  bindings_[c.name] = {std::move(get), std::move(set)};
  controls_.push_back(std::move(c));
  return controls_.back();
}

bool WindowModel::bound(std::string_view name) const {
  const Control& c = control(name);
  return !c.variable.empty() || bindings_.count(c.name) > 0;
}

std::string WindowModel::value(std::string_view name) const {
  const Control& c = control(name);
  // The window's own binding wins over a variable when a control has both.
  if (auto b = bindings_.find(c.name); b != bindings_.end()) return b->second.get();
  if (c.variable.empty()) return {};
  if (iequals(c.variable.substr(0, 4), "LOC:")) {
    // Locals are looked up in upper case, whereas local() uses its argument unchanged, so derived
    // windows must pass it upper-case names. One not yet stored reads as "0".
    auto it = locals_.find(upper(c.variable));
    return it == locals_.end() ? "0" : std::to_string(it->second);
  }
  return m_.globals.get(c.variable);
}

void WindowModel::setValue(std::string_view name, std::string_view text) {
  const Control& c = control(name);
  std::string v(text);
  // Blank or "0" unchecks; any other text checks, so a bound check box only ever stores "0" or
  // "1".
  if (c.kind == ControlKind::Check) v = (trim(v).empty() || trim(v) == "0") ? "0" : "1";
  if (c.kind == ControlKind::List) v = std::to_string(listRow(c, v));
  if (auto b = bindings_.find(c.name); b != bindings_.end()) {
    b->second.set(v);
    return;
  }
  if (c.variable.empty()) return;
  if (iequals(c.variable.substr(0, 4), "LOC:")) {
    locals_[upper(c.variable)] = v == "1" ? 1 : 0;
    return;
  }
  // Not from outside: the window may set what the command line may not.
  m_.globals.set(c.variable, v, false);
}

int WindowModel::listRow(const Control& c, const std::string& text) const {
  const std::string t = trim(text);
  const auto all = rows(c.name);
  // Text made of digits is a row number, never a key cell, and 0 means no row. In a list of 5 rows
  // "12" throws. The length test comes first because std::stoi would overflow on longer numbers.
  if (!t.empty() && t.find_first_not_of("0123456789") == std::string::npos) {
    if (t.size() > 9 || std::stoi(t) > static_cast<int>(all.size()))
      throw std::out_of_range("the list " + c.name + " has " + std::to_string(all.size()) +
                              " rows, not " + t);
    return std::stoi(t);
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto key = static_cast<std::size_t>(c.keyColumn);
    if (key < all[i].size() && iequals(trim(all[i][key]), t)) return static_cast<int>(i) + 1;
  }
  throw std::out_of_range("the list " + c.name + " has no row \"" + t + "\"");
}

bool WindowModel::takesEvents(const Control& c) const {
  return !closed_ && c.shown() && c.usable();
}

// The handler receives the declared spelling, not the caller's, which is why derived windows can
// compare names with ==.
void WindowModel::accepted(std::string_view name) {
  const Control& c = control(name);
  if (takesEvents(c)) onAccepted(c.name);
}

void WindowModel::changed(std::string_view name) {
  const Control& c = control(name);
  if (takesEvents(c)) onChanged(c.name);
}

void WindowModel::pressed(std::string_view name) {
  const Control& c = control(name);
  if (takesEvents(c)) onPressed(c.name);
}

void WindowModel::key(Key k) {
  if (closed_) return;
  if (k == Key::AltF11) helpKey();
  if (k == Key::AltF12) securityKey();
}

// Hands the request over once: a second call returns empty until the window asks for focus again.
std::string WindowModel::takeFocus() {
  std::string f;
  f.swap(focus_);
  return f;
}

void WindowModel::close(int response) {
  closed_ = true;
  m_.GlobalResponse = response;
}

int WindowModel::rightsSum() const {
  const SessionSettings& s = m_.session;
  // One byte, as the rights are kept.
  return static_cast<unsigned char>(s.A_ADI + s.A_MOD + s.A_BOR + s.A_VERONLY);
}

// The child's response overwrites GlobalResponse, so a window that also closes in the same step
// must call close() after this, or its own response is lost.
int WindowModel::callChild(std::string_view procedure) {
  m_.GlobalRequest = childRequest();
  m_.call(procedure);
  // The child named itself in the error manager; this window is running again.
  m_.errorManager().setProcedureName(displayName_);
  m_.session.PROCESO = fitChars(displayName_, 25);
  return m_.GlobalResponse;
}

bool WindowModel::open() {
  opened_ = true;
  m_.errorManager().setProcedureName(displayName_);
  request_ = m_.GlobalRequest;
  // The request is consumed, so a procedure called later cannot pick it up by accident. request_
  // keeps it and must be set before init(), where control security reads it.
  m_.GlobalRequest = 0;
  m_.GlobalResponse = 0;
  m_.session.PROCESO = fitChars(displayName_, 25);
  if (!m_.suite().O_VERIFI(displayName_, m_.session.APLICACION, m_.session.USUARIO)) {
    m_.outcome = Outcome::Refused;
    m_.GlobalResponse = kResponseCancelled;
    closed_ = true;
    return false;
  }
  init();
  ask();
  return true;
}

void WindowModel::run() {
  if (!open()) return;
  if (!m_.ui().runForm(*this) && !closed_) {
    // A Ui that cannot show windows: the window closes as cancelled.
    close(kResponseCancelled);
  }
  if (!closed_) close(kResponseCancelled);
  // Anything but a completed response counts as cancelled. A refused window returned earlier and
  // keeps Outcome::Refused.
  m_.outcome = m_.GlobalResponse == kResponseCompleted ? Outcome::Completed : Outcome::Cancelled;
}

void WindowModel::applyControlSecurity(const std::vector<std::string>& names) {
  // The queue is filled even when control security is off for this window, because the Alt+F12
  // editor needs the names.
  securityQueue_.clear();
  for (const auto& n : names) securityQueue_.push_back(fitChars(n, 40));
  Suite& s = m_.suite();
  if (clip(s.LEERSPR(displayName_, m_.session.APLICACION)) != "1") return;
  for (const auto& n : securityQueue_) {
    std::string mo = s.LEERSCC(m_.session.GRUPO, n, displayName_, m_.session.APLICACION);
    std::string mode = mo.substr(0, 1);
    std::string option = upper(mo.size() > 1 ? mo.substr(1, 1) : std::string());
    Control* c = const_cast<Control*>(find(n));
    if (!c) continue;
    // "1D" disables the control and "1" with any other option hides it. "2" with a non-blank
    // option disables it only when the window was opened to change a record.
    if (mode == "1") {
      if (option == "D")
        c->securityDisabled = true;
      else
        c->securityHidden = true;
    } else if (mode == "2" && request_ == kRequestChange && !trim(option).empty()) {
      c->securityDisabled = true;
    }
  }
}

// A colon becomes an underscore in the document name: "Tnlg:WinClaMCN" asks for "Tnlg_WinClaMCN".
void WindowModel::helpKey() {
  std::string doc = displayName_;
  for (char& ch : doc)
    if (ch == ':') ch = '_';
  if (clip(doc).empty()) return;
  m_.suite().O_TRAERTF(doc, displayName_, "KAPOR", m_.session.APLICACION);
}

void WindowModel::securityKey() {
  Button b = m_.ui().message(
      "Define Seguridad en KAPOR\n para el Procedimiento :\n ? " + displayName_,
      "KAPOR VERSION " + clip(m_.session.CNFOPCION), Icon::Question,
      Button::Yes | Button::Cancel);
  if (b != Button::Yes) return;
  m_.session.PROCESO = fitChars(displayName_, 25);
  if (!m_.suite().O_VERIFI("ZUL045", m_.session.APLICACION, m_.session.USUARIO)) return;
  m_.suite().ZUL045(displayName_, m_.session.APLICACION, m_.session.GRUPO, securityQueue_);
}

}  // namespace kapor::selection
