// libFuzzer target for the CSV import: any bytes must import whole or fail with an ImportError
// that names the file and a line of it, and a failed import must leave the table empty.
//
// Input: the table's name on the first line (MCN when it names none), then the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "data/database.hpp"
#include "data/import.hpp"
#include "data/schema.hpp"
#include "data/sqlite/sqlite_database.hpp"

using namespace kapor;

namespace {

data::Database& database() {
  static std::unique_ptr<data::Database> db = [] {
    auto d = std::make_unique<data::SqliteDatabase>(":memory:", true);
    data::createSchema(*d);
    return d;
  }();
  return *db;
}

long rowsOf(data::Database& db, const std::string& table) {
  auto c = db.query("SELECT COUNT(*) FROM " + table);
  return c->next() ? static_cast<long>(c->real(0)) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto nl = in.find('\n');
  const std::string_view name = in.substr(0, nl);
  const std::string_view content =
      nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  const data::TableDef* table = data::findTable(name);
  if (!table) table = data::findTable("MCN");

  // The file lives in memory: no disk, and nothing left behind.
  const int fd = ::memfd_create("kapor-csv-fuzz", 0);
  if (fd < 0) return 0;
  if (!content.empty() &&
      ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    ::close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  data::Database& db = database();
  long lines = 1;
  for (char c : content) lines += (c == '\n' || c == '\r') ? 1 : 0;
  try {
    const data::ImportResult r = data::importCsv(db, *table, path);
    if (rowsOf(db, table->name) != static_cast<long>(r.rows)) __builtin_trap();
    db.exec("DELETE FROM " + table->name);
  } catch (const data::ImportError& e) {
    // "FILE:LINE: reason", the line within the file, and nothing kept.
    const std::string what = e.what();
    if (what.rfind(path + ":", 0) != 0) __builtin_trap();
    const std::string rest = what.substr(path.size() + 1);
    if (rest.find(": cannot open") != 0) {
      char* end = nullptr;
      const long line = std::strtol(rest.c_str(), &end, 10);
      if (line < 1 || line > lines || *end != ':') __builtin_trap();
    }
    if (rowsOf(db, table->name) != 0) __builtin_trap();
    if (db.inTransaction()) __builtin_trap();
  }
  // Anything else (a database error escaping, a bad_alloc) ends the run as a finding.
  ::close(fd);
  return 0;
}
