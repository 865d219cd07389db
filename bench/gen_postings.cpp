// Fills a database with the demo company and N accounting movements for the benchmarks.
//
//   gen_postings --db TARGET [--rows 1000000] [--seed 2026] [--partitioned]
//                [--rows-per-year N]
//
// TARGET is a SQLite file (replaced if it exists) or a PostgreSQL conninfo of an empty
// database. The demo seed gives the reference tables, the rights of the current user and a
// year of real payroll vouchers; its movements are the templates of the N rows, which keep
// their voucher, cost centre, concept, account and employee and get a fresh amount to the cent.
// Rows go in with one prepared insert in one transaction (SQLite) or COPY (PostgreSQL), with the
// indexes built afterwards. --partitioned (PostgreSQL) makes MCN partitioned by accounting
// period, as `kapor db init --partition-by-period` does. With --rows-per-year the rows past the
// first N go to the year before (accounting and payroll year), the next N to the year before
// that, and so on: a month of the demo's year then holds the same movements at every size.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/database.hpp"
#include "data/demo_seed.hpp"
#include "data/period_partitions.hpp"
#include "data/schema.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using kapor::data::Dialect;
using kapor::data::FieldType;

struct Options {
  std::string db;
  long rows = 1'000'000;
  unsigned seed = 2026;
  bool partitioned = false;
  long rowsPerYear = 0;  // 0: every row in its template's year
};

struct Template {
  std::vector<std::string> text;  // every column but the identity, as text
};

// Columns of MCN that we write, in schema order, without the identity the database numbers.
struct Columns {
  std::vector<int> fields;
  std::vector<bool> money;
  std::string list;
};

Columns mcnColumns() {
  const auto& t = kapor::data::table("MCN");
  int id = kapor::data::identityField(t);
  Columns c;
  for (int i = 0; i < static_cast<int>(t.fields.size()); ++i) {
    if (i == id) continue;
    if (!c.list.empty()) c.list += ", ";
    c.list += t.field(i).name;
    c.fields.push_back(i);
    c.money.push_back(t.field(i).type == FieldType::Real);
  }
  return c;
}

std::string centsText(std::int64_t cents) {
  char b[32];
  std::int64_t a = cents < 0 ? -cents : cents;
  std::snprintf(b, sizeof b, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(a / 100),
                static_cast<long long>(a % 100));
  return b;
}

std::vector<Template> readTemplates(kapor::data::Database& db, const Columns& cols) {
  std::vector<Template> out;
  auto c = db.query("SELECT " + cols.list + " FROM MCN ORDER BY ID");
  while (c->next()) {
    Template t;
    t.text.reserve(cols.fields.size());
    for (std::size_t i = 0; i < cols.fields.size(); ++i) {
      int col = static_cast<int>(i);
      // Amounts as exact cents text, whatever the backend's own number text looks like.
      t.text.push_back(cols.money[i] ? centsText(std::llround(c->real(col) * 100))
                                     : std::string(c->text(col)));
    }
    out.push_back(std::move(t));
  }
  return out;
}

// A year as text, `back` years before `year`; texts that are no year stay as they are.
std::string yearsBefore(const std::string& year, long back) {
  if (back == 0 || year.size() != 4 || year.find_first_not_of("0123456789") != std::string::npos)
    return year;
  char b[16];
  std::snprintf(b, sizeof b, "%04ld", std::stol(year) - back);
  return b;
}

