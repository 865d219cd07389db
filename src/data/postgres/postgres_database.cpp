#include "data/postgres/postgres_database.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/text.hpp"
#include "data/pass_through.hpp"
#include "data/postgres/pg_sql.hpp"

namespace kapor::data {

namespace {

// Nested cursors rarely go deeper than three; past this a result is read into memory instead.
constexpr std::size_t kMaxConnections = 8;
// Statements with parameters are prepared once per connection (inserts, keyed fetches, the
// views' reads repeat the same text); texts that change every time would grow it without end.
constexpr std::size_t kPreparedLimit = 64;
// Rows per FETCH of a streamed read. The first batch is small so that the first rows, or the
// error, come at once; the next one is asked for while the caller works through the current.
constexpr int kFirstBatch = 100;
constexpr int kBatch = 2000;

struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

class PgCursor;

struct Conn {
  std::unique_ptr<PGconn, ConnCloser> pg;
  PgCursor* active = nullptr;    // the cursor whose result is arriving here
  PgCursor* lent = nullptr;      // a streamed read that let a statement in between batches
  std::uint64_t joined = 0;      // the transaction whose snapshot this connection reads, or 0
  std::size_t settingsDone = 0;  // session settings already applied here
  std::unordered_map<std::string, std::string> prepared;  // statement text -> name
  std::unordered_set<std::string> seen;                   // sent once, unnamed
  std::uint64_t preparedCount = 0;
  std::uint64_t portalCount = 0;  // names the cursors of streamed reads

  PGconn* get() const { return pg.get(); }
};

std::string str(const char* p) { return p ? std::string(p) : std::string(); }

// libpq's messages span lines ("...failed:\n\tIs the server running..."); ours take one.
std::string oneLine(std::string_view s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      blank = !out.empty();
    } else {
      if (blank) out += ' ';
      blank = false;
      out += c;
    }
  }
  return out;
}

void scrub(std::string& msg, const char* secret) {
  if (!secret || !*secret) return;
  const std::string_view s(secret);
  for (auto at = msg.find(s); at != std::string::npos; at = msg.find(s, at + 3))
    msg.replace(at, s.size(), "***");
}

std::string trimEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// The server's own text.
std::string resultError(const PGresult* r, PGconn* c) {
  const char* m = r ? PQresultErrorMessage(r) : nullptr;
  std::string s = trimEnd(m && *m ? m : str(PQerrorMessage(c)));
  return s.empty() ? "the server gave no reason" : s;
}

bool statusOk(ExecStatusType st) {
  return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY;
}

// A COPY left open would keep the connection from ever taking another statement.
void endCopy(PGconn* c, ExecStatusType st) {
  if (st == PGRES_COPY_IN || st == PGRES_COPY_BOTH) {
    PQputCopyEnd(c, "COPY is not taken through this channel");
  } else if (st == PGRES_COPY_OUT) {
    char* buf = nullptr;
    while (PQgetCopyData(c, &buf, 0) > 0) PQfreemem(buf);
  }
}

bool isCopy(ExecStatusType st) {
  return st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH;
}

// Runs a statement of ours (or a script without parameters); throws the server's text.
Result run(Conn& c, const std::string& sql) {
  Result r(PQexec(c.get(), sql.c_str()));
  const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (isCopy(st)) {
    endCopy(c.get(), st);
    while (Result more{PQgetResult(c.get())}) {
    }
    throw DataError("COPY is not taken through this channel");
  }
  if (!statusOk(st)) throw DataError(resultError(r.get(), c.get()));
  return r;
}

// For the clean-up paths, which must not throw; false when the statement failed.
bool runQuietly(PGconn* c, const char* sql) {
  Result r(PQexec(c, sql));
  return r && statusOk(PQresultStatus(r.get()));
}

std::string connectError(PGconn* c) {
  std::string msg = c ? oneLine(str(PQerrorMessage(c))) : "out of memory";
  // libpq does not quote passwords back, but a message must never carry one.
  if (c) scrub(msg, PQpass(c));
  scrub(msg, std::getenv("PGPASSWORD"));
  if (!c) return "cannot connect to PostgreSQL: " + msg;
  return "cannot connect to PostgreSQL database \"" + str(PQdb(c)) + "\" on host " +
         str(PQhost(c)) + " port " + str(PQport(c)) + " as user \"" + str(PQuser(c)) +
         "\": " + msg;
}

bool isConninfoText(std::string_view s) {
  return s.starts_with("postgresql://") || s.starts_with("postgres://") ||
         s.find('=') != std::string_view::npos;
}

