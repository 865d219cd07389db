#include "data/sqlite/sqlite_database.hpp"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/text.hpp"
#include "data/pass_through.hpp"
#include "data/sqlite/exact_sum.hpp"

namespace kapor::data {

namespace {

constexpr int kBusyTimeoutMs = 10000;
// Enough for the statements a run repeats (inserts, keyed fetches, a view's reads); texts
// that change every time would otherwise grow the cache without end.
constexpr std::size_t kCacheLimit = 64;

// Page cache sizes, in KiB. A report reads most pages once, so a large cache would only hold
// memory that grows with the table; inserts and index builds revisit the same pages, and get
// the larger cache while their transaction is open.
constexpr const char* kReadCache = "PRAGMA cache_size=-8192";
constexpr const char* kWriteCache = "PRAGMA cache_size=-32768";
// Reports read the file through a memory map instead of copying every page with pread. The
// library caps the map at its own limit (2 GiB in the usual builds); pages past it are read as
// before. Mapped pages are the file's, shared and dropped under pressure, not the process's own
// memory.
constexpr const char* kReportMap = "PRAGMA mmap_size=2147418112";

struct SqlHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// What may follow the first statement of a text: blanks, ';' and comments.
bool onlyBlanks(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ';') {
      ++i;
    } else if (s.compare(i, 2, "--") == 0) {
      const auto e = s.find('\n', i);
      if (e == std::string_view::npos) return true;
      i = e + 1;
    } else if (s.compare(i, 2, "/*") == 0) {
      const auto e = s.find("*/", i + 2);
      if (e == std::string_view::npos) return true;
      i = e + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

struct SqliteDatabase::Connection {
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;  // held by a live cursor: a second user of the same text prepares anew
  };

  sqlite3* db = nullptr;
  bool internal = false;        // our own statement on the read-only connection: not checked
  bool wrapping = false;        // ours around the user's: checked, but may use our exact sum
  std::string refusedFunction;  // the last function the authorizer refused, for the message
  // While a pass-through statement steps: the time it has used of its limit, when the progress
  // handler last read the clock in this step (none yet: the epoch), and whether it was stopped.
  bool limited = false;
  std::chrono::steady_clock::duration used{}, limit{};
  std::chrono::steady_clock::time_point seen{};
  bool timedOut = false;
  // Set from another thread to stop what runs here (a read sent ahead that is dropped).
  std::atomic<bool> stopRequested{false};
  std::unordered_map<std::string, Cached, SqlHash, std::equal_to<>> cache;
  // Setting the page cache makes the library read the whole schema, which a connection that
  // only holds a lock or a snapshot never needs: the setting waits for its first statement.
  const char* cacheSize = nullptr;
  bool schemaRead = false;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    for (auto& entry : cache) sqlite3_finalize(entry.second.stmt);
    sqlite3_close_v2(db);
  }

  [[noreturn]] void fail() const { throw DataError(sqlite3_errmsg(db)); }

  void run(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errmsg(db);
      sqlite3_free(err);
      throw DataError(msg);
    }
  }

  // Before a statement that reads the schema anyway.
  void ready() {
    if (schemaRead) return;
    schemaRead = true;
    if (!cacheSize) return;
    const bool was = internal;
    internal = true;  // past the authorizer of a read-only connection
    sqlite3_exec(db, cacheSize, nullptr, nullptr, nullptr);
    internal = was;
  }

  void evictIdle() {
    for (auto it = cache.begin(); it != cache.end();) {
      if (it->second.busy) {
        ++it;
      } else {
        sqlite3_finalize(it->second.stmt);
        it = cache.erase(it);
      }
    }
  }
};

