#pragma once
// The database behind the module: our own queries (parameters bound, '?' placeholders) and
// the read-only pass-through channel for statement texts the reports build.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "data/record.hpp"
#include "data/schema.hpp"

namespace kapor::data {

// Carries the database's own error text.
class DataError : public Error {
 public:
  using Error::Error;
};

using Param = std::variant<std::nullptr_t, std::string, double, std::int64_t>;

constexpr std::chrono::milliseconds kDefaultPassThroughTimeout = std::chrono::minutes(10);

class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual bool next() = 0;  // throws DataError
  virtual int columnCount() const = 0;
  virtual std::string columnName(int i) const = 0;
  virtual bool isNull(int i) const = 0;
  virtual std::string_view text(int i) const = 0;  // numbers as text too
  virtual double real(int i) const = 0;            // texts parsed, null = 0
};

// A read sent ahead: it runs while the caller goes on with other reads, and its rows are held
// until taken.
class Ahead {
 public:
  virtual ~Ahead() = default;
  // Waits for the statement and gives its rows, or throws the error it failed with, as the
  // channel it was sent to would have. Once.
  virtual std::unique_ptr<Cursor> take() = 0;
};

class Database {
 public:
  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;
  virtual std::string describe() const = 0;  // for messages (never a password)
  // Our own statements: '?' placeholders, values bound as parameters. Rows stream.
  virtual std::unique_ptr<Cursor> query(std::string_view sql, const std::vector<Param>& params = {}) = 0;
  // A read that may return a great many rows (a report's movements): streamed in batches
  // where the backend can, planned for its first rows. query() where every read streams.
  virtual std::unique_ptr<Cursor> stream(std::string_view sql,
                                         const std::vector<Param>& params = {}) {
    return query(sql, params);
  }
  virtual void exec(std::string_view sql, const std::vector<Param>& params = {}) = 0;
  // One SELECT text on a connection that cannot write; a second statement is refused, and
  // so is a function outside the allowed list (data/pass_through.hpp). It stops with an error
  // once it has run longer than the time limit, and leaves no session state behind.
  virtual std::unique_ptr<Cursor> passThrough(std::string_view sql) = 0;
  // The time limit of each pass-through statement; a wrapper passes it on to what it wraps.
  virtual void setPassThroughTimeout(std::chrono::milliseconds limit) {
    passThroughTimeout_ = limit;
  }
  virtual std::chrono::milliseconds passThroughTimeout() const { return passThroughTimeout_; }
  // query() and passThrough() sent ahead. Inside a read snapshot (beginRead()) a backend that
  // can read that same snapshot from a connection of its own runs the statement there on a
  // thread of its own, under the same checks as the channel; otherwise, or when that
  // connection cannot be had, the statement runs at take() on the channel itself. Either way
  // the rows are those the channel would give at take(). An Ahead dropped untaken stops its
  // statement, or never sends it. The database outlives its Aheads.
  virtual std::unique_ptr<Ahead> queryAhead(std::string_view sql,
                                            const std::vector<Param>& params = {});
  virtual std::unique_ptr<Ahead> passThroughAhead(std::string_view sql);
  // A statement of ours around the user's statements (a report's groups, the proof of its
  // totals): the channel and checks of passThrough(), except that the text may also use
  // exactSum(). The user's own statements go through passThrough(), which refuses it. A
  // wrapper passes both on to what it wraps.
  virtual std::unique_ptr<Cursor> passThroughWrapping(std::string_view sql) {
    return passThrough(sql);
  }
  virtual std::unique_ptr<Ahead> passThroughWrappingAhead(std::string_view sql);
  virtual void begin() = 0;
  // A transaction that only reads: every statement until commit() or rollback() sees the
  // database as it stood when it began, whatever other sessions write meanwhile.
  virtual void beginRead() { begin(); }
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual bool inTransaction() const = 0;
  // The authenticated user of the session (the OS login for SQLite).
  virtual std::string sessionUser() const = 0;

  // Rows read by key (fetchByKey) kept while on: inside a read snapshot they cannot change, so
  // a row asked for once per movement costs one statement, not one round trip per movement.
  // Turned on by whoever holds the snapshot, and off (forgetting the rows) before it ends.
  void keepKeyedReads(bool on);
  struct KeyedReads {
    // A missing row is kept too, as nullopt.
    std::map<std::pair<const TableDef*, std::vector<std::string>>, std::optional<Record>> rows;
  };
  KeyedReads* keyedReads() { return keyed_.get(); }

 private:
  std::chrono::milliseconds passThroughTimeout_ = kDefaultPassThroughTimeout;
  std::unique_ptr<KeyedReads> keyed_;
};

// SUM(x) exact to the cent, in our own statements only (see passThroughWrapping()).
// PostgreSQL adds the stored decimals exactly; SQLite adds doubles, so there it is a function
// of ours that adds whole cents as integers (data/sqlite/exact_sum.hpp). Like SUM, it is NULL
// over no rows.
std::string exactSum(Dialect dialect, std::string_view x);

// "postgresql://..." or "service=..." or a "key=value" conninfo opens PostgreSQL; anything
// else is a SQLite file. `create` allows a new SQLite file; otherwise a missing file is an error.
std::unique_ptr<Database> openDatabase(std::string_view target, bool create = false);

struct SchemaOptions {
  // PostgreSQL: MCN partitioned by accounting year and month (data/period_partitions.hpp).
  bool partitionByPeriod = false;
};

// Creates every table of the schema that does not exist yet. Partitioning by period is
// refused on SQLite, and for an MCN that already exists without partitions (its rows would
// have to move first).
void createSchema(Database& db, const SchemaOptions& options = {});

// Column list of a table in schema order, as used by the readers below.
std::string selectList(const TableDef& t);
// The columns of some fields only, in the order given.
std::string selectList(const TableDef& t, const std::vector<int>& fields);
// Fills a record from a cursor whose columns are selectList(t) starting at column `first`.
void loadRecord(const Cursor& c, Record& r, int first = 0);
// Fills only `fields` from a cursor whose columns are selectList(t, fields).
void loadFields(const Cursor& c, Record& r, const std::vector<int>& fields);
// A key value as the stored field would hold it: texts clipped and cut to the field's width,
// numbers parsed (DataError when one does not parse).
Param keyParam(const TableDef& t, int field, std::string_view v);
// Fetch by the table's primary key; clears the record when the row is missing.
bool fetchByKey(Database& db, Record& r, const std::vector<std::string>& key);
// Rows of a table with an optional WHERE (with '?' params) and ORDER BY field list.
std::unique_ptr<Cursor> readTable(Database& db, const TableDef& t, std::string_view where = {},
                                  const std::vector<Param>& params = {},
                                  std::string_view orderBy = {});
void insertRecord(Database& db, const Record& r);

}  // namespace kapor::data