// A password in the connection text would sit in the clear in settings and command lines.
void refusePassword(std::string_view conninfo) {
  if (!isConninfoText(conninfo)) return;  // a bare database name
  const std::string text(conninfo);
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(text.c_str(), &err);
  if (!opts) {
    std::string why = err ? oneLine(err) : "out of memory";
    PQfreemem(err);
    // The parser quotes the words it stumbled on, which could be a password.
    if (upper(text).find("PASS") != std::string::npos) why = "it cannot be read";
    throw DataError("conexión PostgreSQL no válida: " + why);
  }
  bool hasPassword = false;
  for (PQconninfoOption* o = opts; o->keyword; ++o)
    if (std::string_view(o->keyword) == "password" && o->val && *o->val) hasPassword = true;
  PQconninfoFree(opts);
  if (hasPassword)
    throw DataError(
        "the PostgreSQL connection string holds a password; give it through ~/.pgpass, a "
        "service file or PGPASSWORD instead");
}

bool isReadStatement(std::string_view sql) {
  const std::string k = pgsql::firstKeyword(sql);
  return k == "SELECT" || k == "WITH" || k == "VALUES" || k == "TABLE" || k == "SHOW";
}

// SET and RESET of the session (search_path, ...) hold on every connection of the pool.
bool isSessionSetting(std::string_view sql) {
  const std::string k = pgsql::firstKeyword(sql);
  if (k != "SET" && k != "RESET") return false;
  if (!pgsql::isSingleStatement(sql)) return false;
  const std::string u = oneLine(upper(sql));
  return u.find("SET TRANSACTION") == std::string::npos &&
         u.find("SET LOCAL") == std::string::npos &&
         u.find("SET CONSTRAINTS") == std::string::npos;
}

// Parameter values in libpq's text form, kept alive for the call that sends them.
struct Values {
  std::vector<std::string> text;
  std::vector<const char*> ptrs;

  explicit Values(const std::vector<Param>& params) {
    text.resize(params.size());
    ptrs.resize(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const Param& p = params[i];
      if (const auto* s = std::get_if<std::string>(&p)) {
        // libpq takes texts up to their first NUL: the rest would vanish without a word.
        if (s->find('\0') != std::string::npos)
          throw DataError("el parámetro " + std::to_string(i + 1) + " tiene un carácter NUL");
        text[i] = *s;
      } else if (const auto* d = std::get_if<double>(&p)) {
        char buf[32];
        auto [e, ec] = std::to_chars(buf, buf + sizeof buf, *d);
        (void)ec;
        text[i].assign(buf, e);
      } else if (const auto* l = std::get_if<std::int64_t>(&p)) {
        text[i] = std::to_string(*l);
      } else {
        continue;  // NULL
      }
    }
    for (std::size_t i = 0; i < params.size(); ++i)
      if (!std::holds_alternative<std::nullptr_t>(params[i])) ptrs[i] = text[i].c_str();
  }
};

// The name of `sql` prepared on the connection, or null to send it unnamed: the first time a
// text comes (a statement sent once costs one round trip, not two, and the server plans the
// first runs of a prepared one anew anyway), or when the cache is full and cannot be emptied.
// A statement the server rejects throws here.
const char* preparedName(Conn& c, const std::string& sql, int nParams) {
  if (auto it = c.prepared.find(sql); it != c.prepared.end()) return it->second.c_str();
  if (c.seen.size() >= kPreparedLimit) c.seen.clear();
  if (c.seen.insert(sql).second) return nullptr;
  c.seen.erase(sql);
  if (c.prepared.size() >= kPreparedLimit) {
    if (!runQuietly(c.get(), "DEALLOCATE ALL")) return nullptr;
    c.prepared.clear();
  }
  std::string name = "kapor_" + std::to_string(++c.preparedCount);
  Result r(PQprepare(c.get(), name.c_str(), sql.c_str(), nParams, nullptr));
  if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK)
    throw DataError(resultError(r.get(), c.get()));
  return c.prepared.emplace(sql, std::move(name)).first->second.c_str();
}

// Our '?' marks become $1..$n; the count must match the values given.
std::string numbered(std::string_view sql, const std::vector<Param>& params) {
  int n = 0;
  std::string text = pgsql::numberPlaceholders(sql, n);
  if (n != static_cast<int>(params.size()))
    throw DataError("the statement takes " + std::to_string(n) + " parameters, " +
                    std::to_string(params.size()) + " given");
  return text;
}

double parseReal(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  if (b < e && s[b] == '+') ++b;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data() + b, s.data() + e, v);
  return ec == std::errc() && p == s.data() + e ? v : 0.0;
}

// How a cursor's statement ends on its connection.
enum class Ending { None, Rollback, RollbackToSavepoint, Commit };

// How a cursor's rows arrive: one result per row, or from a server-side cursor in batches.
enum class Delivery { SingleRow, Batched };

// A connection of the session's own, opened on a thread of its own as a read snapshot starts,
// for the first read sent ahead: a server takes a few milliseconds to start a session, which
// the report's first statements then hide instead of the read waiting for them.
struct SpareConnection {
  std::mutex mutex;
  std::future<std::unique_ptr<PostgresDatabase>> opening;
  std::size_t settings = 0;  // of the session's settings, those it has

