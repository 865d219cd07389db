#include "base/picture.hpp"
#include "base/text.hpp"
#include "reports/thirdparty/third_party.hpp"

namespace kapor::reports {

NetWalk::Key NetWalk::keyOf(const Row& r) {
  return {clip(r.voucher), clip(r.account), clip(r.thirdParty)};
}

bool NetWalk::add(const Row& r, Line& ended) {
  Key k = keyOf(r);
  bool emitted = false;
  if (open_ && k != key_) emitted = finish(ended);
  if (!open_) {
    open_ = true;
    key_ = std::move(k);
    current_ = Line{r, 0};
    net_.reset();
  }
  net_.add(r.debit - r.credit);
  return emitted;
}

bool NetWalk::finish(Line& ended) {
  if (!open_) return false;
  open_ = false;
  // Amounts are cents: a net of -1e-17 from binary noise is a zero, not a credit.
  current_.net = roundHalfAway(net_.value(), 2);
  if (current_.net == 0) current_.net = 0;  // no negative zero
  ended = current_;
  return true;
}

}  // namespace kapor::reports