// Builds row i from a template: same posting, amount scaled by 0.5..1.5 and kept to the cent.
class RowMaker {
 public:
  RowMaker(const std::vector<Template>& templates, const Columns& cols, unsigned seed,
           long rowsPerYear)
      : templates_(templates), cols_(cols), rng_(seed), rowsPerYear_(rowsPerYear) {
    order_.resize(templates.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::shuffle(order_.begin(), order_.end(), rng_);
    const auto& t = kapor::data::table("MCN");
    for (std::size_t k = 0; k < cols.fields.size(); ++k) {
      const std::string& name = t.field(cols.fields[k]).name;
      if (name == "ANO" || name == "ANO_N") years_.push_back(k);
    }
  }

  // The years row i falls in, back from the templates' own.
  long yearsBack(long i) const { return rowsPerYear_ > 0 ? i / rowsPerYear_ : 0; }
  // Every (ANO, MES) the first `rows` rows hold.
  std::set<std::pair<std::string, std::string>> periods(long rows) const {
    const auto& t = kapor::data::table("MCN");
    std::size_t ano = 0, mes = 0;
    for (std::size_t k = 0; k < cols_.fields.size(); ++k) {
      if (t.field(cols_.fields[k]).name == "ANO") ano = k;
      if (t.field(cols_.fields[k]).name == "MES") mes = k;
    }
    std::set<std::pair<std::string, std::string>> own, out;
    for (const auto& tp : templates_) own.emplace(tp.text[ano], tp.text[mes]);
    for (long back = 0; back <= yearsBack(rows - 1); ++back)
      for (const auto& [a, m] : own) out.emplace(yearsBefore(a, back), m);
    return out;
  }

  const std::vector<std::string>& make(long i) {
    const auto& t = templates_[order_[static_cast<std::size_t>(i) % order_.size()]];
    row_ = t.text;
    if (const long back = yearsBack(i))
      for (std::size_t k : years_) row_[k] = yearsBefore(row_[k], back);
    for (std::size_t k = 0; k < row_.size(); ++k) {
      if (!cols_.money[k]) continue;
      double v = std::strtod(t.text[k].c_str(), nullptr);
      if (v == 0) continue;
      double factor = 0.5 + static_cast<double>(rng_() % 100001) / 100000.0;
      row_[k] = centsText(std::llround(v * 100 * factor));
    }
    return row_;
  }

 private:
  const std::vector<Template>& templates_;
  const Columns& cols_;
  std::mt19937_64 rng_;
  long rowsPerYear_;
  std::vector<std::size_t> order_;
  std::vector<std::size_t> years_;  // the columns of ANO and ANO_N
  std::vector<std::string> row_;
};

std::vector<std::string> indexStatements(Dialect d) {
  std::vector<std::string> out;
  for (const auto& s : kapor::data::ddl(kapor::data::table("MCN"), d))
    if (s.rfind("CREATE INDEX", 0) == 0) out.push_back(s);
  return out;
}

// --- SQLite ---------------------------------------------------------------------------------

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

void sqliteExec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error(sql + ": " + msg);
  }
}

void fillSqlite(const std::string& file, const Columns& cols, RowMaker& maker, long rows) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : "out of memory";
    sqlite3_close(raw);
    throw std::runtime_error("cannot open " + file + ": " + msg);
  }
  std::unique_ptr<sqlite3, SqliteCloser> db(raw);
  sqliteExec(db.get(), "PRAGMA synchronous = OFF");
  for (const auto& ix : kapor::data::table("MCN").indexes)
    sqliteExec(db.get(), "DROP INDEX IF EXISTS " + ix.name);
  sqliteExec(db.get(), "BEGIN");
  sqliteExec(db.get(), "DELETE FROM MCN");
  std::string sql = "INSERT INTO MCN (" + cols.list + ") VALUES (";
  for (std::size_t i = 0; i < cols.fields.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  sqlite3_stmt* rawStmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &rawStmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db.get()));
  std::unique_ptr<sqlite3_stmt, StmtFinalizer> stmt(rawStmt);
  const auto& t = kapor::data::table("MCN");
  for (long i = 0; i < rows; ++i) {
    const auto& row = maker.make(i);
    for (std::size_t k = 0; k < row.size(); ++k) {
      int p = static_cast<int>(k) + 1;
      if (cols.money[k]) {
        sqlite3_bind_double(stmt.get(), p, std::strtod(row[k].c_str(), nullptr));
      } else if (t.field(cols.fields[k]).type == FieldType::Long) {
        sqlite3_bind_int64(stmt.get(), p, std::strtoll(row[k].c_str(), nullptr, 10));
      } else {
        sqlite3_bind_text(stmt.get(), p, row[k].data(), static_cast<int>(row[k].size()),
                          SQLITE_STATIC);
      }
    }
    if (sqlite3_step(stmt.get()) != SQLITE_DONE)
      throw std::runtime_error(std::string("insert: ") + sqlite3_errmsg(db.get()));
    sqlite3_reset(stmt.get());
  }
  stmt.reset();
  sqliteExec(db.get(), "COMMIT");
  for (const auto& s : indexStatements(Dialect::Sqlite)) sqliteExec(db.get(), s);
  sqliteExec(db.get(), "ANALYZE");
}

// --- PostgreSQL -----------------------------------------------------------------------------

struct PgCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct PgClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};

void pgExec(PGconn* c, const std::string& sql, ExecStatusType want = PGRES_COMMAND_OK) {
  std::unique_ptr<PGresult, PgClearer> r(PQexec(c, sql.c_str()));
  if (PQresultStatus(r.get()) != want)
    throw std::runtime_error(sql + ": " + PQerrorMessage(c));
}

// COPY's text format: backslash, tab, newline and carriage return are escaped.
void appendCopyField(std::string& out, const std::string& v) {
  for (char ch : v) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += ch;
    }
  }
}