  // The connection, once; null when it is taken already or could not be opened.
  std::unique_ptr<PostgresDatabase> take() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!opening.valid()) return nullptr;
    try {
      return opening.get();
    } catch (const DataError&) {
      return nullptr;
    }
  }
};

}  // namespace

struct PostgresDatabase::Pool {
  std::string conninfo;  // never holds a password (refused when opening)
  std::vector<std::unique_ptr<Conn>> conns;
  std::vector<std::string> settings;  // session settings, replayed on every connection
  Conn* txn = nullptr;                // the connection of the open transaction
  std::uint64_t txnId = 0;            // counts transactions; 0 names none
  std::string snapshot;               // exported by the open transaction; empty: not shared
  bool txnWrote = false;              // the other connections would miss its own writes
  std::string host, port, db, user;   // of the first connection, for messages
  // While a read snapshot is open.
  std::shared_ptr<SpareConnection> spare;

  Conn& open();
  Conn& anyIdle();
  Conn& forRead();
  Conn& forWrite();
  void prepare(Conn& c);
  void settle(Conn& c) noexcept;
  void track(Conn& c);
  void endTxn() noexcept;
  bool canShareSnapshot() const { return txn && !snapshot.empty() && !txnWrote; }
};

namespace {

using Pool = PostgresDatabase::Pool;

// Reads its statement's result one row at a time from a connection of the pool.
class PgCursor final : public Cursor {
 public:
  // `timeLimit`: the statement_timeout it runs under, named in the error when it strikes.
  PgCursor(std::shared_ptr<Pool> pool, Conn& conn, const std::string& sql, const Values& values,
           Ending ending, Delivery delivery = Delivery::SingleRow,
           std::chrono::milliseconds timeLimit = {})
      : pool_(std::move(pool)), conn_(&conn), ending_(ending), timeLimit_(timeLimit) {
    conn.active = this;
    PGconn* c = conn.get();
    const int n = static_cast<int>(values.ptrs.size());
    if (delivery == Delivery::Batched) {
      // The server plans a cursor for its first rows: an index that gives the order is walked
      // instead of sorting everything before the first row leaves.
      portal_ = "kapor_cursor_" + std::to_string(++conn.portalCount);
      const std::string declare = "DECLARE " + portal_ + " NO SCROLL CURSOR FOR " + sql;
      Result r(PQexecParams(c, declare.c_str(), n, nullptr, values.ptrs.data(), nullptr, nullptr,
                            0));
      if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        std::string why = resultError(r.get(), c);
        portal_.clear();  // never opened
        finish();
        throw DataError(why);
      }
      sendFetch(kFirstBatch);
      if (conn_)
        if (Result first = readOne()) pending_.push_back(std::move(first));
      if (!error_.empty()) throw DataError(std::exchange(error_, {}));
      return;
    }
    const char* name = nullptr;
    if (n > 0) {
      try {
        name = preparedName(conn, sql, n);
      } catch (...) {
        finish();
        throw;
      }
    }
    const int sent =
        name ? PQsendQueryPrepared(c, name, n, values.ptrs.data(), nullptr, nullptr, 0)
             : PQsendQueryParams(c, sql.c_str(), n, nullptr, values.ptrs.data(), nullptr, nullptr,
                                 0);
    if (!sent) {
      std::string why = resultError(nullptr, c);
      finish();
      throw DataError(why);
    }
    PQsetSingleRowMode(c);
    // The first row (or the error) now, so that a rejected statement fails here.
    if (Result first = readOne()) pending_.push_back(std::move(first));
    if (!error_.empty()) throw DataError(std::exchange(error_, {}));
  }

  ~PgCursor() override {
    if (conn_) abandon();
  }

  bool next() override {
    if (row_ && ++at_ < PQntuples(row_.get())) return true;
    row_.reset();
    at_ = 0;
    if (!pending_.empty()) {
      row_ = std::move(pending_.front());
      pending_.pop_front();
      return true;
    }
    if (lent_) takeBack();
    if (conn_) {
      row_ = readOne();
      if (row_) return true;
    }
    if (!error_.empty()) throw DataError(std::exchange(error_, {}));
    return false;
  }

  int columnCount() const override { return static_cast<int>(columns_.size()); }

  std::string columnName(int i) const override {
    return i >= 0 && i < columnCount() ? columns_[static_cast<std::size_t>(i)] : std::string();
  }

  bool isNull(int i) const override { return !has(i) || PQgetisnull(row_.get(), at_, i); }

  std::string_view text(int i) const override {
    if (!has(i)) return {};
    return {PQgetvalue(row_.get(), at_, i),
            static_cast<std::size_t>(PQgetlength(row_.get(), at_, i))};
  }

  double real(int i) const override { return isNull(i) ? 0.0 : parseReal(text(i)); }

