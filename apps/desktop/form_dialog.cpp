#include "form_dialog.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

namespace kapor::desktop {

using selection::ControlKind;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

using Lines = std::vector<std::vector<std::pair<ControlKind, QWidget*>>>;  // widgets per row

// The list's rows as the model has them now, with its selected row current.
void fillList(QTableWidget* t, const std::vector<std::vector<std::string>>& rows, int current) {
  t->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    for (int c = 0; c < t->columnCount(); ++c) {
      const auto& row = rows[static_cast<std::size_t>(r)];
      const QString text =
          c < static_cast<int>(row.size()) ? q(row[static_cast<std::size_t>(c)]) : QString();
      QTableWidgetItem* item = t->item(r, c);
      if (!item) t->setItem(r, c, item = new QTableWidgetItem);
      if (item->text() != text) item->setText(text);
    }
  if (current >= 0 && current < t->rowCount()) {
    if (t->currentRow() != current) t->setCurrentCell(current, 0);
  } else {
    t->clearSelection();
  }
}

void alignCaptions(const Lines& lines, int spacing) {
  // A row of texts over a row with as many entries ("Desde" "Hasta" over the voucher range)
  // are column captions: each text gets the width of its entry and the buttons after it.
  for (std::size_t r = 0; r + 1 < lines.size(); ++r) {
    const auto& captions = lines[r];
    const auto& below = lines[r + 1];
    if (captions.size() < 2) continue;
    bool texts = true;
    for (const auto& [kind, w] : captions) texts = texts && kind == ControlKind::Text;
    std::vector<int> widths;
    for (const auto& [kind, w] : below) {
      if (kind == ControlKind::Entry)
        widths.push_back(0);
      else if (widths.empty())
        break;
      if (!widths.empty()) widths.back() += w->minimumWidth() + (widths.back() ? spacing : 0);
    }
    if (!texts || widths.size() != captions.size()) continue;
    for (std::size_t i = 0; i < captions.size(); ++i) captions[i].second->setFixedWidth(widths[i]);
  }
}
}  // namespace

FormDialog::FormDialog(selection::WindowModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setObjectName("formDialog");
  setWindowTitle(q(model.title()));
  build();
  refresh();
}

QWidget* FormDialog::widgetFor(const std::string& control) const {
  const auto* c = model_.find(control);
  if (!c) return nullptr;
  auto it = widgets_.find(c->name);
  return it == widgets_.end() ? nullptr : it->second;
}

template <class F>
void FormDialog::event(F&& f) {
  if (busy_ || model_.closed()) return;
  busy_ = true;
  try {
    f();
  } catch (const std::exception& e) {
    model_.module().ui().message(e.what(), "Revise", Icon::Exclamation,
                                 static_cast<int>(Button::Ok));
  }
  busy_ = false;
  if (model_.closed()) {
    accept();
    return;
  }
  refresh();
  std::string f2 = model_.takeFocus();
  if (QWidget* w = f2.empty() ? nullptr : widgetFor(f2)) w->setFocus();
}

