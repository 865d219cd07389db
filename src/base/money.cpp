#include "base/money.hpp"

#include <cmath>

namespace kapor {

// Neumaier's variant keeps the lost low-order part even when the new term is larger than the
// running sum, which happens with mixed large and small postings.
void MoneySum::add(double v) {
  double t = sum_ + v;
  if (std::fabs(sum_) >= std::fabs(v))
    comp_ += (sum_ - t) + v;
  else
    comp_ += (v - t) + sum_;
  sum_ = t;
}

}  // namespace kapor