  // Frees the connection for another statement by reading the rest of the result now.
  void bufferRest() {
    if (lent_) takeBack();
    while (conn_)
      if (Result r = readOne()) pending_.push_back(std::move(r));
  }

  bool streamed() const { return !portal_.empty(); }

  // Lets another statement of the transaction use the connection between two batches: the
  // batch on its way is read first, and the next one is asked for when the rows run out.
  // Cheaper than opening and joining a connection of its own.
  void lend() {
    if (asked_) {
      PGconn* c = conn_->get();
      Result r(PQgetResult(c));
      const int wanted = std::exchange(asked_, 0);
      while (Result more{PQgetResult(c)}) {
      }
      if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        error_ = PQstatus(c) == CONNECTION_BAD
                     ? "se perdió la conexión con el servidor: " + resultError(nullptr, c)
                     : resultError(r.get(), c);
        finish();
        return;
      }
      const int rows = PQntuples(r.get());
      if (rows > 0) pending_.push_back(std::move(r));
      if (rows < wanted) {
        finish();  // that was the last batch
        return;
      }
    }
    conn_->active = nullptr;
    conn_->lent = this;
    lent_ = true;
  }

 private:
  bool has(int i) const { return row_ && i >= 0 && i < PQnfields(row_.get()); }

  // The connection back from the statement it was lent to, whose rest is read into memory.
  void takeBack() {
    lent_ = false;
    if (conn_->lent == this) conn_->lent = nullptr;
    if (conn_->active) conn_->active->bufferRest();
    conn_->active = this;
    sendFetch(kBatch);
  }

  void sendFetch(int rows) {
    const std::string fetch = "FETCH " + std::to_string(rows) + " FROM " + portal_;
    if (!PQsendQuery(conn_->get(), fetch.c_str())) {
      error_ = resultError(nullptr, conn_->get());
      finish();
      return;
    }
    asked_ = rows;
  }

  // The next batch of a streamed read; null when it has ended (its error kept in error_).
  // The batch after it is asked for before this one is handed over.
  Result readBatch() {
    PGconn* c = conn_->get();
    Result r(PQgetResult(c));
    const int wanted = std::exchange(asked_, 0);
    while (Result more{PQgetResult(c)}) {
    }
    const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_TUPLES_OK) {
      error_ = PQstatus(c) == CONNECTION_BAD
                   ? "se perdió la conexión con el servidor: " + resultError(nullptr, c)
                   : resultError(r.get(), c);
      finish();
      return nullptr;
    }
    if (!columnsKnown_) {
      columnsKnown_ = true;
      for (int i = 0; i < PQnfields(r.get()); ++i) columns_.push_back(str(PQfname(r.get(), i)));
    }
    const int rows = PQntuples(r.get());
    if (rows == wanted)
      sendFetch(kBatch);
    else
      finish();  // the last batch: the connection is free at once
    if (rows == 0) return nullptr;
    return r;
  }

  // The next row (or batch), or null when the statement has ended (its error kept in error_).
  Result readOne() {
    if (!portal_.empty()) return readBatch();
    PGconn* c = conn_->get();
    Result r(PQgetResult(c));
    if (r) {
      const ExecStatusType st = PQresultStatus(r.get());
      if (!columnsKnown_ && (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK)) {
        columnsKnown_ = true;
        for (int i = 0; i < PQnfields(r.get()); ++i) columns_.push_back(str(PQfname(r.get(), i)));
      }
      if (st == PGRES_SINGLE_TUPLE) return r;
      if (isCopy(st)) {
        endCopy(c, st);
        error_ = "COPY is not taken through this channel";
      } else if (!statusOk(st)) {
        error_ = resultError(r.get(), c);
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        if (timeLimit_.count() > 0 && state && std::string_view(state) == "57014" &&
            error_.find("statement timeout") != std::string::npos)
          error_ = passThroughTimeoutMessage(timeLimit_);
      }
      while ((r = Result(PQgetResult(c)))) {
        if (isCopy(PQresultStatus(r.get()))) endCopy(c, PQresultStatus(r.get()));
      }
    } else if (PQstatus(c) == CONNECTION_BAD) {
      error_ = "se perdió la conexión con el servidor: " + resultError(nullptr, c);
    }
    finish();
    return nullptr;
  }

  // Left before its end: what has arrived is read for nothing, a statement still running is
  // cancelled. Inside the open transaction a cancel would abort the transaction, so the rest
  // is read instead.
  void abandon() noexcept {
    if (!portal_.empty()) {
      finish();  // waits for the batch on its way, at most kBatch rows, then closes the cursor
      return;
    }
    PGconn* c = conn_->get();
    bool done = false;
    if (!(conn_ == pool_->txn && ending_ == Ending::None)) {
      while (!done && PQconsumeInput(c) && !PQisBusy(c)) {
        Result r(PQgetResult(c));
        if (!r)
          done = true;
        else if (isCopy(PQresultStatus(r.get())))
          endCopy(c, PQresultStatus(r.get()));
      }
      if (!done) {
        if (PGcancel* k = PQgetCancel(c)) {
          char why[256];
          PQcancel(k, why, sizeof why);
          PQfreeCancel(k);
        }
      }
    }
    while (!done) {
      Result r(PQgetResult(c));
      if (!r)
        done = true;
      else if (isCopy(PQresultStatus(r.get())))
        endCopy(c, PQresultStatus(r.get()));
    }
    finish();
  }

  // Ends the statement's own transaction or savepoint and gives the connection back.
  void finish() noexcept {
    if (!conn_) return;
    PGconn* c = conn_->get();
    bool ended = true;
    if (lent_) {
      lent_ = false;
      if (conn_->lent == this) conn_->lent = nullptr;
      // The CLOSE waits for the statement it was lent to.
      if (conn_->active) {
        try {
          conn_->active->bufferRest();
        } catch (...) {
        }
      }
    }
    if (asked_) {
      asked_ = 0;
      while (Result r{PQgetResult(c)}) {
      }
    }
    if (!portal_.empty() && ending_ == Ending::None)
      ended = runQuietly(c, ("CLOSE " + portal_).c_str());
    else if (ending_ == Ending::Commit)
      ended = runQuietly(c, "COMMIT");
    // A pass-through statement: its settings go with the rollback, and a session lock it
    // took, which a rollback keeps, is released.
    else if (ending_ == Ending::Rollback)
      ended = runQuietly(c, "ROLLBACK; SELECT pg_advisory_unlock_all()");
    else if (ending_ == Ending::RollbackToSavepoint)
      ended = runQuietly(c,
                         "ROLLBACK TO SAVEPOINT kapor_pass; RELEASE SAVEPOINT kapor_pass; "
                         "SELECT pg_advisory_unlock_all()");
    if (!ended && error_.empty())
      error_ = (portal_.empty() ? "the read-only transaction could not be ended: "
                                : "the cursor could not be closed: ") +
               resultError(nullptr, c);
    conn_->active = nullptr;
    Conn* done = std::exchange(conn_, nullptr);
    pool_->settle(*done);
  }

  std::shared_ptr<Pool> pool_;
  Conn* conn_;  // null once the statement has ended
  Ending ending_;
  std::vector<std::string> columns_;
  bool columnsKnown_ = false;
  std::deque<Result> pending_;  // rows read ahead: the first one, or the rest when buffered
  Result row_;                  // the current row's result, a batch when streamed
  int at_ = 0;                  // the current row within it
  std::string portal_;          // the server-side cursor of a streamed read, or empty
  int asked_ = 0;               // rows asked for by a FETCH not read yet
  bool lent_ = false;           // the connection is lent to another statement
  std::string error_;
  std::chrono::milliseconds timeLimit_;
};

}  // namespace

