#pragma once
// The demo company: a Colombian manufacturer with a year of payroll postings, for trying the
// reports and for benchmarks. The same seed always gives the same rows.
#include <string>

#include "data/database.hpp"

namespace kapor::data {

struct SeedOptions {
  unsigned seed = 2026;
  std::string user;  // granted every procedure of "KAPOR"; none when blank
};

// Fills an empty database (its tables already created) inside one transaction; throws
// DataError and leaves the database unchanged when it already holds a company.
void seedDemo(Database& db, const SeedOptions& o);

}  // namespace kapor::data
