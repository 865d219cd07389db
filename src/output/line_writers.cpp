/*
 * Turns a recorded list of report lines into an .xlsx workbook, through libxlsxwriter, or into a
 * CSV file. Both entry points refuse a list without recorded lines, then read it in order and
 * leave out lines whose row is negative. Output goes to a temporary target that is put in place
 * only after it has been closed without error; when an exception comes first, the destructors
 * discard it. In the workbook a line's row number alone decides its sheet and cell, and the
 * subtotal formulas rely on the same mapping. The workbook takes two passes over the lines, first
 * for column widths and then for cells.
 */
#include "output/line_writers.hpp"

#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/files.hpp"
#include "base/picture.hpp"
#include "base/text.hpp"
#include "output/export_writers.hpp"

namespace kapor::runtime {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw OutputError("cannot write " + path + ": " + why);
}

// Rows above the report's rows on every sheet: company, report, period, headings.
constexpr lxw_row_t kTopRows = 4;
// Outline levels a spreadsheet has.
constexpr int kMaxLevel = 7;

// Where a line's row stands: its sheet and its row there.
struct Place {
  std::int64_t sheet;
  lxw_row_t row;
};

// A sheet holds 1048576 - 4 = 1048572 report rows. Row 0 gives sheet 0, row 4; row 1048572 gives
// sheet 1, row 4. Both results count from zero, and the row must not be negative.
Place placeOf(std::int64_t row) {
  const std::int64_t perSheet = kSheetRows - static_cast<std::int64_t>(kTopRows);
  return {row / perSheet, static_cast<lxw_row_t>(kTopRows + row % perSheet)};
}

// Formulas that reach into another sheet use this name as well, so it must stay the one the sheet
// was created with, and free of characters that would need quoting.
std::string sheetName(std::int64_t sheet) { return "Hoja" + std::to_string(sheet + 1); }

std::string cellName(lxw_row_t row, int column) {
  return columnName(column) + std::to_string(row + 1);
}

}  // namespace

// Sums rows from..to except the inclusive pairs in skip, which must come in ascending order. Rows
// 0 to 9 of column 1 with skip {3, 4} give SUBTOTAL(9,B5:B7,B10:B14). SUBTOTAL passes over cells
// that hold a SUBTOTAL themselves, so inner group totals within the range are not counted twice.
std::string subtotalFormula(std::int64_t from, std::int64_t to,
                            const std::vector<std::int64_t>& skip, int column,
                            std::int64_t sheetOfLine) {
  std::string refs;
  auto add = [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t r = first; r <= last;) {
      const Place a = placeOf(r);
      // A range cannot run over from one sheet to the next, so it is cut at the sheet's last
      // report row, 1048571 for sheet 0, and the loop goes on at the top of the following sheet.
      const std::int64_t lastOnSheet = (a.sheet + 1) * (kSheetRows - kTopRows) - 1;
      const std::int64_t end = std::min(last, lastOnSheet);
      const Place b = placeOf(end);
      if (!refs.empty()) refs += ",";
      if (a.sheet != sheetOfLine) refs += sheetName(a.sheet) + "!";
      // Always a range: LibreOffice counts a total named as a single cell.
      refs += cellName(a.row, column) + ":" + cellName(b.row, column);
      r = end + 1;
    }
  };
  std::int64_t next = from;
  for (std::size_t i = 0; i + 1 < skip.size(); i += 2) {
    // Cutting the pair to next..to keeps overlapping pairs from reopening rows already passed; a
    // pair left with nothing is dropped.
    const std::int64_t a = std::max(skip[i], next), b = std::min(skip[i + 1], to);
    if (a > b) continue;
    if (a > next) add(next, a - 1);
    next = b + 1;
  }
  if (next <= to) add(next, to);
  // An empty result means that no row remained to add; the caller then writes the plain number.
  return refs.empty() ? std::string() : "SUBTOTAL(9," + refs + ")";
}