Conn& Pool::open() {
  // expand_dbname: the whole connection text goes in as "dbname" and libpq reads it. The
  // encoding after it overrides one the text names, and goes with the start of the session
  // instead of costing a round trip after it.
  const char* keys[] = {"dbname", "fallback_application_name", "client_encoding", nullptr};
  const char* values[] = {conninfo.c_str(), "kapor", "UTF8", nullptr};
  std::unique_ptr<PGconn, ConnCloser> pg(PQconnectdbParams(keys, values, 1));
  if (!pg || PQstatus(pg.get()) != CONNECTION_OK) throw DataError(connectError(pg.get()));
  // Server notices ("drop cascades to ...") are no message of ours; libpq would print them.
  PQsetNoticeProcessor(pg.get(), [](void*, const char*) {}, nullptr);
  // Texts are held in UTF-8 whatever the server's encoding.
  if (str(PQparameterStatus(pg.get(), "client_encoding")) != "UTF8" &&
      PQsetClientEncoding(pg.get(), "UTF8") != 0)
    throw DataError("PostgreSQL cannot send texts as UTF-8: " + resultError(nullptr, pg.get()));
  if (conns.empty()) {
    host = str(PQhost(pg.get()));
    port = str(PQport(pg.get()));
    db = str(PQdb(pg.get()));
    user = str(PQuser(pg.get()));
  }
  auto c = std::make_unique<Conn>();
  c->pg = std::move(pg);
  conns.push_back(std::move(c));
  return *conns.back();
}

// A connection outside the open transaction, free for a statement of its own.
Conn& Pool::anyIdle() {
  // A connection the server dropped is closed and, if needed, replaced.
  std::erase_if(conns, [&](const std::unique_ptr<Conn>& c) {
    return !c->active && c.get() != txn && PQstatus(c->get()) == CONNECTION_BAD;
  });
  for (auto& c : conns) {
    if (!c->active && c.get() != txn) {
      prepare(*c);
      return *c;
    }
  }
  if (conns.size() < kMaxConnections) {
    Conn& c = open();
    prepare(c);
    return c;
  }
  for (auto it = conns.rbegin(); it != conns.rend(); ++it) {
    if (it->get() != txn) {
      (*it)->active->bufferRest();
      prepare(**it);
      return **it;
    }
  }
  throw DataError("no hay una conexión PostgreSQL libre");
}

