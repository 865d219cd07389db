#pragma once
// The combination walk of the third-party summaries: adjacent movements of one voucher, group
// (cost centre or location; none in the summary by voucher), account and third party net into
// one line, shown as a debit when positive and otherwise as a credit (zero or negative).
#include <string>
#include <tuple>

#include "base/money.hpp"

namespace kapor::reports {

class CombinationWalk {
 public:
  struct Row {
    std::string voucher, group, account, thirdParty, description;
    double debit = 0, credit = 0;
  };
  struct Line {
    Row first;  // the saved values: the combination's first movement
    double net = 0;
    double netDebit() const { return net > 0 ? net : 0; }
    double netCredit() const { return net > 0 ? 0 : net; }
  };
  // The clipped parts as a tuple: account "11" with third party "23" and account "112" with
  // third party "3" are different combinations, though their texts concatenate alike.
  using Key = std::tuple<std::string, std::string, std::string, std::string>;
  static Key keyOf(const Row& r);

  // Feeds the next movement; true when it ended a combination, whose line is in `ended`.
  bool add(const Row& r, Line& ended);
  // After the last movement: the line of the open combination, if any.
  bool finish(Line& ended);

 private:
  bool open_ = false;
  Key key_;
  Line current_;
  MoneySum net_;
};

}  // namespace kapor::reports