namespace {

// The outline level of a row: groups by their index, details below their innermost group,
// extra bands with the group they close; a hidden detail always one level in, so it folds.
int outlineLevel(const Line& l, int groups) {
  int level = 0;
  switch (l.role) {
    case LineRole::GroupHeader:
    case LineRole::GroupFooter:
    case LineRole::Extra:
      level = l.level;
      break;
    case LineRole::Detail:
      level = std::max(groups, l.hidden ? 1 : 0);
      break;
    default:
      break;
  }
  // Groups nested deeper than seven share the last level, since the file format has no further
  // one.
  return std::clamp(level, 0, kMaxLevel);
}

// A column as wide as the longest text it holds or its heading, 4 to 50 characters.
std::vector<double> columnWidths(const LineList& lines) {
  std::vector<std::size_t> chars(lines.columns.size(), 0);
  for (std::size_t i = 0; i < chars.size(); ++i) chars[i] = charCount(lines.columns[i].title);
  LineList::Reader reader(lines);
  for (Line l; reader.next(l);) {
    if (l.row < 0) continue;
    for (const LineCell& c : l.cells) {
      if (c.column < 0 || static_cast<std::size_t>(c.column) >= chars.size()) continue;
      // Amounts are measured as formatted text, because the digits of the raw double say little
      // about the width shown.
      const std::size_t n =
          c.numeric ? trim(formatNumber(c.number, "n17.2")).size() : charCount(trim(c.text));
      chars[static_cast<std::size_t>(c.column)] =
          std::max(chars[static_cast<std::size_t>(c.column)], n);
    }
  }
  std::vector<double> widths;
  // Two characters of margin are added before the limits apply: 1 becomes 3 and then 4, 10 becomes
  // 12, and 60 becomes 62 and then 50.
  for (std::size_t n : chars) widths.push_back(std::clamp(static_cast<double>(n) + 2, 4.0, 50.0));
  return widths;
}

// Owns the workbook and its temporary file for one export. write() is meant to be called once: it
// closes the workbook, which frees it, and commits the file.
class Book {
 public:
  Book(const LineList& lines, const std::string& path)
      : lines_(lines), path_(path), target_(privateWriteTarget(path, "book.xlsx")) {
    if (target_.tmp.empty()) fail(path, std::strerror(errno));
    lxw_workbook_options options{};
    // In this mode libxlsxwriter keeps only the current row, so cells must be written in ascending
    // row order.
    options.constant_memory = LXW_TRUE;  // rows go to disk as written
    wb_ = workbook_new_opt(target_.tmp.c_str(), &options);
    if (!wb_) {
      // A constructor that throws does not get its destructor run, so the target has to be
      // discarded here.
      discardTarget(target_);
      fail(path, "the workbook could not be started");
    }
    title_ = lines.titles.size() > 1 ? lines.titles[1] : std::string();
    lxw_doc_properties props{};
    props.title = title_.data();
    workbook_set_properties(wb_, &props);
    auto format = [&](bool bold, const char* num) {
      lxw_format* f = workbook_add_format(wb_);
      if (bold) format_set_bold(f);
      if (num) format_set_num_format(f, num);
      return f;
    };
    bold_ = format(true, nullptr);
    heading_ = format(true, nullptr);
    format_set_bottom(heading_, LXW_BORDER_THIN);
    headingRight_ = format(true, nullptr);
    format_set_bottom(headingRight_, LXW_BORDER_THIN);
    format_set_align(headingRight_, LXW_ALIGN_RIGHT);
    // The first index is bold or not, the second whether a zero is left blank.
    for (int b = 0; b < 2; ++b) {
      number_[b][0] = format(b, "#,##0.00");
      number_[b][1] = format(b, "#,##0.00;-#,##0.00;");  // a zero stays blank, as printed
    }
  }
  ~Book() {
    // Closing is also what frees the workbook, so it is done after a failure too, and before the
    // target it writes to is discarded.
    if (!closed_) workbook_close(wb_);
    if (!committed_) discardTarget(target_);
  }
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  void write() {
    widths_ = columnWidths(lines_);
    newSheet();
    LineList::Reader reader(lines_);
    Line line;
    bool belowHidden = false;
    int hiddenLevel = 0;
    while (reader.next(line)) {
      if (line.row < 0) continue;
      const Place at = placeOf(line.row);
      while (at.sheet > sheet_) newSheet();
      const int level = outlineLevel(line, lines_.groups);
      lxw_row_col_options o{};
      o.level = static_cast<uint8_t>(level);
      o.hidden = line.hidden;
      // The row that closes a folded run of hidden details shows the fold.
      o.collapsed = !line.hidden && belowHidden && hiddenLevel > level;
      check(worksheet_set_row_opt(ws_, at.row, LXW_DEF_ROW_HEIGHT, nullptr, &o));
      // Remembered for the next line: after hidden details at level 2, a visible footer at level 1
      // gets the collapsed mark.
      belowHidden = line.hidden;
      if (line.hidden) hiddenLevel = level;
      const bool strong =
          line.role == LineRole::GroupFooter || line.role == LineRole::GroupHeader || line.total;
      for (const LineCell& c : line.cells) {
        if (c.column < 0) continue;
        const auto col = static_cast<lxw_col_t>(c.column);
        if (!c.numeric) {
          check(worksheet_write_string(ws_, at.row, col, c.text.c_str(), strong ? bold_ : nullptr));
          continue;
        }
        lxw_format* f = number_[strong ? 1 : 0][c.blankZero ? 1 : 0];
        // The sum ends at the row above, so the formula does not include its own cell.
        const std::string formula =
            c.from >= 0 ? subtotalFormula(c.from, line.row - 1, c.skip, c.column, at.sheet) : "";
        if (!formula.empty()) {
          // The amount is stored as the formula's result, so programs that do not recalculate
          // still show it.
          check(worksheet_write_formula_num(ws_, at.row, col, formula.c_str(), f, c.number));
        } else {
          check(worksheet_write_number(ws_, at.row, col, c.number, f));
        }
      }
      if (err_ != LXW_NO_ERROR) fail(path_, lxw_strerror(err_));
    }
    // Cleared so that an errno left by an earlier call is not given as the reason.
    errno = 0;
    lxw_error closeErr = workbook_close(wb_);
    // Set before the result is tested: the workbook is freed even when closing fails, and the
    // destructor must not close it again.
    closed_ = true;
    if (closeErr != LXW_NO_ERROR) {
      std::string why = lxw_strerror(closeErr);
      if (errno) why += std::string(" (") + std::strerror(errno) + ")";
      fail(path_, why);
    }
    if (int r = commitTarget(target_); r != 0) fail(path_, std::strerror(r));
    committed_ = true;
  }