Conn& Pool::forRead() {
  if (!txn) return anyIdle();
  if (txn->active && canShareSnapshot()) {
    for (auto& c : conns) {
      if (!c->active && c.get() != txn && PQstatus(c->get()) == CONNECTION_OK) {
        prepare(*c);
        return *c;
      }
    }
    if (txn->active->streamed() && !txn->lent) {
      txn->active->lend();
      if (!txn->active) {
        prepare(*txn);
        return *txn;
      }
    }
    if (conns.size() < kMaxConnections) {
      Conn& c = open();
      prepare(c);
      return c;
    }
  }
  // The transaction's own connection: what it is still reading is taken into memory first.
  if (txn->active) txn->active->bufferRest();
  prepare(*txn);
  return *txn;
}

Conn& Pool::forWrite() {
  if (!txn) return anyIdle();
  if (txn->active) txn->active->bufferRest();
  // A commit would close the cursor of a read that lent the connection.
  if (txn->lent) txn->lent->bufferRest();
  prepare(*txn);
  return *txn;
}

// Brings a connection to the session's settings and, outside the transaction's own
// connection, into the transaction's snapshot (or out of an old one).
void Pool::prepare(Conn& c) {
  const std::uint64_t want = (canShareSnapshot() && &c != txn) ? txnId : 0;
  const bool settingsDue = c.settingsDone < settings.size();
  if (c.joined && (c.joined != want || settingsDue)) {
    // A setting made inside the joined transaction would vanish with its rollback.
    c.joined = 0;
    run(c, "ROLLBACK");
  }
  while (c.settingsDone < settings.size()) {
    run(c, settings[c.settingsDone]);
    ++c.settingsDone;
  }
  if (want && !c.joined) {
    run(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET TRANSACTION SNAPSHOT '" +
               snapshot + "'");
    c.joined = want;
  }
}

void Pool::settle(Conn& c) noexcept {
  if (!c.joined) return;
  const PGTransactionStatusType st = PQtransactionStatus(c.get());
  const std::uint64_t current = canShareSnapshot() ? txnId : 0;
  if (c.joined != current || st != PQTRANS_INTRANS) {
    if (st != PQTRANS_IDLE) runQuietly(c.get(), "ROLLBACK");
    c.joined = 0;
  }
}

// Follows the transaction state after one of the caller's statements, which may have been
// a BEGIN, COMMIT or ROLLBACK of its own.
void Pool::track(Conn& c) {
  const PGTransactionStatusType st = PQtransactionStatus(c.get());
  if (&c == txn) {
    if (st == PQTRANS_IDLE || st == PQTRANS_UNKNOWN)
      endTxn();
    else
      txnWrote = true;
  } else if (!txn && !c.joined && (st == PQTRANS_INTRANS || st == PQTRANS_INERROR)) {
    txn = &c;
    ++txnId;
    snapshot.clear();
    txnWrote = true;
  }
}

void Pool::endTxn() noexcept {
  spare.reset();
  txn = nullptr;
  snapshot.clear();
  txnWrote = false;
  for (auto& c : conns)
    if (!c->active) settle(*c);
}

namespace {

std::unique_ptr<Cursor> openCursor(const std::shared_ptr<Pool>& pool, std::string_view sql,
                                   const std::vector<Param>& params) {
  const std::string text = numbered(sql, params);
  const Values values(params);
  const bool reads = isReadStatement(sql);
  Conn& c = reads ? pool->forRead() : pool->forWrite();
  if (!reads && &c == pool->txn) pool->txnWrote = true;
  return std::make_unique<PgCursor>(pool, c, text, values, Ending::None);
}

}  // namespace

PostgresDatabase::PostgresDatabase(std::string_view conninfo) {
  refusePassword(conninfo);
  pool_ = std::make_shared<Pool>();
  pool_->conninfo = std::string(conninfo);
  pool_->open();
}

PostgresDatabase::~PostgresDatabase() = default;

std::string PostgresDatabase::describe() const {
  return "PostgreSQL database \"" + pool_->db + "\" on host " + pool_->host + " port " +
         pool_->port + " as user \"" + pool_->user + "\"";
}

std::unique_ptr<Cursor> PostgresDatabase::query(std::string_view sql,
                                                const std::vector<Param>& params) {
  return openCursor(pool_, sql, params);
}

