#pragma once
// The embedded backend: one read-write connection for our own writes and, opened on first
// use, a second connection that cannot write for our reads and the statement texts the reports
// build.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/ahead.hpp"
#include "data/database.hpp"

namespace kapor::data {

class SqliteDatabase : public Database {
 public:
  // Opens the file; a missing file is an error unless `create`. Throws DataError.
  SqliteDatabase(const std::string& path, bool create);
  ~SqliteDatabase() override;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  Dialect dialect() const override { return Dialect::Sqlite; }
  std::string describe() const override;
  std::unique_ptr<Cursor> query(std::string_view sql,
                                const std::vector<Param>& params = {}) override;
  void exec(std::string_view sql, const std::vector<Param>& params = {}) override;
  // Inside begin()/commit() the pass-through statements share one read snapshot too.
  std::unique_ptr<Cursor> passThrough(std::string_view sql) override;
  // Inside a read snapshot they run on a second read-only connection that took the same
  // snapshot (see beginRead), one at a time; otherwise when taken.
  std::unique_ptr<Ahead> queryAhead(std::string_view sql,
                                    const std::vector<Param>& params = {}) override;
  std::unique_ptr<Ahead> passThroughAhead(std::string_view sql) override;
  std::unique_ptr<Cursor> passThroughWrapping(std::string_view sql) override;
  std::unique_ptr<Ahead> passThroughWrappingAhead(std::string_view sql) override;
  void begin() override;
  // The read-only connection takes the snapshot; until it ends, query() reads there too.
  void beginRead() override;
  void commit() override;
  // Does nothing when no transaction is open (the database may have ended it on an error).
  void rollback() override;
  bool inTransaction() const override;
  std::string sessionUser() const override;

  // A connection with its cache of prepared statements; cursors share its ownership, so a
  // cursor kept after the database is gone still finishes safely.
  struct Connection;

 private:
  std::unique_ptr<Cursor> passThrough(std::string_view sql, bool wrapping);
  std::unique_ptr<Ahead> passThroughAhead(std::string_view sql, bool wrapping);
  struct SideReader {};
  SqliteDatabase(const std::string& path, SideReader);
  bool writing() const;  // a write transaction is open
  void startWriting();
  void endReadSnapshot(bool commit);
  Connection& readConnection();
  bool holdWriters();
  void openSide();
  void endSide(bool commit);
  // The side reader for one more read ahead; null when it cannot take one now.
  SqliteDatabase* freeSide();
  std::unique_ptr<Ahead> sideAhead(ahead::Work work, ahead::Fallback fallback);

  std::string path_;
  std::shared_ptr<Connection> rw_;  // none in a side reader
  std::shared_ptr<Connection> ro_;  // opened by the first read
  bool reading_ = false;            // a read snapshot is open on ro_
  // A database of its own on the same file whose read-only connection holds the same snapshot
  // as ro_ while sideReading_, for reads sent ahead on another thread.
  std::unique_ptr<SqliteDatabase> side_;
  bool sideReading_ = false;
  bool mayShare_ = true;  // false for a side reader itself, or a library built without threads
  bool wrote_ = false;    // from the first write on, our reads see it on the writing connection
  std::weak_ptr<ahead::Job> sideJob_;
  mutable std::string user_;  // sessionUser's answer for userUid_
  mutable unsigned userUid_ = 0;
};

}  // namespace kapor::data