namespace {

using Connection = SqliteDatabase::Connection;

// A prepared statement in use: a cached one goes back to the cache reset, an own one is
// finalized. It keeps its connection alive.
class Statement {
 public:
  Statement(std::shared_ptr<Connection> conn, sqlite3_stmt* stmt, Connection::Cached* slot)
      : conn_(std::move(conn)), stmt_(stmt), slot_(slot) {}
  Statement(Statement&& o) noexcept
      : conn_(std::move(o.conn_)), stmt_(std::exchange(o.stmt_, nullptr)), slot_(o.slot_) {}
  Statement& operator=(Statement&&) = delete;
  ~Statement() {
    if (!stmt_) return;
    if (slot_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
      slot_->busy = false;
    } else {
      sqlite3_finalize(stmt_);
    }
  }

  sqlite3_stmt* get() const { return stmt_; }
  Connection& conn() const { return *conn_; }
  // Gives the statement up to another owner (the connection's cache).
  void release() { stmt_ = nullptr; }

 private:
  std::shared_ptr<Connection> conn_;
  sqlite3_stmt* stmt_;
  Connection::Cached* slot_;
};

// Prepares the first statement of `sql`; `more` tells whether another statement follows.
Statement prepare(const std::shared_ptr<Connection>& conn, std::string_view sql, bool useCache,
                  bool& more) {
  more = false;
  auto found = useCache ? conn->cache.find(sql) : conn->cache.end();
  if (found != conn->cache.end() && !found->second.busy) {
    found->second.busy = true;
    return Statement(conn, found->second.stmt, &found->second);
  }
  conn->ready();
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v3(conn->db, sql.data(), static_cast<int>(sql.size()),
                         useCache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail) != SQLITE_OK)
    conn->fail();
  if (!stmt) throw DataError("el texto de la sentencia está vacío");
  // Finalized by its Statement from here on, until the cache holds it too.
  Statement own(conn, stmt, nullptr);
  more =
      !onlyBlanks(std::string_view(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail)));
  if (!useCache || more || found != conn->cache.end()) return own;
  if (conn->cache.size() >= kCacheLimit) conn->evictIdle();
  auto& slot = conn->cache.emplace(std::string(sql), Connection::Cached{stmt, true}).first->second;
  own.release();
  return Statement(conn, stmt, &slot);
}

// `copy` when the values must outlive the call (a cursor steps later).
void bindAll(const Statement& st, const std::vector<Param>& params, bool copy) {
  sqlite3_stmt* s = st.get();
  const int n = sqlite3_bind_parameter_count(s);
  if (n != static_cast<int>(params.size()))
    throw DataError("the statement takes " + std::to_string(n) + " parameters, " +
                    std::to_string(params.size()) + " given");
  for (int i = 0; i < n; ++i) {
    const Param& p = params[static_cast<std::size_t>(i)];
    int rc = SQLITE_OK;
    if (const auto* t = std::get_if<std::string>(&p))
      rc = sqlite3_bind_text(s, i + 1, t->data(), static_cast<int>(t->size()),
                             copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
    else if (const auto* d = std::get_if<double>(&p))
      rc = sqlite3_bind_double(s, i + 1, *d);
    else if (const auto* l = std::get_if<std::int64_t>(&p))
      rc = sqlite3_bind_int64(s, i + 1, *l);
    else
      rc = sqlite3_bind_null(s, i + 1);
    if (rc != SQLITE_OK) st.conn().fail();
  }
}

void stepToEnd(const Statement& st) {
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) st.conn().fail();
}

double parseReal(std::string_view s) {
  std::string t = trim(s);
  const char* b = t.data();
  const char* e = b + t.size();
  if (b != e && *b == '+') ++b;
  double v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  return ec == std::errc() && p == e ? v : 0.0;
}

// Rows come from sqlite3_step one at a time; nothing of the result is held beyond the row.
// A cursor with a time limit stops once its steps together have run longer than the limit.
class SqliteCursor final : public Cursor {
 public:
  explicit SqliteCursor(Statement st, std::chrono::milliseconds limit = {})
      : st_(std::move(st)),
        n_(sqlite3_column_count(st_.get())),
        scratch_(static_cast<std::size_t>(n_)),
        limit_(limit),
        limited_(limit.count() > 0) {}