std::unique_ptr<Cursor> PostgresDatabase::stream(std::string_view sql,
                                                 const std::vector<Param>& params) {
  const std::string k = pgsql::firstKeyword(sql);
  if (k != "SELECT" && k != "WITH" && k != "VALUES" && k != "TABLE") return query(sql, params);
  const std::string text = numbered(sql, params);
  const Values values(params);
  Conn& c = pool_->forRead();
  const bool inTxn = &c == pool_->txn || c.joined != 0;
  // A cursor lives in a transaction; outside one it gets its own, committed when it ends (a
  // read may still call a function that writes).
  if (!inTxn) run(c, "BEGIN");
  return std::make_unique<PgCursor>(pool_, c, text, values, inTxn ? Ending::None : Ending::Commit,
                                    Delivery::Batched);
}

void PostgresDatabase::exec(std::string_view sql, const std::vector<Param>& params) {
  const std::string text = numbered(sql, params);
  const Values values(params);
  Conn& c = pool_->forWrite();
  const int n = static_cast<int>(params.size());
  Result r;
  if (n == 0) {
    r.reset(PQexec(c.get(), text.c_str()));
  } else {
    const char* name = nullptr;
    try {
      name = preparedName(c, text, n);
    } catch (...) {
      pool_->track(c);
      throw;
    }
    r.reset(name ? PQexecPrepared(c.get(), name, n, values.ptrs.data(), nullptr, nullptr, 0)
                 : PQexecParams(c.get(), text.c_str(), n, nullptr, values.ptrs.data(), nullptr,
                                nullptr, 0));
  }
  const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  std::string error;
  if (isCopy(st)) {
    endCopy(c.get(), st);
    while (Result more{PQgetResult(c.get())}) {
    }
    error = "COPY is not taken through this channel";
  } else if (!statusOk(st)) {
    error = resultError(r.get(), c.get());
  }
  pool_->track(c);
  if (!error.empty()) throw DataError(error);
  if (isSessionSetting(sql)) {
    pool_->settings.emplace_back(sql);
    c.settingsDone = pool_->settings.size();
  }
}

std::unique_ptr<Cursor> PostgresDatabase::passThrough(std::string_view sql) {
  if (!pgsql::isSingleStatement(sql))
    throw DataError("solo se puede enviar una sentencia, y el texto tiene más");
  // Transaction control would reach past the read-only transaction it runs in.
  const std::string k = pgsql::firstKeyword(sql);
  if (k != "SELECT" && k != "WITH" && k != "VALUES" && k != "TABLE")
    throw DataError("solo se puede enviar una sentencia SELECT");
  // Even a superuser's session reads no file, reloads no configuration and signals no other
  // session through this channel.
  for (const std::string& f : pgsql::calledFunctions(sql))
    if (!passThroughFunctionAllowed(f)) throw DataError(passThroughFunctionMessage(f));
  Conn& c = pool_->forRead();
  const bool inTxn = &c == pool_->txn || c.joined != 0;
  // SET LOCAL ends with the rollback that ends the statement.
  const std::string limit =
      "; SET LOCAL statement_timeout = " + std::to_string(passThroughTimeout().count());
  run(c, (inTxn ? "SAVEPOINT kapor_pass; SET TRANSACTION READ ONLY" : "BEGIN READ ONLY") + limit +
             "; " + kPassThroughPlanning);
  return std::make_unique<PgCursor>(pool_, c, std::string(sql), Values({}),
                                    inTxn ? Ending::RollbackToSavepoint : Ending::Rollback,
                                    Delivery::SingleRow, passThroughTimeout());
}

void PostgresDatabase::beginWith(const char* sql) {
  if (pool_->txn) throw DataError("ya hay una transacción abierta");
  Conn& c = pool_->anyIdle();
  std::string snapshot;
  Result r(PQexec(c.get(), (std::string(sql) + "; SELECT pg_export_snapshot()").c_str()));
  if (r && PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1) {
    snapshot = PQgetvalue(r.get(), 0, 0);
  } else {
    // A server that cannot export snapshots: nested reads then wait for the open one.
    if (PQtransactionStatus(c.get()) != PQTRANS_IDLE) runQuietly(c.get(), "ROLLBACK");
    run(c, sql);
  }
  pool_->txn = &c;
  ++pool_->txnId;
  pool_->snapshot = std::move(snapshot);
  pool_->txnWrote = false;
}

void PostgresDatabase::beginInSnapshot(const std::string& snapshot) {
  if (pool_->txn) throw DataError("ya hay una transacción abierta");
  Conn& c = pool_->anyIdle();
  // The id is the server's own text (hexadecimal parts joined by '-'); nothing else goes in.
  if (snapshot.empty() ||
      snapshot.find_first_not_of("0123456789ABCDEFabcdef-") != std::string::npos)
    throw DataError("no snapshot to import");
  run(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET TRANSACTION SNAPSHOT '" + snapshot +
             "'");
  pool_->txn = &c;
  ++pool_->txnId;
  pool_->snapshot.clear();
  pool_->txnWrote = false;
}

std::function<void()> PostgresDatabase::canceller() {
  if (!pool_->txn) return {};
  std::shared_ptr<PGcancel> cancel(PQgetCancel(pool_->txn->get()), PQfreeCancel);
  if (!cancel) return {};
  return [cancel] {
    char why[256];
    PQcancel(cancel.get(), why, sizeof why);
  };
}

