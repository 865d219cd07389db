#pragma once
// A record view: a table read through a filter text and an order field list. What SQL can
// express of the filter goes to the WHERE clause, the rest is evaluated per row.
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/database.hpp"
#include "expr/expr.hpp"

namespace kapor::expr {

// Checks an order list as a view over `table` takes it: every item a field of the table.
// Throws ExprError pointing at the first bad item.
void checkOrder(std::string_view order, const data::TableDef& table);

class RecordView {
 public:
  // `record` is the buffer rows are read into; `scope` holds the bound variables (the
  // record is added under its table's name). `order` is "MCN:Ano,MCN:Mes,..." (prefix
  // optional, case-insensitive). Throws ExprError for a bad filter or order.
  RecordView(data::Database& db, data::Record& record, std::string_view filter,
             std::string_view order, const Scope& scope);
  ~RecordView();
  // Reads only these fields of the view's table (names case-insensitive, prefix optional) and
  // those the filter checks on each row; a report that prints a handful of fields then neither
  // reads nor sorts the rest. Clears the record now: the other fields stay blank. Call before
  // the first next(). Throws ExprError for an unknown field.
  void need(std::initializer_list<std::string_view> fields);
  void need(const std::vector<std::string>& fields);
  // Reads one row per distinct stored value of the order's leading fields, up to and including
  // the last of `fields`, instead of one per row, in the view's order: each holds those fields
  // (the record's others stay blank) and, in groupSums(), the `sums`, additive aggregates over
  // the group's rows. Only where SQL decides the whole filter and every field is in the order;
  // otherwise false, and the view reads its rows one by one. Call before the first next().
  bool groupBy(const std::vector<std::string>& fields, const std::vector<std::string>& sums);
  const std::vector<double>& groupSums() const;
  // Number of rows the view will give: a COUNT with the same WHERE when SQL decides the whole
  // filter, otherwise by reading the columns the remaining terms need (the record is kept).
  // A grouped view reads its first groups ahead and counts them, and only when there are many
  // asks the database how many there are.
  std::size_t count();
  // Reads the next row into the record; false at the end.
  bool next();
  // The statement the rows are read with, '?' placeholders and all: what was pushed into SQL
  // (for tests and --trace-sql). Terms SQL cannot decide exactly are checked on each row.
  const std::string& sql() const;

  // What the database adds up over the view's rows, in one aggregate statement with the view's
  // WHERE: for each distinct stored value of the `keys` fields (none: one group of every row),
  // the `sums`, additive aggregates over the view's table ("SUM(VALOR)", "COUNT(*)"). `narrow`,
  // SQL of the caller's own, leaves out more rows. Terms SQL cannot decide group the rows by the
  // fields they read as well; the groups they reject are left out and the others added up per
  // key, so the sums are the view's rows' whatever the filter. Keys come as stored (trailing
  // blanks and all), in byte order. Throws ExprError for an unknown key field.
  struct Totals {
    std::vector<std::string> keys;
    std::vector<double> sums;
  };
  std::vector<Totals> totals(const std::vector<std::string>& keys,
                             const std::vector<std::string>& sums, const std::string& narrow = {});

  struct TotalsPlan;
  // totals() with its statement sent ahead (data::Database::queryAhead): it may run while the
  // view's rows are read, and take() gives what totals() would have given. The view outlives it.
  class PendingTotals {
   public:
    PendingTotals();
    PendingTotals(PendingTotals&&) noexcept;
    PendingTotals& operator=(PendingTotals&&) noexcept;
    ~PendingTotals();
    // Once; throws as totals() would.
    std::vector<Totals> take();

   private:
    friend class RecordView;
    RecordView* view_ = nullptr;
    std::unique_ptr<TotalsPlan> plan_;
    std::unique_ptr<data::Ahead> ahead_;
  };
  // Throws ExprError for an unknown key field at once.
  PendingTotals totalsAhead(const std::vector<std::string>& keys,
                            const std::vector<std::string>& sums, const std::string& narrow = {});

 private:
  TotalsPlan plan(const std::vector<std::string>& keys, const std::vector<std::string>& sums,
                  const std::string& narrow) const;
  std::vector<Totals> collect(const TotalsPlan& p,
                              const std::function<std::unique_ptr<data::Cursor>()>& rows);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kapor::expr