  bool next() override {
    if (done_) return false;  // stepping past the end would run the statement again
    const int rc = limited_ ? limitedStep() : sqlite3_step(st_.get());
    if (rc == SQLITE_ROW) return true;
    done_ = true;
    if (rc == SQLITE_INTERRUPT && timedOut_) throw DataError(passThroughTimeoutMessage(limit_));
    if (rc != SQLITE_DONE) st_.conn().fail();
    return false;
  }

  int columnCount() const override { return n_; }

  std::string columnName(int i) const override {
    const char* name = sqlite3_column_name(st_.get(), i);
    return name ? name : "";
  }

  bool isNull(int i) const override { return sqlite3_column_type(st_.get(), i) == SQLITE_NULL; }

  // The column's value is looked up once and read through it: each sqlite3_column_* call looks
  // the column up again. The connection runs without a mutex (SQLITE_OPEN_NOMUTEX), where a
  // column's value needs no protection of its own.
  std::string_view text(int i) const override {
    sqlite3_value* v = sqlite3_column_value(st_.get(), i);
    switch (sqlite3_value_type(v)) {
      case SQLITE_NULL:
        return {};
      case SQLITE_INTEGER:
        return format(i, sqlite3_value_int64(v));
      case SQLITE_FLOAT:
        // Shortest text that reads back as the same double ("0.1", not "0.10000000000000001").
        return format(i, sqlite3_value_double(v));
      default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return {p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v))};
      }
    }
  }

  double real(int i) const override {
    sqlite3_value* v = sqlite3_column_value(st_.get(), i);
    switch (sqlite3_value_type(v)) {
      case SQLITE_NULL:
        return 0;
      case SQLITE_INTEGER:
        return static_cast<double>(sqlite3_value_int64(v));
      case SQLITE_FLOAT:
        return sqlite3_value_double(v);
      default:
        return parseReal(text(i));
    }
  }

 private:
  template <typename T>
  std::string_view format(int i, T v) const {
    auto& buf = scratch_[static_cast<std::size_t>(i)];
    auto [p, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    (void)ec;  // 32 characters hold any double or 64-bit integer
    return {buf.data(), static_cast<std::size_t>(p - buf.data())};
  }

  // The time limit counts the time spent inside the steps, not the report's work between
  // them. Reading the clock around every step would cost two reads per row: a step in which the
  // progress handler runs (a long one) is counted from its handler's clock readings, and of the
  // short steps every kSampleEvery-th is timed and stands for those since the last one timed.
  static constexpr unsigned kSampleEvery = 32;

  int limitedStep() {
    using Clock = std::chrono::steady_clock;
    Connection& c = st_.conn();
    const bool sampled = steps_++ % kSampleEvery == 0;
    const Clock::time_point start = sampled ? Clock::now() : Clock::time_point{};
    c.limited = true;
    c.timedOut = false;
    c.used = used_;
    c.limit = limit_;
    c.seen = start;
    const int rc = sqlite3_step(st_.get());
    c.limited = false;
    timedOut_ = c.timedOut;
    if (c.seen != start) {
      // The handler ran: the step was long, and it has counted up to its last reading.
      used_ = c.used + (Clock::now() - c.seen);
    } else if (sampled) {
      used_ += (Clock::now() - start) * kSampleEvery;
    }
    return rc;
  }

  Statement st_;
  int n_;
  bool done_ = false;
  mutable std::vector<std::array<char, 32>> scratch_;
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::duration used_{};  // of the limit, by the steps so far
  unsigned steps_ = 0;
  bool limited_;
  bool timedOut_ = false;
};

// Before the library's first use. Counting the memory it holds takes one lock for the whole
// process on every allocation, which two connections reading on two threads (a report and
// the proof of its totals) would otherwise take turns at. Should the library be in use
// already, the setting is refused and it only costs that.
void configureLibrary() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

