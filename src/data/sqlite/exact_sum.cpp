#include "data/sqlite/exact_sum.hpp"

#include <sqlite3.h>

#include <cstdint>

namespace kapor::data {

namespace {

struct ExactSum {
  std::int64_t cents;  // whole cents
  double below;        // cents' fractions, and whole cents past what cents can hold
  bool any;            // a value that was not NULL
};

// Beyond this the double holds whole cents only, and ROUND would leave it as it is.
constexpr double kLargestCents = 9223372036854775807.0 - 1;

void addCents(ExactSum& s, std::int64_t c) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(s.cents, c, &sum))
    s.below += static_cast<double>(c);
  else
    s.cents = sum;
}

void step(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3_value* v = argv[0];
  const int type = sqlite3_value_numeric_type(v);
  if (type == SQLITE_NULL) return;
  auto* s = static_cast<ExactSum*>(sqlite3_aggregate_context(context, sizeof(ExactSum)));
  if (!s) {
    sqlite3_result_error_nomem(context);
    return;
  }
  s->any = true;
  if (type == SQLITE_INTEGER) {
    std::int64_t c = 0;
    if (__builtin_mul_overflow(sqlite3_value_int64(v), std::int64_t{100}, &c))
      s->below += static_cast<double>(sqlite3_value_int64(v)) * 100;
    else
      addCents(*s, c);
    return;
  }
  // A text that is no number counts as 0, as in SUM.
  const double x = sqlite3_value_double(v) * 100;
  // The rounding ROUND(x) does, so that the split is the one the four plain sums gave.
  if (x >= 0 && x < kLargestCents) {
    const auto c = static_cast<std::int64_t>(x + 0.5);
    s->below += x - static_cast<double>(c);
    addCents(*s, c);
  } else if (x < 0 && -x < kLargestCents) {
    const auto c = -static_cast<std::int64_t>(-x + 0.5);
    s->below += x - static_cast<double>(c);
    addCents(*s, c);
  } else {
    s->below += x;
  }
}

void final(sqlite3_context* context) {
  auto* s = static_cast<ExactSum*>(sqlite3_aggregate_context(context, 0));
  if (!s || !s->any) {
    sqlite3_result_null(context);
    return;
  }
  sqlite3_result_double(context, (static_cast<double>(s->cents) + s->below) / 100);
}

}  // namespace

bool registerExactSum(sqlite3* db) {
  return sqlite3_create_function_v2(db, kExactSumFunction, 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    nullptr, step, final, nullptr) == SQLITE_OK;
}

}  // namespace kapor::data
