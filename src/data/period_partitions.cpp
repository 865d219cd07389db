#include "data/period_partitions.hpp"

#include <string>

#include "data/schema.hpp"

namespace kapor::data {

namespace {

bool digits(std::string_view s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::vector<std::string> partitionedMovementsDdl() {
  std::vector<std::string> out = ddl(table("MCN"), Dialect::Postgres, {"ANO", "MES"});
  out.insert(out.begin() + 1, "CREATE TABLE IF NOT EXISTS MCN_DEFAULT PARTITION OF MCN DEFAULT");
  return out;
}

bool movementsPartitioned(Database& db) {
  if (db.dialect() != Dialect::Postgres) return false;
  auto c = db.query("SELECT relkind FROM pg_class WHERE oid = to_regclass('mcn')");
  return c->next() && c->text(0) == "p";
}

bool movementsHaveRows(Database& db) {
  if (db.dialect() == Dialect::Postgres) {
    // The leaves only of a partitioned MCN (a plain table is its own tree's only row, at level
    // 0). Their names come from the catalog, quoted as needed; a leaf the user may not read
    // directly sends the question to MCN itself.
    std::vector<std::string> leaves;
    bool readable = true;
    {
      // The default partition last: it holds only the rows of periods without one of their own.
      auto c = db.query(
          "SELECT t.relid::regclass::text, has_table_privilege(t.relid, 'SELECT') FROM "
          "pg_partition_tree(to_regclass('mcn')) t JOIN pg_class c ON c.oid = t.relid "
          "WHERE t.isleaf AND t.level > 0 "
          "ORDER BY pg_get_expr(c.relpartbound, c.oid) = 'DEFAULT', t.relid DESC");
      while (c->next()) {
        leaves.emplace_back(c->text(0));
        if (c->text(1) != "t") readable = false;
      }
    }
    if (!leaves.empty() && readable) {
      for (const std::string& leaf : leaves)
        if (db.query("SELECT 1 FROM ONLY " + leaf + " LIMIT 1")->next()) return true;
      return false;
    }
  }
  return db.query("SELECT 1 FROM MCN LIMIT 1")->next();
}

PeriodPartitions::PeriodPartitions(Database& db) : db_(db), active_(movementsPartitioned(db)) {}

void PeriodPartitions::ensure(std::string_view ano, std::string_view mes) {
  if (!active_ || !digits(ano, 4) || !digits(mes, 2)) return;
  std::pair<std::string, std::string> period(ano, mes);
  if (known_.count(period)) return;
  // Only digits reach the statements below: the period cannot change what they do.
  const std::string &a = period.first, &m = period.second;
  const std::string name = "MCN_" + a + "_" + m;
  auto c = db_.query("SELECT to_regclass(?) IS NOT NULL", {name});
  if (!(c->next() && c->text(0) == "t")) {
    // MES holds two characters: from (ANO, "06") to (ANO, "07") holds month 06 alone ("9:"
    // follows "99"). The period's rows that others wrote before it had a partition are in the
    // default one, and a partition cannot be attached while they are.
    const int after = std::stoi(m) + 1;
    const std::string next = after > 99
                                 ? std::string("9:")
                                 : std::string(1, char('0' + after / 10)) + char('0' + after % 10);
    const std::string where = "ANO = '" + a + "' AND MES = '" + m + "'";
    db_.exec("CREATE TABLE " + name + " (LIKE MCN INCLUDING DEFAULTS)");
    db_.exec("WITH moved AS (DELETE FROM MCN_DEFAULT WHERE " + where +
             " RETURNING *) INSERT INTO " + name + " SELECT * FROM moved");
    db_.exec("ALTER TABLE MCN ATTACH PARTITION " + name + " FOR VALUES FROM ('" + a + "', '" + m +
             "') TO ('" + a + "', '" + next + "')");
  }
  known_.insert(std::move(period));
}

}  // namespace kapor::data
