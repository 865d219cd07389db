#pragma once
// The one schema definition: every table the module reads, and the tables our services need.
// It yields the DDL for each backend and the field table used by records, views and expressions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kapor::data {

enum class Dialect { Sqlite, Postgres };

enum class FieldType {
  Text,  // fixed-width text, held clipped
  Real,  // amounts: NUMERIC(18,2) on PostgreSQL, REAL on SQLite
  Long   // integers
};

struct FieldDef {
  std::string name;  // upper case, as in SQL ("CCOSTO")
  FieldType type = FieldType::Text;
  int width = 0;  // characters, for Text
};

struct IndexDef {
  std::string name;
  std::vector<std::string> fields;  // the key, in order
  // Carried along so that a report reading only these and the key never reads the row:
  // INCLUDE on PostgreSQL, key columns after the others on SQLite.
  std::vector<std::string> include;
  // The carried columns on SQLite only: where PostgreSQL reads the whole row either way (a
  // report's `SELECT *` under its ORDER BY), carrying them there only costs every write.
  bool includeOnSqliteOnly = false;
};

struct TableDef {
  std::string name;  // "MCN"
  std::vector<FieldDef> fields;
  std::vector<std::string> key;  // primary key fields (may be empty)
  std::vector<IndexDef> indexes;

  // Case-insensitive; -1 when absent.
  int fieldIndex(std::string_view field) const;
  const FieldDef& field(int i) const { return fields[static_cast<std::size_t>(i)]; }
};

const std::vector<TableDef>& allTables();
// Case-insensitive; nullptr when absent.
const TableDef* findTable(std::string_view name);
const TableDef& table(std::string_view name);  // throws std::out_of_range

// The field the database numbers itself (a sole Long key named "ID", as in MCN); -1 when none.
// Inserts leave it out while it is 0, so that the database assigns the next number.
int identityField(const TableDef& t);

// CREATE TABLE and CREATE INDEX statements for one table. With `rangeBy` (PostgreSQL) the
// table is partitioned by range of those fields, which join its primary key.
std::vector<std::string> ddl(const TableDef& t, Dialect d,
                             const std::vector<std::string>& rangeBy = {});
// The column part of an index's CREATE INDEX: "(A, B)" or "(A, B) INCLUDE (C)".
std::string indexColumns(const IndexDef& ix, Dialect d);

}  // namespace kapor::data
