#pragma once
// The embedded backend: one read-write connection for our own statements and, opened on first
// use, a second connection that cannot write for the statement texts the reports build.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  void endReadSnapshot(bool commit);
  Connection& readConnection();

  std::string path_;
  std::shared_ptr<Connection> rw_;
  std::shared_ptr<Connection> ro_;  // opened by the first passThrough or beginRead
  bool reading_ = false;            // a read snapshot is open on ro_
};

}  // namespace kapor::data
