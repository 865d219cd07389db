#pragma once
// The combination walk of the third-party summaries: adjacent movements of one voucher, group
// (cost centre or location; none in the summary by voucher), account and third party net into
// one line, shown as a debit when positive and otherwise as a credit (zero or negative).
#include <array>
#include <string>
#include <string_view>

#include "base/money.hpp"

namespace kapor::reports {

class CombinationWalk {
 public:
  // The parts of a combination, compared one by one after clipping: account "11" with third
  // party "23" and account "112" with third party "3" are different combinations, though their
  // texts concatenate alike.
  struct Key {
    std::string_view voucher, group, account, thirdParty;
  };
  struct Line {
    // The saved values: the combination's parts and its first movement's description.
    std::string voucher, group, account, thirdParty, description;
    double net = 0;
    double netDebit() const { return net > 0 ? net : 0; }
    double netCredit() const { return net > 0 ? 0 : net; }
  };

  // Feeds the next movement; true when it ended a combination, whose line is in `ended`. Only
  // a movement that starts a combination copies its texts.
  bool add(const Key& key, std::string_view description, double debit, double credit, Line& ended);
  // After the last movement: the line of the open combination, if any.
  bool finish(Line& ended);

 private:
  bool same(const Key& k) const;

  bool open_ = false;
  Line current_;
  MoneySum net_;
};

}  // namespace kapor::reports
