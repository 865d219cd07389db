#pragma once
// Databases for tests: a fresh one per test on either backend, rows put in by field name, the
// fixtures of tests/fixtures, and the demo company seeded once per test program.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/database.hpp"

namespace kapor::test {

// A folder of its own under the system's temporary folder, removed with what it holds.
class TempDir {
 public:
  explicit TempDir(std::string_view name);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(std::string_view file) const { return (path_ / file).string(); }

 private:
  std::filesystem::path path_;
};

enum class Backend { Sqlite, Postgres };
const char* backendName(Backend b);
// How a test parameter names its backend.
inline void PrintTo(Backend b, std::ostream* os) { *os << backendName(b); }

// The PostgreSQL server the tests may use (KAPOR_TEST_PG), or empty: tests on PostgreSQL
// are then skipped, never passed.
std::string postgresConninfo();

// A fresh database holding the schema: a SQLite file in a folder of its own, or a schema of
// its own on the server of KAPOR_TEST_PG, dropped at the end. Each open() is a new session.
class TempDatabase {
 public:
  explicit TempDatabase(std::string_view name, Backend backend = Backend::Sqlite);
  ~TempDatabase();
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  std::unique_ptr<data::Database> open() const;
  Backend backend() const { return backend_; }
  // The SQLite file (empty on PostgreSQL).
  const std::string& file() const { return file_; }
  // A folder for the test's other files.
  const TempDir& dir() const { return dir_; }

 private:
  Backend backend_;
  TempDir dir_;
  std::string file_, conninfo_, schema_;
};

// Removes a SQLite file with its write-ahead log and shared-memory files.
void removeSqliteFile(const std::string& path);

// Rights to run every procedure of the module for the session's user.
void allowEverything(data::Database& db);

using Fields = std::vector<std::pair<std::string, std::string>>;
// One row of `table`, its fields given by name as texts; the others keep their defaults.
void insertRow(data::Database& db, std::string_view table, const Fields& fields);

// Every TABLE.csv of tests/fixtures/NAME, with @USER@ standing for the session's user (the
// rights name whoever runs the tests); `work` holds the copies made for that.
void importFixture(data::Database& db, std::string_view name, const std::filesystem::path& work);

// The demo company, seeded once per test program into a SQLite file read by every test.
const std::string& demoDatabase();

std::string readFile(const std::filesystem::path& path);

}  // namespace kapor::test
