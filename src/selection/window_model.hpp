#pragma once
// A selection window as data and behaviour: its controls in tab order, what happens when the
// user accepts a field, changes a choice or presses a button, and what every window of the
// module shares (security check, help key, control security, child requests). A Ui shows it
// (Ui::runForm); tests and the command line drive the same model through a scripted Ui.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frame/module.hpp"

namespace kapor::selection {

enum class ControlKind { Check, Entry, Button, Text, DropList, List };

// A column of a list: its heading and the characters it shows.
struct ListColumn {
  std::string heading;
  int width = 0;
};

struct Control {
  ControlKind kind = ControlKind::Entry;
  std::string name;      // the name control security uses: "?GLO:TIPO_NOM", "?CallLookup:2"
  std::string prompt;    // prompt of an entry or list; caption of a check box, button or text
  std::string variable;  // bound variable ("GLO:TIPO_NOM", "LOC:INI"); empty = none
  int width = 0;         // characters shown
  std::string tip;
  bool sameLine = false;  // laid out after the previous control rather than on a new line
  bool digits = false;    // shown as a zero-filled number of `width` digits
  std::vector<std::string> items;  // drop-list entries
  std::vector<ListColumn> columns;  // a list's columns; its rows come from the model
  int keyColumn = 0;                // the cell a list's row is chosen by in scripts
  bool buttonRow = false;           // laid out with the window's closing buttons
  std::string activate;             // a button pressed by a double click on a list's row
  // What the window decides, and what control security imposed; security always wins.
  bool visible = true, enabled = true;
  bool securityHidden = false, securityDisabled = false;

  bool shown() const { return visible && !securityHidden; }
  bool usable() const { return enabled && !securityDisabled; }
};

enum class Key { AltF11, AltF12 };

// Requests passed between procedures.
inline constexpr int kRequestChange = 2;
inline constexpr int kRequestSelect = 4;
inline constexpr int kRequestViewOnly = 6;
inline constexpr int kResponseCompleted = 1;
inline constexpr int kResponseCancelled = 2;

class WindowModel {
 public:
  WindowModel(Module& m, std::string displayName, std::string title);
  virtual ~WindowModel();
  WindowModel(const WindowModel&) = delete;
  WindowModel& operator=(const WindowModel&) = delete;

  // The whole procedure: open, show through the Ui until closed, end. Leaves the response in
  // GlobalResponse and the outcome in the module.
  void run();
  // Opening: security check and the window's own preparation. false = the window does not open.
  bool open();

  Module& module() { return m_; }
  const Module& module() const { return m_; }
  const std::string& displayName() const { return displayName_; }
  const std::string& title() const { return title_; }
  const std::string& tab() const { return tab_; }  // the one tab the controls sit on
  const std::vector<Control>& controls() const { return controls_; }
  // Case-insensitive, as control names are; nullptr when absent.
  const Control* find(std::string_view name) const;
  const Control& control(std::string_view name) const;  // throws std::out_of_range

  // The bound variable's value as text; setValue stores it without any event (the Ui does this
  // when the user types, then reports the event). A list's value is its selected row,
  // counted from 1 ("0" = none); setValue takes a row number or the text of a row's key cell.
  std::string value(std::string_view name) const;
  void setValue(std::string_view name, std::string_view text);
  // The control shows a value (a variable or the window's own) rather than a fixed text.
  bool bound(std::string_view name) const;
  // The rows a list shows now, one text per column.
  virtual std::vector<std::vector<std::string>> rows(std::string_view list) const {
    (void)list;
    return {};
  }

  // Events; a control that is hidden or disabled takes none.
  void accepted(std::string_view name);
  void changed(std::string_view name);
  void pressed(std::string_view name);
  void key(Key k);

  // The control the window wants the focus on after the last event; empty = leave it.
  std::string takeFocus();
  bool closed() const { return closed_; }
  int request() const { return request_; }
  // The names control security was applied to, in order (the editor's queue).
  const std::vector<std::string>& securityQueue() const { return securityQueue_; }

 protected:
  using Getter = std::function<std::string()>;
  using Setter = std::function<void(const std::string&)>;
  // Declares a control bound to a GLO:/ZUL: global (by its variable) or to a local.
  Control& add(Control c);
  // Declares a control bound to a value the window keeps itself (a queue entry's field).
  Control& add(Control c, Getter get, Setter set);
  int& local(const std::string& name) { return locals_[name]; }
  void setTab(std::string tab) { tab_ = std::move(tab); }
  // Windows whose title depends on the selection set it when they open.
  void setTitle(std::string title) { title_ = std::move(title); }

  // The window's own steps.
  virtual void init() {}  // after the security check: tables, configuration, keys, security
  virtual void ask() {}   // before showing
  virtual void onAccepted(const std::string& name) { (void)name; }
  virtual void onChanged(const std::string& name) { (void)name; }
  virtual void onPressed(const std::string& name) { (void)name; }

  Control& mut(std::string_view name);
  void show(std::string_view name, bool on) { mut(name).visible = on; }
  void enable(std::string_view name, bool on) { mut(name).enabled = on; }
  void focus(std::string_view name) { focus_ = std::string(name); }
  void close(int response);

  int rightsSum() const;
  // Lookups select (4), or only show (6) when the user has no rights at all.
  int lookupRequest() const { return rightsSum() == 0 ? kRequestViewOnly : kRequestSelect; }
  // A child procedure keeps this window's request unless the user has no rights.
  int childRequest() const { return rightsSum() == 0 ? kRequestViewOnly : request_; }
  // Runs another procedure of the module with the child request; returns its response.
  int callChild(std::string_view procedure);
  void applyControlSecurity(const std::vector<std::string>& names);

 private:
  bool takesEvents(const Control& c) const;
  // The row (from 1) a list's value names.
  int listRow(const Control& c, const std::string& text) const;
  void helpKey();
  void securityKey();

  Module& m_;
  std::string displayName_;
  std::string title_;
  std::string tab_;
  std::vector<Control> controls_;
  std::map<std::string, int> locals_;
  struct Binding {
    Getter get;
    Setter set;
  };
  std::map<std::string, Binding> bindings_;  // by control name
  std::vector<std::string> securityQueue_;
  std::string focus_;
  int request_ = 0;
  bool closed_ = false;
  bool opened_ = false;
};

}  // namespace kapor::selection
