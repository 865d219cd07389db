#pragma once
// What the preview does with the report's lines: "Guardar como Excel", and the drill-down from
// a line that a group footer printed (a click on it, or Enter on the line chosen with the
// mouse or with Alt+Up and Alt+Down), opening the window of its movements.
#include <QObject>
#include <QPointer>
#include <optional>
#include <vector>

#include "output/page.hpp"

class QBoxLayout;
class QFrame;
class QLabel;
class QShortcut;

namespace kapor::desktop {

class PreviewDialog;

class PreviewLines : public QObject {
  Q_OBJECT
 public:
  // Adds "Guardar como Excel" to `bar` when the report kept its lines; watches `image`, the
  // label that shows the current page.
  PreviewLines(PreviewDialog* preview, const runtime::Document& doc, QLabel* image,
               QBoxLayout* bar);

  // The footers of the current page that offer their movements, top to bottom.
  const std::vector<runtime::Line>& footers();
  // Where a line of the current page stands on the page image.
  QRect lineRect(const runtime::Line& line) const;
  // The footer under a point of the page image, if it offers its movements.
  std::optional<runtime::Line> footerAt(QPoint imagePoint);
  // Chooses a footer (shown framed on the page), or none.
  void choose(std::optional<runtime::Line> line);
  const std::optional<runtime::Line>& chosen() const { return chosen_; }
  // Opens the window of the movements behind a footer.
  void drillDown(const runtime::Line& footer);
  // Writes the report's lines as a spreadsheet; the error's text, or empty.
  QString saveExcelTo(const QString& path);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void saveExcelAsked();
  void step(int by);
  double dotsPerThousandth() const;

  PreviewDialog* preview_;
  const runtime::Document& doc_;
  QLabel* image_;
  QFrame* frame_;
  int page_ = -1;  // of the footers held
  std::vector<runtime::Line> footers_;
  std::optional<runtime::Line> chosen_;
  std::vector<QShortcut*> keys_;
};

}  // namespace kapor::desktop
