/*
 * Creates, fills and disposes of the databases tests run on. A TempDatabase prepares an empty
 * schema once, in a SQLite file or a PostgreSQL schema, and open() then gives sessions bound to
 * it. Rows enter through insertRow, which builds a Record from texts, or through importFixture,
 * which rewrites CSV files before importing them. demoDatabase instead shares one seeded file
 * across the program.
 */
#include "support/database.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "data/demo_seed.hpp"
#include "data/import.hpp"
#include "data/record.hpp"
#include "data/schema.hpp"

namespace kapor::test {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view name) {
  // Tests of one program may run side by side (ctest -j), and one test may hold several.
  static std::atomic<int> n{0};
  // The process id separates programs and the counter separates folders within one: process 4321
  // gets kapor_demo_4321_0, and its next folder ends in _1.
  path_ = fs::temp_directory_path() / ("kapor_" + std::string(name) + "_" +
                                       std::to_string(getpid()) + "_" + std::to_string(n++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload does not throw on a failed removal, which a destructor must not let
  // out.
  fs::remove_all(path_, ec);
}

const char* backendName(Backend b) { return b == Backend::Sqlite ? "sqlite" : "postgres"; }

std::string postgresConninfo() {
  const char* v = std::getenv("KAPOR_TEST_PG");
  return v ? v : "";
}

TempDatabase::TempDatabase(std::string_view name, Backend backend) : backend_(backend), dir_(name) {
  if (backend == Backend::Sqlite) {
    file_ = dir_ / "kapor.db";
    // The temporary session closes at the end of this statement, leaving only the file for open().
    data::createSchema(*data::openDatabase(file_, true));
    return;
  }
  conninfo_ = postgresConninfo();
  if (conninfo_.empty()) throw std::logic_error("TempDatabase: KAPOR_TEST_PG is not set");
  std::mt19937_64 rnd(std::random_device{}());
  schema_ = "kapor_t" + std::to_string(getpid()) + "_" + std::to_string(rnd() % 1000000);
  // The schema has to exist before open() points a session at it; createSchema then puts the
  // tables inside.
  data::openDatabase(conninfo_)->exec("CREATE SCHEMA " + schema_);
  data::createSchema(*open());
}

TempDatabase::~TempDatabase() {
  // Empty for SQLite, whose file goes with dir_.
  if (schema_.empty()) return;
  try {
    data::openDatabase(conninfo_)->exec("DROP SCHEMA " + schema_ + " CASCADE");
  } catch (const std::exception&) {
    // The server went away: its schema goes with the throw-away cluster.
  }
}

std::unique_ptr<data::Database> TempDatabase::open() const {
  if (backend_ == Backend::Sqlite) return data::openDatabase(file_);
  auto db = data::openDatabase(conninfo_);
  // search_path belongs to the session, so every new connection sets it again.
  db->exec("SET search_path TO " + schema_);
  return db;
}

void removeSqliteFile(const std::string& path) {
  for (const char* ext : {"", "-wal", "-shm"}) fs::remove(path + ext);
}

void allowEverything(data::Database& db) {
  insertRow(db, "KRIGHTS",
            {{"APLICACION", "KAPOR"}, {"USUARIO", db.sessionUser()}, {"PROCESO", "*"}});
}

void insertRow(data::Database& db, std::string_view table, const Fields& fields) {
  data::Record r(data::table(table));
  for (const auto& [f, v] : fields) r.setFromText(r.index(f), v);
  data::insertRecord(db, r);
}

void importFixture(data::Database& db, std::string_view name, const fs::path& work) {
  const fs::path folder = fs::path(KAPOR_SOURCE_DIR) / "tests/fixtures" / name;
  if (!fs::is_directory(folder)) throw std::runtime_error("no fixture " + folder.string());
  const std::string user = db.sessionUser();
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".csv") continue;
    std::string csv = readFile(entry.path());
    // The search resumes after the inserted name, so a name containing the marker cannot loop
    // forever. With user "ana", "x,@USER@" becomes "x,ana" and the search goes on from 5.
    for (auto at = csv.find("@USER@"); at != std::string::npos;
         at = csv.find("@USER@", at + user.size()))
      csv.replace(at, 6, user);
    const fs::path copy = work / entry.path().filename();
    // The temporary stream is flushed and closed here, before importCsv reads the copy.
    std::ofstream(copy) << csv;
    data::importCsv(db, data::table(entry.path().stem().string()), copy.string());
  }
}

namespace {

// dir is declared before file because file is built from it.
struct Demo {
  TempDir dir{"demo"};
  std::string file = dir / "demo.db";
  Demo() {
    auto db = data::openDatabase(file, true);
    data::createSchema(*db);
    data::SeedOptions o;
    o.user = db->sessionUser();
    data::seedDemo(*db, o);
  }
};

}  // namespace

const std::string& demoDatabase() {
  // Seeded on the first call and removed at program exit.
  static const Demo demo;
  return demo.file;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kapor::test
