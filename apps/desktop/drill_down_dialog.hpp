#pragma once
// The movements behind a footer's line of the preview: read again from the database by the
// key of its group, listed with their date, voucher, account, cost centre, third party,
// description, debit and credit, totalled against the line, exported to .xlsx; a
// double-click shows a movement whole.
#include <QDialog>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/lines.hpp"

class QLabel;
class QTableView;

namespace kapor::desktop {

// The line's debit and credit as printed: its amounts under the headings "Debitos" and
// "Creditos", else its last two amounts.
std::optional<std::pair<double, double>> lineAmounts(const runtime::LineList& lines,
                                                     const runtime::Line& line);
// The line's texts, as one.
QString lineText(const runtime::Line& line);

class DrillDownDialog : public QDialog {
  Q_OBJECT
 public:
  // `lines` are the report's, for the headings over the footer's amounts.
  DrillDownDialog(const runtime::DrillDown& drill, const runtime::LineList& lines,
                  const runtime::Line& footer, QWidget* parent);
  std::size_t movementCount() const { return count_; }
  double debit() const { return debit_; }
  double credit() const { return credit_; }
  // The totals equal the line's amounts to the cent.
  bool matchesLine() const { return matches_; }
  // Writes the movements and their total as a spreadsheet; the error's text, or empty.
  QString exportTo(const QString& path);
  // Shows movement `row` of the list whole.
  void showMovement(int row);

 private:
  void exportAsked();

  const runtime::DrillDown& drill_;
  runtime::LineList moves_;
  QTableView* view_ = nullptr;
  QLabel* status_ = nullptr;
  std::size_t count_ = 0;
  double debit_ = 0, credit_ = 0;
  bool matches_ = false;
};

}  // namespace kapor::desktop
