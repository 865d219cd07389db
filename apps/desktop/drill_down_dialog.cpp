/*
 * Lists the movements behind one line of a report and tells whether they still add up to it. The
 * constructor has the drill-down collect them into moves_, reads that spool once for its total,
 * compares the total with the line's printed amounts, and then builds the widgets. The table's
 * model goes through the same spool with a reader of its own, a batch at a time, while the export
 * is handed the spool itself. Opening a row goes back to the drill-down with the key kept for that
 * row, so drill_ must stay valid while the dialog is in use.
 */
#include "drill_down_dialog.hpp"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "base/picture.hpp"
#include "output/line_writers.hpp"

namespace kapor::desktop {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Sums that print alike can differ in their last binary digits, so amounts are compared as whole
// cents: 0.1 + 0.2 and 0.3 both give 30.
long long cents(double v) { return std::llround(v * 100); }

// The movements of a drill-down, read from their spool as the view scrolls to them.
class MovementsModel : public QAbstractTableModel {
 public:
  // The spool's last row is the total, which the table does not list, so left_ starts one below
  // rows(): 1201 rows leave 1200 to fetch. An empty spool gives -1, which canFetchMore takes as
  // nothing left.
  explicit MovementsModel(const runtime::LineList& lines, QObject* parent)
      : QAbstractTableModel(parent), lines_(lines), reader_(lines), left_(lines.rows() - 1) {}

  int rowCount(const QModelIndex& parent) const override {
    // Counts the rows fetched so far, not those still in the spool. A valid parent has no rows
    // because the table is flat.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(lines_.columns.size());
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid()) return {};
    const Row& r = rows_[static_cast<std::size_t>(i.row())];
    const bool amount = lines_.columns[static_cast<std::size_t>(i.column())].numeric;
    if (role == Qt::DisplayRole) return r.cells.value(i.column());
    if (role == Qt::TextAlignmentRole && amount)
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Horizontal && role == Qt::DisplayRole)
      return q(lines_.columns[static_cast<std::size_t>(section)].title);
    return QAbstractTableModel::headerData(section, o, role);
  }
  bool canFetchMore(const QModelIndex& parent) const override {
    return !parent.isValid() && left_ > 0;
  }
  void fetchMore(const QModelIndex& parent) override {
    if (parent.isValid()) return;
    std::vector<Row> more;
    runtime::Line l;
    // Takes at most 500 movements per call, so 1200 arrive as 500, 500 and 200. The reader keeps
    // its place between calls, which is why rows can only be appended in spool order.
    while (more.size() < 500 && left_ > 0 && reader_.next(l)) {
      if (l.total) break;
      --left_;
      Row r;
      // Cells are placed by their column number, so the row is first filled with blanks: a column
      // without a cell stays empty, and the assignment below has an element to write to.
      for (std::size_t c = 0; c < lines_.columns.size(); ++c) r.cells << QString();
      for (const auto& c : l.cells)
        r.cells[c.column] = c.numeric ? q(formatNumber(c.number, "n17.2")).trimmed() : q(c.text);
      // Only the first part of the key is kept; showMovement uses it to look the movement up
      // again.
      r.key = l.key.empty() ? std::string() : l.key.front();
      more.push_back(std::move(r));
    }
    if (more.empty()) {
      // The reader ended before the count did. Without this canFetchMore would go on answering
      // true and the view would keep asking.
      left_ = 0;
      return;
    }
    const int first = static_cast<int>(rows_.size());
    // Qt wants the new range announced before the rows exist, with both ends included: 500 rows
    // held and 500 read give 500 to 999.
    beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
    for (auto& r : more) rows_.push_back(std::move(r));
    endInsertRows();
  }
  const std::string& key(int row) const { return rows_.at(static_cast<std::size_t>(row)).key; }

 private:
  struct Row {
    QStringList cells;
    std::string key;
  };
  const runtime::LineList& lines_;
  runtime::LineList::Reader reader_;
  std::int64_t left_;
  std::vector<Row> rows_;
};

}  // namespace

// Headings are matched by their beginning, so "Debitos" is found by "Debito". Unless both headings
// are found, the last two amounts serve, in order: 10, 20, 30 gives 20 as debit and 30 as credit.
// With fewer than two amounts there is no answer.
std::optional<std::pair<double, double>> lineAmounts(const runtime::LineList& lines,
                                                     const runtime::Line& line) {
  std::optional<double> debit, credit;
  std::vector<double> all;
  for (const auto& c : line.cells) {
    if (!c.numeric) continue;
    all.push_back(c.number);
    const std::string& title =
        c.column >= 0 && static_cast<std::size_t>(c.column) < lines.columns.size()
            ? lines.columns[static_cast<std::size_t>(c.column)].title
            : std::string();
    if (title.rfind("Debito", 0) == 0) debit = c.number;
    if (title.rfind("Credito", 0) == 0) credit = c.number;
  }
  if (debit && credit) return std::make_pair(*debit, *credit);
  if (all.size() < 2) return std::nullopt;
  return std::make_pair(all[all.size() - 2], all.back());
}

// Amounts and blank texts are left out; the rest are trimmed and joined by two spaces.
QString lineText(const runtime::Line& line) {
  QStringList parts;
  for (const auto& c : line.cells)
    if (!c.numeric && !QString::fromStdString(c.text).trimmed().isEmpty())
      parts << q(c.text).trimmed();
  return parts.join("  ");
}