std::unique_ptr<Ahead> PostgresDatabase::sideAhead(
    std::function<std::unique_ptr<Cursor>(PostgresDatabase&)> read, ahead::Fallback fallback) {
  if (!pool_->canShareSnapshot()) return ahead::deferred(std::move(fallback));
  auto work = [conninfo = pool_->conninfo, settings = pool_->settings, snapshot = pool_->snapshot,
               spare = pool_->spare, limit = passThroughTimeout(),
               read = std::move(read)](ahead::Stop& stop) -> std::unique_ptr<Cursor> {
    std::unique_ptr<PostgresDatabase> side;
    std::function<void()> cancel;
    try {
      std::size_t done = 0;
      if (spare) side = spare->take();
      if (side) {
        done = spare->settings;
      } else {
        side = std::make_unique<PostgresDatabase>(conninfo);
      }
      for (std::size_t i = done; i < settings.size(); ++i) side->exec(settings[i]);
      side->setPassThroughTimeout(limit);
      side->beginInSnapshot(snapshot);
      cancel = side->canceller();
    } catch (const DataError&) {
      // No connection of its own (the server's limit, say): the read runs when taken.
      return nullptr;
    }
    if (!cancel || !stop.onStop(cancel)) return nullptr;
    auto rows = ahead::bufferRows(*read(*side));
    side->rollback();
    return rows;
  };
  auto job = ahead::startJob(std::move(work));
  if (!job) return ahead::deferred(std::move(fallback));
  return ahead::threaded(std::move(job), std::move(fallback));
}

std::unique_ptr<Ahead> PostgresDatabase::queryAhead(std::string_view sql,
                                                    const std::vector<Param>& params) {
  std::string text(sql);
  return sideAhead([text, params](PostgresDatabase& side) { return side.query(text, params); },
                   [this, text, params] { return query(text, params); });
}

std::unique_ptr<Ahead> PostgresDatabase::passThroughAhead(std::string_view sql) {
  std::string text(sql);
  return sideAhead([text](PostgresDatabase& side) { return side.passThrough(text); },
                   [this, text] { return passThrough(text); });
}

void PostgresDatabase::begin() { beginWith("BEGIN ISOLATION LEVEL REPEATABLE READ"); }

void PostgresDatabase::beginSnapshot() {
  beginWith("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  if (!pool_->canShareSnapshot()) return;
  auto spare = std::make_shared<SpareConnection>();
  spare->settings = pool_->settings.size();
  try {
    spare->opening = std::async(std::launch::async, [conninfo = pool_->conninfo,
                                                     settings = pool_->settings] {
      auto side = std::make_unique<PostgresDatabase>(conninfo);
      for (const auto& s : settings) side->exec(s);
      return side;
    });
  } catch (const std::system_error&) {
    return;  // no thread: the read sent ahead opens its connection itself
  }
  pool_->spare = std::move(spare);
}

void PostgresDatabase::commit() {
  if (!pool_->txn) throw DataError("no hay una transacción abierta");
  Conn& c = pool_->forWrite();
  Result r(PQexec(c.get(), "COMMIT"));
  const bool ok = r && PQresultStatus(r.get()) == PGRES_COMMAND_OK;
  const std::string error = ok ? std::string() : resultError(r.get(), c.get());
  const bool rolledBack = ok && std::string_view(PQcmdStatus(r.get())) == "ROLLBACK";
  // The server has ended the transaction either way.
  if (PQtransactionStatus(c.get()) != PQTRANS_IDLE) runQuietly(c.get(), "ROLLBACK");
  pool_->endTxn();
  if (!ok) throw DataError(error);
  if (rolledBack)
    throw DataError("la transacción se deshizo tras un error anterior; no se guardó nada");
}

void PostgresDatabase::rollback() {
  Conn* c = pool_->txn;
  if (!c) return;
  if (c->active) c->active->bufferRest();
  if (c->lent) c->lent->bufferRest();
  // Should it fail, the connection is gone and the server has rolled back already.
  runQuietly(c->get(), "ROLLBACK");
  pool_->endTxn();
}

bool PostgresDatabase::inTransaction() const { return pool_->txn != nullptr; }

std::string PostgresDatabase::sessionUser() const {
  // Asked at the start and again by the rights check; only a session setting changes it.
  if (userKnown_ && userSettings_ == pool_->settings.size()) return user_;
  auto c = openCursor(pool_, "SELECT session_user", {});
  user_ = c->next() ? std::string(c->text(0)) : std::string();
  userKnown_ = true;
  userSettings_ = pool_->settings.size();
  return user_;
}

std::unique_ptr<Database> openPostgres(std::string_view conninfo) {
  return std::make_unique<PostgresDatabase>(conninfo);
}

}  // namespace kapor::data
