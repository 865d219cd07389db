/*
 * Nets a sorted run of movements into one line per combination, holding a single open combination
 * at a time. add closes the open one through finish when the key changes, then starts the next;
 * the caller must call finish once more after the last movement, or the last line is lost.
 */
#include "reports/thirdparty/summary_walk.hpp"

#include "base/picture.hpp"
#include "base/text.hpp"

namespace kapor::reports {

bool CombinationWalk::same(const Key& k) const {
  return clipView(k.voucher) == current_.voucher && clipView(k.group) == current_.group &&
         clipView(k.account) == current_.account && clipView(k.thirdParty) == current_.thirdParty;
}

bool CombinationWalk::add(const Key& key, std::string_view description, double debit, double credit,
                          Line& ended) {
  bool emitted = false;
  if (open_ && !same(key)) emitted = finish(ended);
  if (!open_) {
    open_ = true;
    current_.voucher = clipView(key.voucher);
    current_.group = clipView(key.group);
    current_.account = clipView(key.account);
    current_.thirdParty = clipView(key.thirdParty);
    current_.description = description;
    current_.net = 0;
    net_.reset();
  }
  // Runs for the starting movement too: debit 100, then credit 30 on the same key, nets 70.
  net_.add(debit - credit);
  return emitted;
}

bool CombinationWalk::finish(Line& ended) {
  if (!open_) return false;
  open_ = false;
  // Amounts are cents: a net of -1e-17 left by binary fractions is a zero, not a credit.
  current_.net = roundHalfAway(net_.value(), 2);
  if (current_.net == 0) current_.net = 0;  // no negative zero
  ended = current_;
  return true;
}

}  // namespace kapor::reports
