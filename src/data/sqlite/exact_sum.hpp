#pragma once

struct sqlite3;

namespace kapor::data {

// kapor_sum(x): SUM(x) exact to the cent in one pass. Each value is split into whole cents,
// rounded half away from zero as ROUND does, added as integers, and what lies below the cent,
// added as a double; the result is (cents + below) / 100. NULLs are skipped, and no rows or
// only NULLs give NULL; texts count as their numeric value, as in SUM. Pure and read-only, so
// views and the read-only channel may use it (the channel's own checks still decide whether a
// user's statement may).
inline constexpr const char* kExactSumFunction = "kapor_sum";

// On every connection opened. False when the library refused it.
bool registerExactSum(sqlite3* db);

}  // namespace kapor::data