void FormDialog::build() {
  auto* outer = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  // One page: its tab is a caption, and the first Tab must land on a field, not on it.
  tabs->tabBar()->setFocusPolicy(Qt::NoFocus);
  auto* page = new QWidget(tabs);
  tabs->addTab(page, q(model_.tab().empty() ? model_.title() : model_.tab()));
  outer->addWidget(tabs);
  auto* grid = new QGridLayout(page);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  outer->addLayout(buttonRow);

  int row = -1;
  QHBoxLayout* line = nullptr;
  Lines lines;
  for (const auto& c : model_.controls()) {
    const std::string name = c.name;
    QWidget* w = nullptr;
    bool dialogButton =
        c.kind == ControlKind::Button && (c.buttonRow || name == "?OkButton" || name == "?Cancel");
    switch (c.kind) {
      case ControlKind::Check: {
        auto* b = new QCheckBox(q(c.prompt), page);
        connect(b, &QCheckBox::toggled, this, [this, name](bool on) {
          if (busy_) return;
          event([&] {
            model_.setValue(name, on ? "1" : "0");
            model_.changed(name);
          });
        });
        w = b;
        break;
      }
      case ControlKind::Entry: {
        auto* e = new QLineEdit(page);
        // No length limit here: Qt would cut a pasted text silently. The model refuses a value
        // longer than its global, saying so, and the field shows the value kept.
        if (c.width > 0 && c.width < 40)
          e->setFixedWidth(e->fontMetrics().horizontalAdvance('W') * (c.width + 1) + 12);
        else
          e->setMinimumWidth(360);
        auto commit = [this, name, e] {
          if (busy_) return;
          // Only an edit the model has not seen is an acceptance.
          if (e->text().toStdString() == model_.value(name)) return;
          event([&] {
            model_.setValue(name, e->text().toStdString());
            model_.accepted(name);
          });
        };
        connect(e, &QLineEdit::editingFinished, this, commit);
        w = e;
        break;
      }
      case ControlKind::Button: {
        auto* b = new QPushButton(q(c.prompt), dialogButton ? this : page);
        if (!dialogButton) b->setFixedWidth(b->fontMetrics().horizontalAdvance("....") + 16);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, name] {
          // A pending edit is accepted before the press, as leaving the field would.
          if (auto* fe = qobject_cast<QLineEdit*>(focusWidget())) emit fe->editingFinished();
          event([&] { model_.pressed(name); });
        });
        w = b;
        break;
      }
      case ControlKind::Text: {
        // A text that shows a value has its prompt beside it, as an entry does.
        auto* l = new QLabel(model_.bound(name) ? QString() : q(c.prompt), page);
        if (model_.bound(name) && c.width > 0)
          l->setMinimumWidth(l->fontMetrics().horizontalAdvance('W') * std::min(c.width, 40));
        w = l;
        break;
      }
      case ControlKind::List: {
        auto* t = new QTableWidget(0, static_cast<int>(c.columns.size()), page);
        QStringList headings;
        for (const auto& col : c.columns) headings << q(col.heading);
        t->setHorizontalHeaderLabels(headings);
        // Each column as wide as its heading or the characters it shows, whichever is wider.
        QFont bold = t->horizontalHeader()->font();
        bold.setBold(true);
        const QFontMetrics cell(t->font()), head(bold);
        int width = 2 * t->frameWidth() + 24;
        for (int i = 0; i < t->columnCount(); ++i) {
          const auto& col = c.columns[static_cast<std::size_t>(i)];
          const int w = std::max(head.horizontalAdvance(q(col.heading)) + 24,
                                 cell.averageCharWidth() * std::min(col.width, 30) + 16);
          t->setColumnWidth(i, w);
          width += w;
        }
        t->horizontalHeader()->setStretchLastSection(true);
        t->verticalHeader()->hide();
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setMinimumSize(std::min(width, 900), 260);
        connect(t, &QTableWidget::currentCellChanged, this, [this, name](int row, int, int, int) {
          if (busy_ || row < 0) return;
          event([&] {
            model_.setValue(name, std::to_string(row + 1));
            model_.changed(name);
          });
        });
        if (!c.activate.empty()) {
          const std::string button = c.activate;
          connect(t, &QTableWidget::cellDoubleClicked, this, [this, button](int, int) {
            if (busy_) return;
            event([&] { model_.pressed(button); });
          });
        }
        w = t;
        break;
      }
      case ControlKind::DropList: {
        auto* b = new QComboBox(page);
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance('W') * 20);
        connect(b, &QComboBox::currentTextChanged, this, [this, name](const QString& t) {
          if (busy_) return;
          event([&] {
            model_.setValue(name, t.toStdString());
            model_.changed(name);
          });
        });
        w = b;
        break;
      }
    }
    w->setObjectName(q(name));
    if (!c.tip.empty()) w->setToolTip(q(c.tip));
    widgets_[name] = w;
    if (dialogButton) {
      buttonRow->addWidget(w);
      continue;
    }
    if (!c.sameLine || !line) {
      ++row;
      line = new QHBoxLayout;
      line->setSpacing(4);
      grid->addLayout(line, row, 1);
      lines.emplace_back();
      const bool prompted = c.kind == ControlKind::Text
                                ? model_.bound(name)
                                : c.kind != ControlKind::Check && c.kind != ControlKind::Button;
      if (!c.prompt.empty() && prompted) {
        auto* p = new QLabel(q(c.prompt), page);
        p->setBuddy(w);
        grid->addWidget(p, row, 0);
        prompts_[name] = p;
      }
    }
    line->addWidget(w);
    lines.back().emplace_back(c.kind, w);
  }
  alignCaptions(lines, 4);
  for (int r = 0; r <= row; ++r)
    if (auto* item = grid->itemAtPosition(r, 1))
      if (auto* l = qobject_cast<QHBoxLayout*>(item->layout())) l->addStretch();
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(row + 1, 1);

  // The window's help: Alt+F11 as the suite has it, and F1 as every program has it.
  for (const QKeySequence& k : {QKeySequence(Qt::ALT | Qt::Key_F11), QKeySequence(Qt::Key_F1)}) {
    auto* help = new QShortcut(k, this);
    connect(help, &QShortcut::activated, this,
            [this] { event([&] { model_.key(selection::Key::AltF11); }); });
  }
  // While a report runs from this window the window's texts that show globals follow them
  // (GLO:TREG, the user-classified report's percentage): the run turns the event loop.
  auto* live = new QTimer(this);
  live->setInterval(150);
  connect(live, &QTimer::timeout, this, [this] {
    if (!busy_) return;
    for (const auto& c : model_.controls()) {
      if (c.kind != ControlKind::Text || !model_.bound(c.name)) continue;
      if (auto* l = qobject_cast<QLabel*>(widgets_[c.name])) {
        const QString v = q(model_.value(c.name));
        if (l->text() != v) l->setText(v);
      }
    }
  });
  live->start();
  auto* sec = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F12), this);
  connect(sec, &QShortcut::activated, this,
          [this] { event([&] { model_.key(selection::Key::AltF12); }); });
}

