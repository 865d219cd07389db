#include "data/database.hpp"

#include <cctype>
#include <charconv>
#include <cmath>

#include "base/text.hpp"
#include "data/period_partitions.hpp"
#include "data/postgres/postgres_database.hpp"
#include "data/sqlite/exact_sum.hpp"
#include "data/sqlite/sqlite_database.hpp"

namespace kapor::data {

namespace {

bool isPostgresTarget(std::string_view t) {
  return t.starts_with("postgresql://") || t.starts_with("postgres://") ||
         t.starts_with("service=") || t.find('=') != std::string_view::npos;
}

std::int64_t toLong(double v) { return static_cast<std::int64_t>(std::llround(v)); }

Param fieldParam(const Record& r, int i) {
  switch (r.def().field(i).type) {
    case FieldType::Text:
      return r.text(i);
    case FieldType::Real:
      return r.real(i);
    case FieldType::Long:
      return toLong(r.real(i));
  }
  return nullptr;
}

// "CAMPO", "T.CAMPO" or "T:CAMPO", optionally followed by ASC or DESC.
std::string orderItem(const TableDef& t, std::string_view item) {
  std::string s = trim(item);
  std::string dir;
  const auto space = s.find_last_of(" \t");
  if (space != std::string::npos) {
    std::string last = upper(s.substr(space + 1));
    if (last == "ASC" || last == "DESC") {
      dir = " " + last;
      s = trim(s.substr(0, space));
    }
  }
  std::string_view name = s;
  const auto dot = name.find_first_of(".:");
  if (dot != std::string_view::npos && iequals(name.substr(0, dot), t.name))
    name = name.substr(dot + 1);
  const int i = t.fieldIndex(name);
  if (i < 0) throw DataError("no hay un campo " + s + " en " + t.name + " para ordenar");
  return t.name + "." + t.field(i).name + dir;
}

}  // namespace

// A key value as the stored field would hold it: texts clipped and cut to the width the way
// an assignment to the field cuts them, numbers parsed.
Param keyParam(const TableDef& t, int field, std::string_view v) {
  const FieldDef& f = t.field(field);
  if (f.type == FieldType::Text) {
    std::string_view c = clipView(v);
    if (f.width > 0 && c.size() > static_cast<std::size_t>(f.width))
      return fitChars(c, static_cast<std::size_t>(f.width));
    return std::string(c);
  }
  std::string s = trim(v);
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  if (f.type == FieldType::Long) {
    std::int64_t l = 0;
    auto [p, ec] = std::from_chars(b, e, l);
    if (s.empty() || (ec == std::errc() && p == e)) return l;
  } else {
    double d = 0;
    auto [p, ec] = std::from_chars(b, e, d);
    if (s.empty() || (ec == std::errc() && p == e)) return d;
  }
  throw DataError("no es un número: '" + s + "' para el campo de la llave " + t.name + "." +
                  f.name);
}

std::string exactSum(Dialect dialect, std::string_view x) {
  const char* sum = dialect == Dialect::Postgres ? "SUM" : kExactSumFunction;
  return std::string(sum) + "(" + std::string(x) + ")";
}

std::unique_ptr<Database> openDatabase(std::string_view target, bool create) {
  if (isPostgresTarget(target)) return openPostgres(target);
  return std::make_unique<SqliteDatabase>(std::string(target), create);
}

namespace {

// An index an earlier version made under the same name with other columns is dropped, to be
// made again as the schema has it: CREATE INDEX IF NOT EXISTS alone would keep the old one.
void dropChangedIndexes(Database& db, const TableDef& t) {
  auto compact = [](std::string_view s) {
    std::string out;
    for (char c : s)
      if (c != ' ' && c != '"')
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  for (const auto& ix : t.indexes) {
    std::unique_ptr<Cursor> c =
        db.dialect() == Dialect::Sqlite
            ? db.query("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?", {ix.name})
            : db.query(
                  "SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() "
                  "AND indexname = ?",
                  {lower(ix.name)});
    if (!c->next()) continue;
    // SQLite keeps the statement as given, PostgreSQL gives "... USING btree (a, b)".
    const std::string have = compact(c->text(0)), want = compact(indexColumns(ix, db.dialect()));
    c.reset();  // SQLite drops nothing while the schema is being read
    if (have.size() < want.size() || have.compare(have.size() - want.size(), want.size(), want))
      db.exec("DROP INDEX " + ix.name);
  }
}

}  // namespace

void createSchema(Database& db, const SchemaOptions& options) {
  const bool partitioned = options.partitionByPeriod;
  if (partitioned && db.dialect() != Dialect::Postgres)
    throw DataError("MCN is partitioned by period on PostgreSQL only");
  // One transaction: a failure leaves no half-made schema behind.
  db.begin();
  try {
    if (partitioned && !movementsPartitioned(db) &&
        db.query("SELECT 1 WHERE to_regclass('mcn') IS NOT NULL")->next())
      throw DataError(
          "MCN already exists without partitions; its movements would have to move "
          "to a partitioned table first");
    // SQLite plans from the statistics ANALYZE left: an index made after them has none, and
    // the planner would take it for a better one than it is. Whatever this makes in a database
    // that has statistics gets its own.
    const bool sqlite = db.dialect() == Dialect::Sqlite;
    const bool analyzed =
        sqlite &&
        db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1'")
            ->next();
    std::vector<std::string> made;
    for (const auto& t : allTables()) {
      const bool divided = partitioned && t.name == "MCN";
      if (!divided) dropChangedIndexes(db, t);
      std::vector<std::string> missing;
      if (analyzed)
        for (const auto& ix : t.indexes)
          if (!db.query("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?",
                        {ix.name})
                   ->next())
            missing.push_back(ix.name);
      for (const auto& stmt : divided ? partitionedMovementsDdl() : ddl(t, db.dialect()))
        db.exec(stmt);
      made.insert(made.end(), missing.begin(), missing.end());
    }
    for (const auto& name : made) db.exec("ANALYZE " + name);
    db.commit();
  } catch (...) {
    db.rollback();
    throw;
  }
}

std::string selectList(const TableDef& t) {
  // Qualified so that a join with a table sharing field names (DESCRIPCION) stays unambiguous;
  // unquoted like the DDL, so PostgreSQL folds them alike.
  std::string s;
  for (const auto& f : t.fields) {
    if (!s.empty()) s += ", ";
    s += t.name + "." + f.name;
  }
  return s;
}

std::string selectList(const TableDef& t, const std::vector<int>& fields) {
  std::string s;
  for (int i : fields) {
    if (!s.empty()) s += ", ";
    s += t.name + "." + t.field(i).name;
  }
  return s;
}

void loadFields(const Cursor& c, Record& r, const std::vector<int>& fields) {
  for (std::size_t j = 0; j < fields.size(); ++j) {
    const int i = fields[j], col = static_cast<int>(j);
    if (r.isNumeric(i))
      r.setReal(i, c.real(col));
    else
      r.setText(i, c.text(col));
  }
}

void loadRecord(const Cursor& c, Record& r, int first) {
  const TableDef& t = r.def();
  for (int i = 0; i < static_cast<int>(t.fields.size()); ++i) {
    const int col = first + i;
    if (t.field(i).type == FieldType::Text)
      r.setText(i, c.text(col));
    else
      r.setReal(i, c.real(col));
  }
}

bool fetchByKey(Database& db, Record& r, const std::vector<std::string>& key) {
  const TableDef& t = r.def();
  if (t.key.empty()) throw DataError("la tabla " + t.name + " no tiene llave");
  if (key.size() != t.key.size())
    throw DataError("the key of " + t.name + " takes " + std::to_string(t.key.size()) +
                    " values, " + std::to_string(key.size()) + " given");
  Database::KeyedReads* kept = db.keyedReads();
  std::pair<const TableDef*, std::vector<std::string>> id;
  if (kept) {
    id = {&t, key};
    if (auto it = kept->rows.find(id); it != kept->rows.end()) {
      if (!it->second) {
        r.clear();
        return false;
      }
      r = *it->second;
      return true;
    }
  }
  std::string sql = "SELECT " + selectList(t) + " FROM " + t.name + " WHERE ";
  std::vector<Param> params;
  for (std::size_t k = 0; k < key.size(); ++k) {
    const int f = t.fieldIndex(t.key[k]);
    if (f < 0) throw DataError("el campo de la llave " + t.key[k] + " no es de " + t.name);
    if (k > 0) sql += " AND ";
    sql += t.name + "." + t.field(f).name + " = ?";
    params.push_back(keyParam(t, f, key[k]));
  }
  auto c = db.query(sql, params);
  const bool found = c->next();
  if (found)
    loadRecord(*c, r);
  else
    r.clear();
  // Past this many rows a run that asks for every key of a large table keeps no more of them.
  constexpr std::size_t kKeptRows = 20000;
  if (kept && kept->rows.size() < kKeptRows)
    kept->rows.emplace(std::move(id), found ? std::optional<Record>(r) : std::nullopt);
  return found;
}

void Database::keepKeyedReads(bool on) {
  if (!on)
    keyed_.reset();
  else if (!keyed_)
    keyed_ = std::make_unique<KeyedReads>();
}

std::unique_ptr<Cursor> readTable(Database& db, const TableDef& t, std::string_view where,
                                  const std::vector<Param>& params, std::string_view orderBy) {
  std::string sql = "SELECT " + selectList(t) + " FROM " + t.name;
  if (!trim(where).empty()) sql += " WHERE " + std::string(where);
  if (!trim(orderBy).empty()) {
    // Field names only: an order never carries SQL of its own.
    sql += " ORDER BY ";
    std::size_t start = 0;
    bool firstItem = true;
    while (start <= orderBy.size()) {
      auto comma = orderBy.find(',', start);
      if (comma == std::string_view::npos) comma = orderBy.size();
      std::string_view item = orderBy.substr(start, comma - start);
      if (!trim(item).empty()) {
        if (!firstItem) sql += ", ";
        sql += orderItem(t, item);
        firstItem = false;
      }
      start = comma + 1;
    }
  }
  return db.query(sql, params);
}

void insertRecord(Database& db, const Record& r) {
  const TableDef& t = r.def();
  const int identity = identityField(t);
  // A zero number is left to the database to assign.
  const bool assign = identity >= 0 && r.real(identity) == 0;
  std::string cols;
  std::string marks;
  std::vector<Param> params;
  params.reserve(t.fields.size());
  for (int i = 0; i < static_cast<int>(t.fields.size()); ++i) {
    if (assign && i == identity) continue;
    if (!cols.empty()) {
      cols += ", ";
      marks += ", ";
    }
    cols += t.field(i).name;
    marks += "?";
    params.push_back(fieldParam(r, i));
  }
  // The same text each time, so the backend reuses its prepared statement.
  db.exec("INSERT INTO " + t.name + " (" + cols + ") VALUES (" + marks + ")", params);
}

}  // namespace kapor::data