void fillPostgres(const std::string& conninfo, const Columns& cols, RowMaker& maker, long rows) {
  std::unique_ptr<PGconn, PgCloser> c(PQconnectdb(conninfo.c_str()));
  if (PQstatus(c.get()) != CONNECTION_OK)
    throw std::runtime_error(std::string("cannot connect: ") + PQerrorMessage(c.get()));
  pgExec(c.get(), "BEGIN");
  for (const auto& ix : kapor::data::table("MCN").indexes)
    pgExec(c.get(), "DROP INDEX IF EXISTS " + ix.name);
  pgExec(c.get(), "TRUNCATE MCN");
  pgExec(c.get(), "COPY MCN (" + cols.list + ") FROM STDIN", PGRES_COPY_IN);
  std::string buf;
  auto flush = [&] {
    if (PQputCopyData(c.get(), buf.data(), static_cast<int>(buf.size())) != 1)
      throw std::runtime_error(std::string("COPY: ") + PQerrorMessage(c.get()));
    buf.clear();
  };
  for (long i = 0; i < rows; ++i) {
    const auto& row = maker.make(i);
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (k) buf += '\t';
      appendCopyField(buf, row[k]);
    }
    buf += '\n';
    if (buf.size() > (1 << 20)) flush();
  }
  if (!buf.empty()) flush();
  if (PQputCopyEnd(c.get(), nullptr) != 1)
    throw std::runtime_error(std::string("COPY end: ") + PQerrorMessage(c.get()));
  std::unique_ptr<PGresult, PgClearer> r(PQgetResult(c.get()));
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
    throw std::runtime_error(std::string("COPY: ") + PQerrorMessage(c.get()));
  while (PGresult* more = PQgetResult(c.get())) PQclear(more);
  for (const auto& s : indexStatements(Dialect::Postgres)) pgExec(c.get(), s);
  pgExec(c.get(), "COMMIT");
  // A table in use has been vacuumed: hint bits and the visibility map are set, and
  // autovacuum does not wake up in the middle of a measurement. A vacuum that ran beside an
  // autovacuum worker's snapshot cannot mark the new rows visible to all; it is repeated.
  // A partitioned MCN's pages are its partitions'.
  for (int pass = 0; pass < 10; ++pass) {
    pgExec(c.get(), "VACUUM ANALYZE MCN");
    std::unique_ptr<PGresult, PgClearer> r(
        PQexec(c.get(),
               "SELECT SUM(relallvisible) >= SUM(relpages) FROM pg_class WHERE oid = "
               "'mcn'::regclass OR oid IN (SELECT inhrelid FROM pg_inherits WHERE inhparent = "
               "'mcn'::regclass)"));
    if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1 &&
        std::string_view(PQgetvalue(r.get(), 0, 0)) == "t")
      break;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  pgExec(c.get(), "VACUUM ANALYZE");
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(std::string(a) + " needs a value");
      return argv[++i];
    };
    if (a == "--db") {
      o.db = value();
    } else if (a == "--rows") {
      o.rows = std::stol(value());
    } else if (a == "--seed") {
      o.seed = static_cast<unsigned>(std::stoul(value()));
    } else if (a == "--partitioned") {
      o.partitioned = true;
    } else if (a == "--rows-per-year") {
      o.rowsPerYear = std::stol(value());
    } else {
      throw std::invalid_argument(
          "unknown option " + std::string(a) +
          "; usage: gen_postings --db TARGET [--rows N] [--seed S] [--partitioned] "
          "[--rows-per-year N]");
    }
  }
  if (o.db.empty()) throw std::invalid_argument("--db is required");
  if (o.rows <= 0) throw std::invalid_argument("--rows must be positive");
  if (o.rowsPerYear < 0) throw std::invalid_argument("--rows-per-year must not be negative");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options o = parse(argc, argv);
    auto start = Clock::now();
    // The same test as openDatabase's: a URI or key=value text is PostgreSQL.
    std::string_view t = o.db;
    bool postgres = t.starts_with("postgresql://") || t.starts_with("postgres://") ||
                    t.starts_with("service=") || t.find('=') != std::string_view::npos;
    if (!postgres) {
      std::filesystem::remove(o.db);
      std::filesystem::remove(o.db + "-wal");
      std::filesystem::remove(o.db + "-shm");
    }
    auto db = kapor::data::openDatabase(o.db, !postgres);
    kapor::data::createSchema(*db, {.partitionByPeriod = o.partitioned});
    kapor::data::SeedOptions so;
    so.seed = o.seed;
    so.user = db->sessionUser();
    kapor::data::seedDemo(*db, so);
    Columns cols = mcnColumns();
    auto templates = readTemplates(*db, cols);
    if (templates.empty()) throw std::runtime_error("the demo seed gave no movements");
    RowMaker maker(templates, cols, o.seed, o.rowsPerYear);
    // COPY finds every month's partition made.
    kapor::data::PeriodPartitions partitions(*db);
    for (const auto& [ano, mes] : maker.periods(o.rows)) partitions.ensure(ano, mes);
    db.reset();
    if (postgres)
      fillPostgres(o.db, cols, maker, o.rows);
    else
      fillSqlite(o.db, cols, maker, o.rows);
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("gen_postings: %ld movements (from %zu demo templates) in %.1f s\n", o.rows,
                templates.size(), s);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_postings: %s\n", e.what());
    return 1;
  }
}