// A connection is used by one thread at a time: the session's own on the thread that runs it,
// the side reader's on its job's thread until the job is waited for; only sqlite3_interrupt
// comes from another thread, which the library allows. Without the connection's own lock,
// reading a column costs no lock and unlock each, three times per column of every row.
std::shared_ptr<Connection> openConnection(const std::string& path, int flags) {
  configureLibrary();
  auto c = std::make_shared<Connection>();
  const int rc = sqlite3_open_v2(path.c_str(), &c->db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK)
    throw DataError("no se pudo abrir la base de datos " + path + ": " +
                    (c->db ? sqlite3_errmsg(c->db) : sqlite3_errstr(rc)));
  sqlite3_busy_timeout(c->db, kBusyTimeoutMs);
  registerExactSum(c->db);
  return c;
}

// Reads only: anything that writes, attaches, changes a pragma or opens a transaction is
// refused while the statement is prepared, so the database's own "not authorized" reaches the
// report; so is a function outside the allowed list. Our own statements pass unchecked: the
// connection cannot write either way.
int readOnlyAuthorizer(void* user, int action, const char*, const char* function, const char*,
                       const char*) {
  auto* c = static_cast<Connection*>(user);
  if (c->internal) return SQLITE_OK;
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      if (function && passThroughFunctionAllowed(function)) return SQLITE_OK;
      if (function && c->wrapping && iequals(function, kExactSumFunction)) return SQLITE_OK;
      c->refusedFunction = function ? function : "";
      return SQLITE_DENY;
    default:
      return SQLITE_DENY;
  }
}

// Called every few thousand steps of the machine: stops a pass-through statement past its
// time limit.
int stopWhenLate(void* user) {
  auto* c = static_cast<Connection*>(user);
  if (c->stopRequested.load(std::memory_order_relaxed)) return 1;
  if (!c->limited) return 0;
  const auto now = std::chrono::steady_clock::now();
  // The first reading of a step that was not timed from its start only marks where it counts.
  if (c->seen != std::chrono::steady_clock::time_point{}) c->used += now - c->seen;
  c->seen = now;
  if (c->used < c->limit) return 0;
  c->timedOut = true;
  return 1;
}

// The cache and map sizes only tune speed: a failure to change them is no failure of the
// caller's step.
void setMap(Connection& c, const char* pragma) {
  sqlite3_exec(c.db, pragma, nullptr, nullptr, nullptr);
}

void setCache(Connection& c, const char* pragma) {
  c.cacheSize = pragma;
  if (c.schemaRead) sqlite3_exec(c.db, pragma, nullptr, nullptr, nullptr);
}

// Reads the file's header only, not its schema: enough to refuse a file that is not a
// database, and to start a read transaction's snapshot.
constexpr const char* kHeaderRead = "PRAGMA schema_version";

// Whether a statement of the connection is part way through its rows.
bool stepping(const Connection& c) {
  for (sqlite3_stmt* s = sqlite3_next_stmt(c.db, nullptr); s; s = sqlite3_next_stmt(c.db, s))
    if (sqlite3_stmt_busy(s)) return true;
  return false;
}