void FormDialog::refresh() {
  bool was = busy_;
  busy_ = true;
  for (const auto& c : model_.controls()) {
    QWidget* w = widgets_[c.name];
    if (!w) continue;
    w->setVisible(c.shown());
    w->setEnabled(c.usable());
    if (auto it = prompts_.find(c.name); it != prompts_.end()) {
      it->second->setVisible(c.shown());
      it->second->setEnabled(c.usable());
    }
    std::string v = model_.value(c.name);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      if (e->text().toStdString() != v) e->setText(q(v));
    } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
      b->setChecked(v == "1");
    } else if (auto* box = qobject_cast<QComboBox*>(w)) {
      if (box->count() != static_cast<int>(c.items.size())) {
        box->clear();
        for (const auto& i : c.items) box->addItem(q(i));
      }
      int i = box->findText(q(v));
      if (i < 0 && !v.empty()) {
        // A stored value that is none of the entries still shows as it is.
        box->addItem(q(v));
        i = box->count() - 1;
      }
      box->setCurrentIndex(i);
    } else if (auto* l = qobject_cast<QLabel*>(w); l && model_.bound(c.name)) {
      l->setText(q(v));
    } else if (auto* t = qobject_cast<QTableWidget*>(w)) {
      // The chosen row counts from 1; a value that is no row number chooses none.
      int row = 0;
      if (std::from_chars(v.data(), v.data() + v.size(), row).ec != std::errc()) row = 0;
      fillList(t, model_.rows(c.name), row - 1);
    }
  }
  busy_ = was;
}

void FormDialog::reject() {
  // Closing the window is the cancel button's doing when it is there and usable.
  const auto* c = model_.find("?Cancel");
  if (c && c->shown() && c->usable() && !model_.closed()) {
    event([&] { model_.pressed("?Cancel"); });
    return;
  }
  // Without a usable cancel button the window still closes, as cancelled.
  QDialog::reject();
}

}  // namespace kapor::desktop