DrillDownDialog::DrillDownDialog(const runtime::DrillDown& drill, const runtime::LineList& lines,
                                 const runtime::Line& footer, QWidget* parent)
    : QDialog(parent), drill_(drill) {
  setObjectName("drillDownDialog");
  setWindowTitle("Movimientos de " + lineText(footer));
  resize(980, 560);
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A destructor puts the cursor back, so it is restored even when reading the movements throws.
    struct Restore {
      ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    moves_ = drill.movements(footer);
  }
  // The total is the last line; the spool is read through once for it.
  runtime::LineList::Reader r(moves_);
  for (runtime::Line l; r.next(l);) {
    if (!l.total) continue;
    // The number of movements comes from the total line's own row number; nothing is counted here.
    count_ = static_cast<std::size_t>(l.row);
    for (const auto& c : l.cells) {
      if (c.column == 6) debit_ = c.number;
      if (c.column == 7) credit_ = c.number;
    }
  }
  // A line without two printed amounts counts as not matching.
  const auto printed = lineAmounts(lines, footer);
  matches_ =
      printed && cents(printed->first) == cents(debit_) && cents(printed->second) == cents(credit_);

  auto* v = new QVBoxLayout(this);
  auto* title = new QLabel("<b>" + lineText(footer).toHtmlEscaped() + "</b>", this);
  title->setObjectName("drillLine");
  v->addWidget(title);
  view_ = new QTableView(this);
  view_->setObjectName("movements");
  auto* model = new MovementsModel(moves_, view_);
  view_->setModel(model);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->verticalHeader()->hide();
  view_->horizontalHeader()->setStretchLastSection(false);
  v->addWidget(view_);
  // The first batch is loaded before the columns are sized, so that there are contents to measure.
  if (model->canFetchMore({})) model->fetchMore({});
  view_->resizeColumnsToContents();
  // The positions 5, 6 and 7 used in this constructor rely on the column order of the spooled
  // movements; a change there must be followed here.
  view_->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Stretch);  // the description
  connect(view_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& i) { showMovement(i.row()); });
  connect(view_, &QTableView::activated, this,
          [this](const QModelIndex& i) { showMovement(i.row()); });

  auto* totals = new QLabel(this);
  totals->setObjectName("drillTotals");
  totals->setText(QString("%1 movimientos    Debitos %2    Creditos %3")
                      .arg(count_)
                      .arg(q(formatNumber(debit_, "n17.2")).trimmed())
                      .arg(q(formatNumber(credit_, "n17.2")).trimmed()));
  status_ = new QLabel(this);
  status_->setObjectName("drillStatus");
  status_->setText(matches_ ? "Los totales son los de la linea del informe."
                            : "Los totales no son los de la linea: los movimientos cambiaron "
                              "despues de hacer el informe.");
  if (!matches_) status_->setStyleSheet("color: #a00000");
  v->addWidget(totals);
  v->addWidget(status_);

  auto* buttons = new QHBoxLayout;
  auto* exportButton = new QPushButton("Exportar a Excel...", this);
  exportButton->setObjectName("exportMovements");
  auto* close = new QPushButton("Cerrar", this);
  close->setObjectName("closeMovements");
  buttons->addStretch();
  buttons->addWidget(exportButton);
  buttons->addWidget(close);
  v->addLayout(buttons);
  connect(exportButton, &QPushButton::clicked, this, &DrillDownDialog::exportAsked);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Works from moves_ rather than the table's rows, so it does not depend on how far the view has
// scrolled. Exceptions end here and become the returned text.
QString DrillDownDialog::exportTo(const QString& path) {
  try {
    runtime::writeLinesXlsx(moves_, path.toStdString());
  } catch (const std::exception& e) {
    return QString::fromStdString(e.what());
  }
  return {};
}

void DrillDownDialog::exportAsked() {
  QString path = QFileDialog::getSaveFileName(this, "Exportar a Excel", "movimientos.xlsx",
                                              "Libro de Excel (*.xlsx)");
  if (path.isEmpty()) return;
  // "marzo" becomes "marzo.xlsx", while "marzo.XLSX" is left as typed.
  if (!path.endsWith(".xlsx", Qt::CaseInsensitive)) path += ".xlsx";
  const QString error = exportTo(path);
  if (!error.isEmpty())
    QMessageBox::critical(this, "Exportar a Excel", "No se pudo guardar: " + error);
  else
    status_->setText("Guardado en " + path);
}

void DrillDownDialog::showMovement(int row) {
  // The cast holds because the constructor sets a MovementsModel directly on the view; putting a
  // sorting proxy between them would break both the cast and the row numbers.
  auto* model = static_cast<MovementsModel*>(view_->model());
  if (row < 0 || row >= model->rowCount({})) return;
  // The fields are asked for anew at each opening, so the movement may be gone by now; an empty
  // result adds a notice above the empty table.
  const auto fields = drill_.movement(model->key(row));
  QDialog dlg(this);
  dlg.setObjectName("movementDialog");
  dlg.setWindowTitle("Movimiento " + q(model->key(row)));
  dlg.resize(520, 620);
  auto* v = new QVBoxLayout(&dlg);
  auto* table = new QTableWidget(static_cast<int>(fields.size()), 2, &dlg);
  table->setObjectName("movementFields");
  table->setHorizontalHeaderLabels({"Campo", "Valor"});
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
    table->setItem(i, 0, new QTableWidgetItem(q(fields[static_cast<std::size_t>(i)].first)));
    table->setItem(i, 1, new QTableWidgetItem(q(fields[static_cast<std::size_t>(i)].second)));
  }
  table->horizontalHeader()->setStretchLastSection(true);
  if (fields.empty())
    v->addWidget(new QLabel("El movimiento ya no esta en la base de datos.", &dlg));
  v->addWidget(table);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Close, &dlg);
  connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  v->addWidget(box);
  dlg.exec();
}

}  // namespace kapor::desktop