 private:
  void check(lxw_error e) {
    // Keeps the first error, since later ones are often its consequences; callers test err_ after
    // a whole line or sheet heading.
    if (e != LXW_NO_ERROR && err_ == LXW_NO_ERROR) err_ = e;
  }

  void newSheet() {
    ++sheet_;
    const std::string name = sheetName(sheet_);
    ws_ = workbook_add_worksheet(wb_, name.c_str());
    if (!ws_) fail(path_, "a sheet could not be added");
    worksheet_set_paper(ws_, 1);  // letter
    if (lines_.landscape)
      worksheet_set_landscape(ws_);
    else
      worksheet_set_portrait(ws_);
    // One page wide and, with 0, as many pages tall as the rows need.
    worksheet_fit_to_pages(ws_, 1, 0);
    check(worksheet_repeat_rows(ws_, kTopRows - 1, kTopRows - 1));
    worksheet_freeze_panes(ws_, kTopRows, 0);
    // Totals below their rows, the fold's buttons beside them.
    worksheet_outline_settings(ws_, LXW_TRUE, LXW_TRUE, LXW_TRUE, LXW_FALSE);
    const auto& cols = lines_.columns;
    for (std::size_t i = 0; i < cols.size(); ++i)
      check(worksheet_set_column(ws_, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i),
                                 widths_[i], nullptr));
    for (lxw_row_t r = 0; r + 1 < kTopRows && r < lines_.titles.size(); ++r)
      check(worksheet_write_string(ws_, r, 0, lines_.titles[r].c_str(), r == 0 ? bold_ : nullptr));
    for (std::size_t i = 0; i < cols.size(); ++i)
      check(worksheet_write_string(ws_, kTopRows - 1, static_cast<lxw_col_t>(i),
                                   cols[i].title.c_str(),
                                   cols[i].right ? headingRight_ : heading_));
    if (err_ != LXW_NO_ERROR) fail(path_, lxw_strerror(err_));
  }

  // Only a reference, so the list must outlive the book.
  const LineList& lines_;
  std::vector<double> widths_;
  std::string path_;
  WriteTarget target_;
  lxw_workbook* wb_ = nullptr;
  lxw_worksheet* ws_ = nullptr;
  std::int64_t sheet_ = -1;
  std::string title_;
  lxw_format* bold_ = nullptr;
  lxw_format* heading_ = nullptr;
  lxw_format* headingRight_ = nullptr;
  lxw_format* number_[2][2] = {};
  lxw_error err_ = LXW_NO_ERROR;
  bool closed_ = false;
  bool committed_ = false;
};