void runInternal(Connection& c, const char* sql) {
  c.internal = true;
  try {
    c.run(sql);
  } catch (...) {
    c.internal = false;
    throw;
  }
  c.internal = false;
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::string& path, bool create) : path_(path) {
  // An empty name would make SQLite open a private temporary database.
  if (path.empty()) throw DataError("no se indicó el archivo de la base de datos");
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (!create && !exists) throw DataError("no existe el archivo de la base de datos: " + path);
  const bool fresh = !exists || std::filesystem::file_size(path, ec) == 0;
  rw_ = openConnection(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
  // Fails early on a file that is not a database.
  rw_->run(kHeaderRead);
  // A new file gets WAL, which lets reports read while another session writes. A file the
  // suite already keeps in a rollback journal stays so: its other users may rely on it.
  if (fresh) rw_->run("PRAGMA journal_mode=WAL");
  setCache(*rw_, kReadCache);
  // Reads ahead run on threads of their own.
  mayShare_ = sqlite3_threadsafe() != 0;
}

// A side reader reads only: its one connection is the read-only one.
SqliteDatabase::SqliteDatabase(const std::string& path, SideReader) : path_(path) {
  mayShare_ = false;
}

SqliteDatabase::~SqliteDatabase() {
  if (auto job = sideJob_.lock()) {
    job->stop();
    job->wait();
  }
}

std::string SqliteDatabase::describe() const { return "SQLite database " + path_; }

std::unique_ptr<Cursor> SqliteDatabase::query(std::string_view sql,
                                              const std::vector<Param>& params) {
  bool more = false;
  // Inside a read snapshot every read goes to the connection that holds it. So do the reads of
  // a session that has not written: the read-only connection reads the schema once for them
  // and for the report's own statements, and the writing one never needs to.
  if (!reading_ && !wrote_ && !writing()) readConnection();
  const std::shared_ptr<Connection>& conn = reading_ || (!wrote_ && !writing()) ? ro_ : rw_;
  conn->internal = true;
  std::optional<Statement> st;
  try {
    st.emplace(prepare(conn, sql, true, more));
  } catch (...) {
    conn->internal = false;
    throw;
  }
  conn->internal = false;
  if (more) throw DataError("una consulta lleva una sola sentencia");
  bindAll(*st, params, true);
  return std::make_unique<SqliteCursor>(std::move(*st));
}

void SqliteDatabase::exec(std::string_view sql, const std::vector<Param>& params) {
  if (!rw_) throw DataError("un lector auxiliar no escribe");
  startWriting();
  bool more = false;
  {
    Statement st = prepare(rw_, sql, true, more);
    if (!more) {
      bindAll(st, params, false);
      stepToEnd(st);
      return;
    }
  }
  // A script of several statements: without parameters it runs whole, else nothing runs.
  if (!params.empty()) throw DataError("parameters are bound to a single statement only");
  rw_->ready();
  rw_->run(std::string(sql));
}

// The reading connection that served the reads before the first write is let go when idle:
// kept open, it would hold off what needs the file alone (a change of its journal mode).
void SqliteDatabase::startWriting() {
  if (wrote_) return;
  wrote_ = true;
  if (ro_ && !reading_ && sqlite3_get_autocommit(ro_->db) != 0) ro_.reset();
}

SqliteDatabase::Connection& SqliteDatabase::readConnection() {
  if (!ro_) {
    auto c = openConnection(path_, SQLITE_OPEN_READONLY);
    sqlite3_db_config(c->db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(c->db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(c->db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(c->db, SQLITE_LIMIT_ATTACHED, 0);
    // Before the authorizer, which refuses every pragma (the cache's waits for the first
    // statement, and passes it then).
    setCache(*c, kReadCache);
    setMap(*c, kReportMap);
    sqlite3_set_authorizer(c->db, readOnlyAuthorizer, c.get());
    sqlite3_progress_handler(c->db, 4000, stopWhenLate, c.get());
    ro_ = std::move(c);
  }
  return *ro_;
}

std::unique_ptr<Cursor> SqliteDatabase::passThrough(std::string_view sql) {
  return passThrough(sql, false);
}

std::unique_ptr<Cursor> SqliteDatabase::passThroughWrapping(std::string_view sql) {
  return passThrough(sql, true);
}

std::unique_ptr<Cursor> SqliteDatabase::passThrough(std::string_view sql, bool wrapping) {
  readConnection();
  if (!reading_) {
    // Inside a transaction of ours the pass-through statements share one snapshot.
    const bool mainInTransaction = writing();
    const bool readInTransaction = sqlite3_get_autocommit(ro_->db) == 0;
    if (mainInTransaction && !readInTransaction) runInternal(*ro_, "BEGIN");
    if (!mainInTransaction && readInTransaction) endReadSnapshot(true);
  }

  bool more = false;
  ro_->refusedFunction.clear();
  std::optional<Statement> st;
  ro_->wrapping = wrapping;
  try {
    st.emplace(prepare(ro_, sql, false, more));
    ro_->wrapping = false;
  } catch (const DataError&) {
    ro_->wrapping = false;
    if (!ro_->refusedFunction.empty())
      throw DataError(passThroughFunctionMessage(ro_->refusedFunction));
    throw;
  }
  if (more) throw DataError("solo se puede enviar una sentencia, y el texto tiene más");
  if (!sqlite3_stmt_readonly(st->get()) || sqlite3_column_count(st->get()) == 0)
    throw DataError("solo se puede enviar una sentencia SELECT");
  // Nothing else to release afterwards: the statement cannot set a pragma, attach a file or
  // make a temporary object, so it leaves no state on the connection but its snapshot.
  return std::make_unique<SqliteCursor>(std::move(*st), passThroughTimeout());
}

void SqliteDatabase::begin() {
  if (reading_) throw DataError("ya hay una transacción abierta");
  if (!rw_) throw DataError("un lector auxiliar no escribe");
  startWriting();
  setCache(*rw_, kWriteCache);
  rw_->run("BEGIN");
}

void SqliteDatabase::beginRead() {
  if (inTransaction()) throw DataError("ya hay una transacción abierta");
  // Two connections cannot share one snapshot here (SQLite is built without its snapshot
  // functions), so the read-only connection holds the one our own reads and the pass-through
  // statements go to until the snapshot ends. The side reader takes its snapshot at the same
  // moment while no writer can commit, and so sees the same state.
  // A cursor of our own reads still stepping holds the connection in the state it began in,
  // which a snapshot begun there would keep: the snapshot then goes to a connection of its own
  // (the cursor keeps the old one until it ends).
  if (ro_ && sqlite3_get_autocommit(ro_->db) != 0 && stepping(*ro_)) ro_.reset();
  Connection& ro = readConnection();
  if (sqlite3_get_autocommit(ro.db) == 0) runInternal(ro, "ROLLBACK");
  endSide(false);
  const bool held = holdWriters();
  try {
    runInternal(ro, "BEGIN");
    // A transaction's snapshot starts with its first read; reading the header is enough, and
    // leaves reading the schema to the first statement, on whichever thread runs it.
    runInternal(ro, kHeaderRead);
  } catch (...) {
    if (held) sqlite3_exec(rw_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    endReadSnapshot(false);
    throw;
  }
  if (held) {
    openSide();
    // Nothing was written: the lock only held the writers off.
    sqlite3_exec(rw_->db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  reading_ = true;
}

// The write lock, taken only when no writer holds it: a report does not wait for one to
// hold the others off. False when it is not taken (the side reader then stays shut).
bool SqliteDatabase::holdWriters() {
  if (!mayShare_) return false;
  sqlite3_busy_timeout(rw_->db, 0);
  const int rc = sqlite3_exec(rw_->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_busy_timeout(rw_->db, kBusyTimeoutMs);
  if (rc == SQLITE_OK) return true;
  if (sqlite3_get_autocommit(rw_->db) == 0)
    sqlite3_exec(rw_->db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

void SqliteDatabase::openSide() {
  try {
    if (!side_) {
      side_.reset(new SqliteDatabase(path_, SideReader{}));
    }
    side_->beginRead();
    sideReading_ = true;
  } catch (const DataError&) {
    // Reads ahead then run when taken, on this connection.
    sideReading_ = false;
  }
}

void SqliteDatabase::endSide(bool commit) {
  if (auto job = sideJob_.lock()) {
    job->stop();
    job->wait();
  }
  sideJob_.reset();
  if (side_ && side_->ro_) side_->ro_->stopRequested = false;  // before its COMMIT runs there
  if (!sideReading_) return;
  sideReading_ = false;
  try {
    commit ? side_->commit() : side_->rollback();
  } catch (const DataError&) {
    // It only read; the next snapshot starts it anew.
    side_->rollback();
  }
}

SqliteDatabase* SqliteDatabase::freeSide() {
  if (!reading_ || !sideReading_) return nullptr;
  if (auto job = sideJob_.lock(); job && job->pending()) return nullptr;
  side_->setPassThroughTimeout(passThroughTimeout());
  return side_.get();
}

std::unique_ptr<Ahead> SqliteDatabase::sideAhead(ahead::Work work, ahead::Fallback fallback) {
  auto job = ahead::startJob(std::move(work));
  if (!job) return ahead::deferred(std::move(fallback));
  sideJob_ = job;
  return ahead::threaded(std::move(job), std::move(fallback));
}

namespace {

// The rows `read` gives on the side reader, which `stop` may interrupt.
std::unique_ptr<Cursor> readOnSide(Connection& c, ahead::Stop& stop,
                                   const std::function<std::unique_ptr<Cursor>()>& read) {
  // A read stopped before this one has ended: its stop is not this one's.
  c.stopRequested = false;
  if (!stop.onStop([&c] {
        c.stopRequested = true;
        sqlite3_interrupt(c.db);
      }))
    return nullptr;
  return ahead::bufferRows(*read());
}

}  // namespace

std::unique_ptr<Ahead> SqliteDatabase::queryAhead(std::string_view sql,
                                                  const std::vector<Param>& params) {
  SqliteDatabase* side = freeSide();
  if (!side) return Database::queryAhead(sql, params);
  std::string text(sql);
  return sideAhead(
      [side, text, params](ahead::Stop& stop) {
        return readOnSide(*side->ro_, stop, [&] { return side->query(text, params); });
      },
      [this, text, params] { return query(text, params); });
}

std::unique_ptr<Ahead> SqliteDatabase::passThroughAhead(std::string_view sql) {
  return passThroughAhead(sql, false);
}

std::unique_ptr<Ahead> SqliteDatabase::passThroughWrappingAhead(std::string_view sql) {
  return passThroughAhead(sql, true);
}

std::unique_ptr<Ahead> SqliteDatabase::passThroughAhead(std::string_view sql, bool wrapping) {
  SqliteDatabase* side = freeSide();
  std::string text(sql);
  if (!side) return ahead::deferred([this, text, wrapping] { return passThrough(text, wrapping); });
  return sideAhead(
      [side, text, wrapping](ahead::Stop& stop) {
        return readOnSide(*side->ro_, stop, [&] { return side->passThrough(text, wrapping); });
      },
      [this, text, wrapping] { return passThrough(text, wrapping); });
}

bool SqliteDatabase::inTransaction() const { return reading_ || writing(); }

bool SqliteDatabase::writing() const { return rw_ && sqlite3_get_autocommit(rw_->db) == 0; }

void SqliteDatabase::commit() {
  if (reading_) {
    reading_ = false;
    endSide(true);
    endReadSnapshot(true);
    return;
  }
  rw_->run("COMMIT");
  setCache(*rw_, kReadCache);
  endReadSnapshot(true);
}

void SqliteDatabase::rollback() {
  reading_ = false;
  endSide(false);
  if (writing()) rw_->run("ROLLBACK");
  if (rw_) setCache(*rw_, kReadCache);
  endReadSnapshot(false);
}

void SqliteDatabase::endReadSnapshot(bool commit) {
  if (ro_ && sqlite3_get_autocommit(ro_->db) == 0)
    runInternal(*ro_, commit ? "COMMIT" : "ROLLBACK");
}

std::string SqliteDatabase::sessionUser() const {
  // Asked at the start and again by the rights check: the user database is read once per uid.
  const uid_t uid = geteuid();
  if (!user_.empty() && userUid_ == uid) return user_;
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found)
    user_ = pw.pw_name;
  else
    user_ = std::to_string(uid);  // no name for this uid: the number grants nothing by itself
  userUid_ = uid;
  return user_;
}

}  // namespace kapor::data
