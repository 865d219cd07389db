#pragma once
// What the desktop tests share: a driver that answers each modal dialog as it comes up, posted
// actions, screenshots on request, and a database loaded from the CSV fixtures.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "data/database.hpp"
#include "data/import.hpp"

namespace kapor::desktop::test_support {

// Plays one step per modal dialog as it comes up; every action is posted, so that the
// dialogs' own event loops run it, never the step itself.
class Steps {
 public:
  using Step = std::function<bool(QWidget*)>;  // true = done with this dialog
  void add(Step s) { steps_.push_back(std::move(s)); }
  void start() {
    timer_.setInterval(30);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  bool finished() const { return next_ == steps_.size(); }
  int ticks = 0;

 private:
  void tick() {
    if (busy_) return;
    if (++ticks > 1000) {  // 30 s: give up, close whatever is open so the test can end
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
      return;
    }
    QWidget* w = QApplication::activeModalWidget();
    if (finished() || !w) return;
    busy_ = true;
    if (steps_[next_](w)) ++next_;
    busy_ = false;
  }
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QTimer timer_;
  bool busy_ = false;
};

inline void post(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

// Saves the widget as NAME in $KAPOR_SCREENSHOTS, when set.
inline void shot(QWidget* w, const char* name) {
  const QString dir = qEnvironmentVariable("KAPOR_SCREENSHOTS");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  w->grab().save(QDir(dir).filePath(name));
}

// Imports TABLE.csv of tests/fixtures/FIXTURE for each table named.
inline void importFixture(data::Database& db, const std::string& fixture,
                          std::initializer_list<const char*> tables) {
  const std::filesystem::path dir =
      std::filesystem::path(KAPOR_SOURCE_DIR) / "tests/fixtures" / fixture;
  for (const char* t : tables)
    data::importCsv(db, data::table(t), (dir / (std::string(t) + ".csv")).string());
}

// Every right of the application to the session's user.
inline void grantAll(data::Database& db) {
  db.exec("INSERT INTO KRIGHTS (APLICACION, USUARIO, PROCESO) VALUES ('KAPOR', ?, '*')",
          {db.sessionUser()});
}

}  // namespace kapor::desktop::test_support