// A file written beside its name through a buffer and renamed into place once complete.
class TextOut {
 public:
  // target_ is built from path_, so path_ must stay declared before it.
  explicit TextOut(std::string path) : path_(std::move(path)), target_(writeTarget(path_)) {
    const int fd = openTarget(target_);
    f_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f_) {
      // Saved first, because closing and discarding may change errno.
      const int e = errno;
      if (fd >= 0) {
        ::close(fd);
        discardTarget(target_);
      }
      fail(path_, std::strerror(e));
    }
  }
  ~TextOut() {
    if (f_) std::fclose(f_);
    if (!done_) discardTarget(target_);
  }
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;
  void write(const std::string& s) {
    if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f_) != s.size())
      fail(path_, std::strerror(errno ? errno : EIO));
  }
  void commit() {
    bool ok = std::fflush(f_) == 0;
    int e = errno;
    ok = std::fclose(f_) == 0 && ok;
    if (!e) e = errno;
    // fclose releases the stream even when it fails, so the pointer is cleared before anything can
    // throw and the destructor does not close it twice.
    f_ = nullptr;
    if (!ok) fail(path_, std::strerror(e ? e : EIO));
    if (int r = commitTarget(target_); r != 0) fail(path_, std::strerror(r));
    done_ = true;
  }

 private:
  std::string path_;
  WriteTarget target_;
  std::FILE* f_ = nullptr;
  bool done_ = false;
};

// A text field: quoted when it holds a comma, a quote or a line break; one that a
// spreadsheet would run as a formula led by an apostrophe, as in the ASCII export.
std::string csvText(std::string s) {
  // The apostrophe goes in before the quoting test, so =A1,B1 becomes "'=A1,B1" with the quotes
  // around the whole field.
  if (!s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@')) s.insert(0, "'");
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// 1234.5 -> "1234.50"; never "-0.00".
std::string csvAmount(double v) {
  const double r = roundHalfAway(v, 2);
  char buf[64];
  // Rounding -0.001 gives a negative zero, which equals 0 and is replaced by 0.0.
  std::snprintf(buf, sizeof buf, "%.2f", r == 0 ? 0.0 : r);
  return buf;
}

}  // namespace

std::string columnName(int column) {
  std::string s;
  // Letters have no zero digit, hence the c - 1 at each step. Column 27 starts as c = 28, gives B,
  // leaves c = 1 and gives A: "AB".
  for (int c = column + 1; c > 0; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
  return s;
}

std::string lineKind(const Line& line) {
  // Tested before the role, so a total line is named as the general total whatever its role.
  if (line.total) return "Total General";
  switch (line.role) {
    case LineRole::GroupHeader:
      return "Encabezado";
    case LineRole::GroupFooter:
      return "Total";
    case LineRole::Detail:
      return "Detalle";
    case LineRole::Extra:
      return "Resumen";
    case LineRole::PageHeader:
      return "Encabezado de Pagina";
    case LineRole::PageFooter:
      return "Pie de Pagina";
  }
  return {};
}

void writeLinesXlsx(const LineList& lines, const std::string& path) {
  if (!lines.recorded()) throw OutputError("cannot write " + path + ": the report kept no lines");
  Book(lines, path).write();
}

void writeLinesCsv(const LineList& lines, const std::string& path, bool byteOrderMark) {
  if (!lines.recorded()) throw OutputError("cannot write " + path + ": the report kept no lines");
  TextOut f(path);
  if (byteOrderMark) f.write("\xEF\xBB\xBF");
  std::string rec = "Linea,Nivel";
  for (const LineColumn& c : lines.columns) rec += "," + csvText(c.title);
  f.write(rec + "\r\n");
  LineList::Reader reader(lines);
  Line line;
  std::vector<std::string> fields(lines.columns.size());
  while (reader.next(line)) {
    if (line.row < 0) continue;
    // The vector is reused between lines; clearing it leaves columns without a cell empty, and
    // records keep the same number of fields.
    std::fill(fields.begin(), fields.end(), std::string());
    for (const LineCell& c : line.cells) {
      if (c.column < 0 || static_cast<std::size_t>(c.column) >= fields.size()) continue;
      fields[static_cast<std::size_t>(c.column)] =
          c.numeric ? csvAmount(c.number) : csvText(c.text);
    }
    // Levels count from 1 for the outermost group; the general total stands at 0.
    const int level = line.total                      ? 0
                      : line.role == LineRole::Detail ? lines.groups + 1
                                                      : line.level + 1;
    rec = csvText(lineKind(line)) + "," + std::to_string(level);
    for (const auto& v : fields) rec += "," + v;
    f.write(rec + "\r\n");
  }
  // Reached only when the records were all written; an earlier exception leaves the target to be
  // discarded.
  f.commit();
}

}  // namespace kapor::runtime
