#pragma once
// Strict CSV import into one table: every row is checked and the file goes in whole or not at
// all.
#include <cstddef>
#include <stdexcept>
#include <string>

#include "data/database.hpp"

namespace kapor::data {

// "FILE:LINE: reason"; LINE is where the offending record starts (the header is line 1).
class ImportError : public DataError {
 public:
  using DataError::DataError;
};

struct ImportResult {
  std::size_t rows = 0;
};

// UTF-8 (a leading BOM is dropped), RFC 4180 quoting, separator ',' (or ';' when the header
// has no ','). The header names any subset of the table's fields, case-insensitively; the other
// fields take their defaults and an identity field left out is numbered by the database. Empty
// lines are skipped. Runs in a transaction of its own: any bad row rolls the whole file back.
ImportResult importCsv(Database& db, const TableDef& table, const std::string& path);

}  // namespace kapor::data
