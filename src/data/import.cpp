#include "data/import.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "base/text.hpp"
#include "data/period_partitions.hpp"

namespace kapor::data {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Thrown inside the reader and the row checks; importCsv adds the file name.
struct RowError {
  std::size_t line;
  std::string reason;
};

// Well-formed UTF-8 without NUL bytes (which a text column cannot carry through clipping).
bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    const auto c1 = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    if (c >= 0xC2 && c <= 0xDF && cont(1)) {
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2) && !(c == 0xE0 && c1 < 0xA0) &&
               !(c == 0xED && c1 > 0x9F)) {
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3) &&
               !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 > 0x8F)) {
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

// RFC 4180 records read through a buffer, so a file of any size streams in constant memory.
class CsvReader {
 public:
  explicit CsvReader(std::FILE* f) : f_(f), buf_(1 << 20) {
    fill();
    if (end_ - pos_ >= 3 && std::memcmp(buf_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
  }

  // ';' only when the first line has no ',' but has a ';'.
  char detectSeparator() const {
    bool semicolon = false;
    for (std::size_t i = pos_; i < end_ && buf_[i] != '\n' && buf_[i] != '\r'; ++i) {
      if (buf_[i] == ',') return ',';
      if (buf_[i] == ';') semicolon = true;
    }
    return semicolon ? ';' : ',';
  }

  bool readError() const { return std::ferror(f_) != 0; }

  // Limits of one record, so that memory stays bounded whatever the file holds.
  struct Limits {
    std::size_t fields;      // more is an error
    std::string fieldsWhy;   // names that limit in the message ("los 5 del encabezado")
    std::size_t fieldBytes;  // a longer field is an error
    std::string bytesWhy;    // "cabe en la columna más ancha de MCN"
  };

  // Reads the next record into fields[0..count); false at the end of the file. `line` is the
  // line where the record starts.
  bool next(std::vector<std::string>& fields, std::size_t& count, std::size_t& line, char sep,
            const Limits& limits) {
    int c = get();
    while (c == '\n' || c == '\r') {  // empty lines carry nothing
      endOfLine(c);
      c = get();
    }
    if (c == kEof) return false;
    line = line_;
    count = 0;
    auto tooLong = [&] {
      return RowError{line, "el campo " + std::to_string(count) + " es más largo de lo que " +
                                limits.bytesWhy + " (" + std::to_string(limits.fieldBytes) +
                                " bytes)"};
    };
    for (;;) {
      if (count == limits.fields) throw RowError{line, "más campos que " + limits.fieldsWhy};
      if (count == fields.size()) fields.emplace_back();
      std::string& field = fields[count++];
      field.clear();
      if (c == '"') {
        for (;;) {
          c = get();
          if (c == kEof) throw RowError{line, "un campo entre comillas no se cierra"};
          if (c == '"') {
            if (peek() != '"') break;
            get();
          } else if (c == '\n') {
            ++line_;
          } else if (c == '\r' && peek() != '\n') {
            ++line_;
          }
          if (field.size() == limits.fieldBytes) throw tooLong();
          field.push_back(static_cast<char>(c));
        }
        c = get();
        if (c != sep && c != '\n' && c != '\r' && c != kEof)
          throw RowError{
              line, "texto después de la comilla de cierre del campo " + std::to_string(count)};
      } else {
        while (c != sep && c != '\n' && c != '\r' && c != kEof) {
          if (c == '"')
            throw RowError{line,
                           "una comilla dentro del campo sin comillas " + std::to_string(count)};
          if (field.size() == limits.fieldBytes) throw tooLong();
          field.push_back(static_cast<char>(c));
          c = get();
        }
      }
      if (c == sep) {
        c = get();
        continue;
      }
      if (c != kEof) endOfLine(c);
      return true;
    }
  }

 private:
  static constexpr int kEof = -1;

  void fill() {
    pos_ = 0;
    end_ = std::fread(buf_.data(), 1, buf_.size(), f_);
  }
  int get() {
    if (pos_ == end_) {
      fill();
      if (end_ == 0) return kEof;
    }
    return static_cast<unsigned char>(buf_[pos_++]);
  }
  int peek() {
    if (pos_ == end_) {
      fill();
      if (end_ == 0) return kEof;
    }
    return static_cast<unsigned char>(buf_[pos_]);
  }
  // CRLF, LF and a lone CR each end one line.
  void endOfLine(int c) {
    if (c == '\r' && peek() == '\n') get();
    ++line_;
  }

  std::FILE* f_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::size_t line_ = 1;
};

// Blanks around a number are allowed; a NUL byte is not a blank, and one sign at most.
std::optional<std::string> numberText(std::string_view v) {
  if (v.find('\0') != std::string_view::npos) return std::nullopt;
  std::string t = trim(v);
  if (t.size() > 1 && t[0] == '+' && (t[1] == '-' || t[1] == '+')) return std::nullopt;
  return t;
}

std::optional<double> parseReal(std::string_view v) {
  const std::optional<std::string> text = numberText(v);
  if (!text) return std::nullopt;
  const std::string& t = *text;
  if (t.empty()) return 0.0;
  const char* b = t.data();
  const char* e = b + t.size();
  if (*b == '+') ++b;
  double d = 0;
  auto [p, ec] = std::from_chars(b, e, d);
  if (ec != std::errc() || p != e || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<std::int64_t> parseLong(std::string_view v) {
  const std::optional<std::string> text = numberText(v);
  if (!text) return std::nullopt;
  const std::string& t = *text;
  if (t.empty()) return 0;
  const char* b = t.data();
  const char* e = b + t.size();
  if (*b == '+') ++b;
  std::int64_t l = 0;
  auto [p, ec] = std::from_chars(b, e, l);
  if (ec != std::errc() || p != e) return std::nullopt;
  return l;
}

// A value as a message shows it: control bytes as \xNN.
std::string printable(std::string_view v) {
  std::string out;
  for (char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      static const char* hex = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// Checks one value against its field and leaves what is stored in `out`.
void toParam(const FieldDef& f, std::string_view v, std::size_t line, Param& out) {
  switch (f.type) {
    case FieldType::Text: {
      if (!validUtf8(v)) throw RowError{line, f.name + ": no es texto UTF-8 válido"};
      std::string_view c = clipView(v);
      const std::size_t n = charCount(c);
      if (f.width > 0 && n > static_cast<std::size_t>(f.width))
        throw RowError{line, f.name + ": " + std::to_string(n) + " caracteres, más que sus " +
                                 std::to_string(f.width)};
      if (auto* s = std::get_if<std::string>(&out))
        s->assign(c);
      else
        out = std::string(c);
      return;
    }
    case FieldType::Real:
      if (auto d = parseReal(v)) {
        out = *d;
        return;
      }
      throw RowError{line, f.name + ": no es un número: '" + printable(v) + "'"};
    case FieldType::Long:
      if (auto l = parseLong(v)) {
        out = *l;
        return;
      }
      throw RowError{line, f.name + ": no es un número entero: '" + printable(v) + "'"};
  }
}

// Loading an empty table, its indexes are built once at the end: far faster than keeping them
// row by row (a million postings: about 16 s against 40 s). The drop is part of the import's
// transaction, so a failed import keeps them. Returns the statements that rebuild them.
std::vector<std::string> dropIndexesOfEmptyTable(Database& db, const TableDef& t) {
  std::vector<std::string> rebuild;
  if (t.indexes.empty() || db.query("SELECT 1 FROM " + t.name + " LIMIT 1")->next()) return rebuild;
  for (auto& stmt : ddl(t, db.dialect()))
    if (stmt.starts_with("CREATE INDEX ")) rebuild.push_back(std::move(stmt));
  for (const auto& ix : t.indexes) db.exec("DROP INDEX IF EXISTS " + ix.name);
  return rebuild;
}

// Numbers given in the file do not move PostgreSQL's identity sequence; without this the next
// posting the database numbers itself would collide with an imported one.
void advanceIdentity(Database& db, const TableDef& t, const std::vector<int>& columns) {
  const int identity = identityField(t);
  if (db.dialect() != Dialect::Postgres || identity < 0 ||
      std::find(columns.begin(), columns.end(), identity) == columns.end())
    return;
  const std::string& id = t.field(identity).name;
  auto c = db.query("SELECT setval(pg_get_serial_sequence('" + t.name + "', '" + lower(id) +
                    "'), MAX(" + id + ")) FROM " + t.name + " HAVING MAX(" + id + ") > 0");
  while (c->next()) {
  }
}

// The error that made us roll back is the one to report.
void rollbackQuietly(Database& db) {
  try {
    db.rollback();
  } catch (const std::exception&) {
  }
}

// Rows go in many to a statement: one round trip per batch instead of per row, which is most
// of the time on a server. Each batch runs under a savepoint, so when the database refuses one
// (a duplicate key) its rows are replayed one by one to name the line.
class BatchInsert {
 public:
  BatchInsert(Database& db, const TableDef& t, const std::vector<int>& columns)
      : db_(db),
        cols_(columns.size()),
        maxRows_(std::clamp<std::size_t>(2000 / std::max<std::size_t>(cols_, 1), 1, 200)),
        params_(maxRows_ * cols_) {
    head_ = "INSERT INTO " + t.name + " (";
    row_ = "(";
    for (std::size_t j = 0; j < cols_; ++j) {
      head_ += (j ? ", " : "") + t.field(columns[j]).name;
      row_ += j ? ", ?" : "?";
    }
    head_ += ") VALUES ";
    row_ += ")";
    fullSql_ = sqlFor(maxRows_);
    lines_.reserve(maxRows_);
  }

  // The parameter slots of the next row, to be filled before the next call.
  Param* add(std::size_t line) {
    if (lines_.size() == maxRows_) flush();
    lines_.push_back(line);
    return &params_[(lines_.size() - 1) * cols_];
  }

  void flush() {
    const std::size_t n = lines_.size();
    if (n == 0) return;
    db_.exec("SAVEPOINT kapor_import");
    try {
      if (n == maxRows_)
        db_.exec(fullSql_, params_);
      else
        db_.exec(sqlFor(n), std::vector<Param>(params_.begin(), params_.begin() + n * cols_));
      db_.exec("RELEASE SAVEPOINT kapor_import");
    } catch (const DataError& e) {
      // A full disk (or memory) makes SQLite end the whole transaction: its own words are the
      // reason, not the savepoint that went with it.
      if (!db_.inTransaction()) throw RowError{lines_.front(), e.what()};
      try {
        db_.exec("ROLLBACK TO SAVEPOINT kapor_import");
      } catch (const DataError&) {
        throw RowError{lines_.front(), e.what()};
      }
      const std::string one = sqlFor(1);
      for (std::size_t k = 0; k < n; ++k) {
        try {
          db_.exec(one, std::vector<Param>(params_.begin() + k * cols_,
                                           params_.begin() + (k + 1) * cols_));
        } catch (const DataError& rowError) {
          throw RowError{lines_[k], rowError.what()};
        }
      }
      throw RowError{lines_.front(), e.what()};
    }
    lines_.clear();
  }

 private:
  std::string sqlFor(std::size_t rows) const {
    std::string sql = head_;
    for (std::size_t k = 0; k < rows; ++k) sql += (k ? ", " : "") + row_;
    return sql;
  }

  Database& db_;
  std::size_t cols_;
  std::size_t maxRows_;
  std::vector<Param> params_;
  std::vector<std::size_t> lines_;
  std::string head_;
  std::string row_;
  std::string fullSql_;
};

}  // namespace

ImportResult importCsv(Database& db, const TableDef& table, const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw ImportError(path + ": no se pudo abrir: " + std::strerror(errno));
  CsvReader reader(file.get());
  const char sep = reader.detectSeparator();

  std::vector<std::string> cells;
  std::size_t count = 0;
  std::size_t line = 1;
  std::vector<int> columns;  // field index of each column of the file
  // No field of a good file is longer than the widest column holds (four bytes a character at
  // most), nor a number longer than 64; no record has more fields than the header.
  std::size_t widest = 16;
  for (const auto& f : table.fields)
    if (f.type == FieldType::Text) widest = std::max(widest, static_cast<std::size_t>(f.width));
  CsvReader::Limits limits{
      table.fields.size(),
      "los " + std::to_string(table.fields.size()) + " de la tabla " + table.name, 4 * widest,
      "cabe en la columna más ancha de " + table.name};
  try {
    if (!reader.next(cells, count, line, sep, limits))
      throw RowError{1, "no hay fila de encabezado"};
    for (std::size_t j = 0; j < count; ++j) {
      const std::string name = trim(cells[j]);
      const int f = table.fieldIndex(name);
      if (f < 0)
        throw RowError{line, "columna desconocida " + name + " para la tabla " + table.name};
      for (int seen : columns)
        if (seen == f) throw RowError{line, "la columna " + name + " está dos veces"};
      columns.push_back(f);
    }
  } catch (const RowError& e) {
    throw ImportError(path + ":" + std::to_string(e.line) + ": " + e.reason);
  }

  // Fields left out take the defaults of the table (blank text, 0, the next number).
  ImportResult result;
  db.begin();
  try {
    const std::vector<std::string> rebuild = dropIndexesOfEmptyTable(db, table);
    // Movements of a month without its partition get one before they go in.
    std::optional<PeriodPartitions> periods;
    int jAno = -1, jMes = -1;
    if (table.name == "MCN") {
      periods.emplace(db);
      for (std::size_t j = 0; j < columns.size(); ++j) {
        if (table.field(columns[j]).name == "ANO") jAno = static_cast<int>(j);
        if (table.field(columns[j]).name == "MES") jMes = static_cast<int>(j);
      }
      if (!periods->active() || jAno < 0 || jMes < 0) periods.reset();
    }
    BatchInsert insert(db, table, columns);
    limits.fields = columns.size();
    limits.fieldsWhy = "los " + std::to_string(columns.size()) + " del encabezado";
    while (reader.next(cells, count, line, sep, limits)) {
      if (count != columns.size())
        throw RowError{line, std::to_string(count) + " campos donde el encabezado tiene " +
                                 std::to_string(columns.size())};
      Param* row = insert.add(line);
      for (std::size_t j = 0; j < count; ++j)
        toParam(table.field(columns[j]), cells[j], line, row[j]);
      if (periods)
        periods->ensure(std::get<std::string>(row[jAno]), std::get<std::string>(row[jMes]));
      ++result.rows;
    }
    if (reader.readError()) throw RowError{line, "error de lectura"};
    insert.flush();
    for (const auto& stmt : rebuild) db.exec(stmt);
    advanceIdentity(db, table, columns);
    db.commit();
  } catch (const RowError& e) {
    rollbackQuietly(db);
    throw ImportError(path + ":" + std::to_string(e.line) + ": " + e.reason);
  } catch (...) {
    rollbackQuietly(db);
    throw;
  }
  return result;
}

}  // namespace kapor::data
