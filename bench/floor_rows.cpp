// The floor of a detailed report: its rows streamed from the database in the report's order and
// its printed lines formatted to a file, with a total line at every break, and nothing else (no
// pages, no lookups). bench/run times it beside the report.
//
//   floor_rows --db TARGET --sql SELECT --breaks N --lines each|groups --out FILE
//              [--set NAME=VALUE]...
//
// The statement's columns are the N break fields (outermost first), the texts a line prints,
// then the nature and the value. "each" prints a line per row; "groups" a line per innermost
// group, with the texts of its first row. --set runs "SET NAME = VALUE" first (PostgreSQL).
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
  std::string db, sql, out = "/dev/null";
  int breaks = 0;
  bool each = true;
  std::vector<std::string> sets;
};

// Amounts as the reports print them: two decimals and thousands separators, from the cents.
void amount(std::string& line, double v, int width) {
  long long c = std::llround(v * 100);
  const bool negative = c < 0;
  if (negative) c = -c;
  char digits[32];
  int n = 0;
  digits[n++] = static_cast<char>('0' + c % 10);
  c /= 10;
  digits[n++] = static_cast<char>('0' + c % 10);
  c /= 10;
  digits[n++] = '.';
  int group = 0;
  do {
    if (group == 3) {
      digits[n++] = ',';
      group = 0;
    }
    digits[n++] = static_cast<char>('0' + c % 10);
    c /= 10;
    ++group;
  } while (c > 0);
  if (negative) digits[n++] = '-';
  for (int i = n; i < width; ++i) line += ' ';
  while (n > 0) line += digits[--n];
}

void text(std::string& line, std::string_view s, std::size_t width) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.size() > width) s = s.substr(0, width);
  line.append(s);
  line.append(width + 1 - s.size(), ' ');
}

// Walks the rows: breaks, totals per level, lines.
class Printer {
 public:
  Printer(const Options& o, int columns, std::FILE* out)
      : o_(o), texts_(columns - o.breaks - 2), out_(out), totals_(o.breaks + 1) {
    if (texts_ < 0) throw std::invalid_argument("fewer columns than breaks, nature and value");
  }

  template <class Row>  // Row(i) gives column i as a string_view
  void row(const Row& r) {
    const int n = o_.breaks;
    int changed = n;
    if (started_) {
      for (int i = 0; i < n; ++i)
        if (r(i) != std::string_view(keys_[i])) {
          changed = i;
          break;
        }
      close(changed);
    } else {
      changed = 0;
      keys_.assign(n, {});
      started_ = true;
    }
    for (int i = changed; i < n; ++i) keys_[i] = std::string(r(i));
    if (!o_.each && changed < n) {
      first_.clear();
      for (int i = 0; i < texts_; ++i) first_.emplace_back(r(n + i));
    }
    const bool debit = r(n + texts_) == "DB";
    const double v = std::strtod(std::string(r(n + texts_ + 1)).c_str(), nullptr);
    for (auto& t : totals_) (debit ? t.first : t.second) += v;
    if (o_.each) {
      line_.clear();
      for (int i = 0; i < texts_; ++i) text(line_, r(n + i), 20);
      amount(line_, debit ? v : 0, 17);
      amount(line_, debit ? 0 : v, 17);
      emit();
    }
    ++rows_;
  }

  void finish() {
    if (started_) close(0);
    line_ = "Total General ";
    amount(line_, totals_[o_.breaks].first, 17);
    amount(line_, totals_[o_.breaks].second, 17);
    emit();
  }

  long rows() const { return rows_; }
  long lines() const { return lines_; }

 private:
  // Footers of the levels from the innermost out to `level`, each with its totals.
  void close(int level) {
    for (int i = o_.breaks - 1; i >= level; --i) {
      line_.clear();
      if (!o_.each && i == o_.breaks - 1)
        for (const auto& t : first_) text(line_, t, 20);
      else
        text(line_, keys_[i], 20);
      amount(line_, totals_[i].first, 17);
      amount(line_, totals_[i].second, 17);
      emit();
      totals_[i] = {0, 0};
    }
  }
  void emit() {
    line_ += '\n';
    if (std::fwrite(line_.data(), 1, line_.size(), out_) != line_.size())
      throw std::runtime_error("cannot write the lines");
    ++lines_;
  }

  const Options& o_;
  int texts_;
  std::FILE* out_;
  std::vector<std::pair<double, double>> totals_;  // per level, the last the general total
  std::vector<std::string> keys_, first_;
  std::string line_;
  bool started_ = false;
  long rows_ = 0, lines_ = 0;
};

void sqliteRows(const Options& o, std::FILE* out, std::optional<Printer>& p) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(o.db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open " + o.db);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, o.sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(st, sqlite3_finalize);
  p.emplace(o, sqlite3_column_count(st), out);
  auto col = [&](int i) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return std::string_view(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
  };
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) p->row(col);
  if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

void pgRows(const Options& o, std::FILE* out, std::optional<Printer>& p) {
  std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(o.db.c_str()), PQfinish);
  if (PQstatus(c.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c.get()));
  for (const auto& s : o.sets) {
    const auto eq = s.find('=');
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(
        PQexec(c.get(), ("SET " + s.substr(0, eq) + " = " + s.substr(eq + 1)).c_str()), PQclear);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
      throw std::runtime_error(PQerrorMessage(c.get()));
  }
  // The whole result at once, as psql takes it: the fastest way through libpq.
  std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c.get(), o.sql.c_str()), PQclear);
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(c.get()));
  p.emplace(o, PQnfields(r.get()), out);
  const int rows = PQntuples(r.get());
  for (int k = 0; k < rows; ++k)
    p->row([&](int i) {
      return std::string_view(PQgetvalue(r.get(), k, i),
                              static_cast<std::size_t>(PQgetlength(r.get(), k, i)));
    });
}

}  // namespace

int main(int argc, char** argv) try {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "--db")
      o.db = value();
    else if (a == "--sql")
      o.sql = value();
    else if (a == "--breaks")
      o.breaks = std::stoi(value());
    else if (a == "--lines")
      o.each = value() == "each";
    else if (a == "--out")
      o.out = value();
    else if (a == "--set")
      o.sets.push_back(value());
    else
      throw std::invalid_argument("unknown option " + a);
  }
  if (o.db.empty() || o.sql.empty()) throw std::invalid_argument("--db and --sql are required");
  std::FILE* out = std::fopen(o.out.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + o.out);
  static char buffer[1 << 16];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  std::optional<Printer> p;
  const bool pg = o.db.find('=') != std::string::npos || o.db.rfind("postgres", 0) == 0;
  pg ? pgRows(o, out, p) : sqliteRows(o, out, p);
  if (p) p->finish();
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + o.out);
  if (p) std::fprintf(stderr, "floor_rows: %ld rows, %ld lines\n", p->rows(), p->lines());
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "floor_rows: %s\n", e.what());
  return 1;
}
