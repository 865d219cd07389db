#pragma once
// The shared backend over libpq. Rows stream, never a whole result: one at a time
// (single-row mode), or for stream() and the pass-through from a server-side cursor in batches. A connection carries one result at a time, so a query issued while another cursor
// is still reading runs on a further connection of the same session; inside a transaction
// that connection reads the transaction's snapshot, so every cursor sees the same data.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/ahead.hpp"
#include "data/database.hpp"

namespace kapor::data {

// `conninfo`: "postgresql://...", "service=NAME" or "host=... dbname=...". The password
// comes only from libpq's own sources (~/.pgpass, the service file, PGPASSWORD): a connection
// text that holds one is refused. Throws DataError.
std::unique_ptr<Database> openPostgres(std::string_view conninfo);

// Planner settings of a pass-through statement, for its own transaction only. A report's
// statement streams in its ORDER BY; where an index gives that order, walking it beats sorting
// the whole period first (a month of a million postings: 0.13 s against 0.46 s with the sort
// spilled to disk) and the first row comes at once, but the planner's costs, made for cold
// random reads, choose the sort, or an index of the period and voucher with the rest sorted.
// The settings only weigh against sorting: a statement that no index serves still sorts.
// That sort then costs what a disabled step costs, far above the threshold of compiling the
// statement (jit), which took 90 ms of a 400 ms statement of a month's postings for nothing:
// jit stays off. Such a sort of a month's postings fits in 32 MB of work_mem instead of
// spilling to disk past the default 4 MB.
inline constexpr const char* kPassThroughPlanning =
    "SET LOCAL enable_sort = off; SET LOCAL enable_incremental_sort = off; SET LOCAL jit = off; "
    "SET LOCAL work_mem = '32MB'";

class PostgresDatabase final : public Database {
 public:
  explicit PostgresDatabase(std::string_view conninfo);
  ~PostgresDatabase() override;
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  Dialect dialect() const override { return Dialect::Postgres; }
  std::string describe() const override;
  std::unique_ptr<Cursor> query(std::string_view sql,
                                const std::vector<Param>& params = {}) override;
  // Declares a cursor inside the open transaction or a transaction of its own.
  std::unique_ptr<Cursor> stream(std::string_view sql,
                                 const std::vector<Param>& params = {}) override;
  // Without parameters the text may hold several statements.
  void exec(std::string_view sql, const std::vector<Param>& params = {}) override;
  // Runs in a read-only transaction of its own that is rolled back when the cursor ends, or
  // inside the open transaction under a read-only savepoint rolled back the same way.
  // Functions outside the allowed list are refused before anything is sent; the statement
  // runs under statement_timeout, and no session lock it took outlives it.
  std::unique_ptr<Cursor> passThrough(std::string_view sql) override;
  // Inside a read snapshot whose id was exported they run on a connection of their own that
  // imports it, on a thread of their own; otherwise when taken.
  std::unique_ptr<Ahead> queryAhead(std::string_view sql,
                                    const std::vector<Param>& params = {}) override;
  std::unique_ptr<Ahead> passThroughAhead(std::string_view sql) override;
  // Our statements sum with the plain SUM here: they need nothing the channel lacks.
  std::unique_ptr<Ahead> passThroughWrappingAhead(std::string_view sql) override {
    return passThroughAhead(sql);
  }
  // A REPEATABLE READ transaction that may write (the seed, imports, the schema).
  void begin() override;
  // A REPEATABLE READ READ ONLY transaction: a report reads one snapshot throughout.
  void beginSnapshot();
  void beginRead() override { beginSnapshot(); }
  // A commit that the server turns into a rollback (after an error) is an error.
  void commit() override;
  // Does nothing when no transaction is open.
  void rollback() override;
  bool inTransaction() const override;
  std::string sessionUser() const override;

  // The session's connections and its open transaction; cursors share its ownership, so a
  // cursor kept after the database is gone still finishes safely.
  struct Pool;

 private:
  void beginWith(const char* sql);
  // A REPEATABLE READ READ ONLY transaction in the snapshot another session exported.
  void beginInSnapshot(const std::string& snapshot);
  // Cancels the statement running in the open transaction, from any thread.
  std::function<void()> canceller();
  std::unique_ptr<Ahead> sideAhead(std::function<std::unique_ptr<Cursor>(PostgresDatabase&)> read,
                                   ahead::Fallback fallback);

  std::shared_ptr<Pool> pool_;
  // sessionUser's answer, while the session's settings are the userSettings_ first ones.
  mutable std::string user_;
  mutable bool userKnown_ = false;
  mutable std::size_t userSettings_ = 0;
};

}  // namespace kapor::data
