#pragma once
// The report's lines beside its pages: what each band printed, its role in the layout (group
// header or footer at a level, detail, extra band, page header or footer), its cells by
// column, and for a group footer the key of its group. The spreadsheet and CSV writers and
// the preview's drill-down read them. They wait in an unnamed spool file, so a report of
// millions of lines holds none of them in memory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "output/error.hpp"

namespace kapor::runtime {

enum class LineRole : std::uint8_t {
  PageHeader,
  PageFooter,
  GroupHeader,
  GroupFooter,
  Detail,
  Extra
};

struct LineCell {
  int column = 0;
  std::string text;  // as printed; empty for what a hidden band only adds up
  bool numeric = false;
  double number = 0;
  bool blankZero = false;  // its picture leaves a zero blank
  // A total of the rows above it: rows `from` to the one before its own, where rows that are
  // totals themselves do not count (a spreadsheet's SUBTOTAL), nor the runs of rows in `skip`
  // (first and last row of each, ascending: the summaries printed by hand among them).
  // -1: a value as it stands.
  std::int64_t from = -1;
  std::vector<std::int64_t> skip;
};

struct Line {
  LineRole role = LineRole::Detail;
  // Group bands: the group's index, outermost 0. Details: the number of groups. Extra bands:
  // the innermost open group's index. Page bands: 0.
  int level = 0;
  bool hidden = false;    // a hidden detail: it printed nothing and only fed the sums
  std::int64_t row = -1;  // among the report's rows; -1 for page bands, except the last footer
  bool total = false;     // the last page footer: the general total
  int page = -1;          // 0-based page it printed on; -1 when hidden
  int y = 0, height = 0;  // its top on the page and its height (thousandths of an inch)
  std::vector<std::string> key;  // group footers: the break values of groups 0 to `level`
  // Group footers: what the report said its group's last detail stood in besides its groups
  // (the fields it sorts on outside them), so that the key names the group's movements.
  std::vector<std::string> context;
  std::vector<LineCell> cells;  // in column order, at most one per column
};

struct LineColumn {
  int x = 0, width = 0;  // where its controls print, thousandths of an inch
  bool right = false;    // its controls are right-aligned (amounts)
  std::string title;     // the heading over it in the page header, else a name of its own
  bool numeric = false;  // it holds amounts
};

class LineList {
 public:
  LineList();
  LineList(const LineList&);
  LineList& operator=(const LineList&);
  LineList(LineList&&) noexcept;
  LineList& operator=(LineList&&) noexcept;
  ~LineList();

  // Set once, before the first line: the columns and what stands at the top of a sheet
  // (company, report, title, period).
  std::vector<LineColumn> columns;
  std::vector<std::string> titles;
  int groups = 0;  // the layout's groups
  bool landscape = false;

  // Whether the engine recorded the lines of its report.
  bool recorded() const { return recorded_; }
  void setRecorded() { recorded_ = true; }

  // Appends a line (in print order). Throws OutputError when the spool cannot be written.
  void append(const Line& line);
  std::size_t size() const { return count_; }
  // The report's rows: the lines with a row number.
  std::int64_t rows() const { return rows_; }

  // Reads the lines in order, from the first.
  class Reader {
   public:
    explicit Reader(const LineList& list) : Reader(list, 0, list.end()) {}
    // The next line; false at the end. Throws OutputError for a damaged spool.
    bool next(Line& line);

   private:
    friend class LineList;
    Reader(const LineList& list, std::uint64_t from, std::uint64_t to);
    const LineList& list_;
    std::uint64_t at_, to_;
    std::string chunk_;
    std::size_t chunkAt_ = 0;
  };
  // The lines printed on a page (none for a hidden line), in print order.
  std::vector<Line> onPage(int page) const;

  struct Spool;

 private:
  std::uint64_t end() const;

  std::shared_ptr<Spool> spool_;
  std::size_t count_ = 0;
  std::int64_t rows_ = 0;
  bool recorded_ = false;
  // Where the first line printed on each page starts in the spool.
  std::vector<std::uint64_t> pageStart_;
};

// The movements behind a group footer's line, read again from the database by its key.
class DrillDown {
 public:
  virtual ~DrillDown() = default;
  // Whether the movements behind this line can be read: a group footer whose group and the
  // groups outside it break on fields of the movements.
  virtual bool offers(const Line& line) const = 0;
  // The movements as lines: the columns "Fecha", "Comprobante", "Cuenta", "Centro de Costo",
  // "Tercero", "Descripcion", "Debitos", "Creditos"; one detail per movement, its key (the
  // movement's number) as the line's key; then the total. `progress` is told the movements
  // read so far; false from it stops the reading (an empty list comes back). Throws an Error
  // the user can read when the database fails.
  virtual LineList movements(const Line& line,
                             const std::function<bool(std::size_t)>& progress = {}) const = 0;
  // Every field of one movement by name, read again by its key; empty when it is gone.
  virtual std::vector<std::pair<std::string, std::string>> movement(
      const std::string& key) const = 0;
};

}  // namespace kapor::runtime
