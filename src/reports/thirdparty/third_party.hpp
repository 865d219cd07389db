#pragma once
// Third-party reports.
#include <string>
#include <tuple>
#include <vector>

#include "base/money.hpp"
#include "reports/common/nature.hpp"

namespace kapor {
class Module;
// "Centro de Costo Tercero Detallado": account and third-party lines within each cost centre.
void TNLG_RPTMCNTER(Module& m);
// "Tercero Sumario": the net of each voucher, account and third party.
void TNLG_RPTMCNTERSU(Module& m);

namespace reports {

// The combination walk of "Tercero Sumario": adjacent movements of one voucher, account and
// third party net into one line. The key is the tuple of the clipped parts, so combinations
// whose texts only concatenate alike stay apart.
class NetWalk {
 public:
  struct Row {
    std::string voucher, account, thirdParty, description, costCentre;
    double debit = 0, credit = 0;
  };
  struct Line {
    Row first;  // saved values: the combination's first movement
    double net = 0;
    double netDebit() const { return split().DB; }
    double netCredit() const { return split().CR; }  // zero or negative, sign kept
    Nature split() const {
      Nature n;
      n.net(net);
      return n;
    }
  };
  using Key = std::tuple<std::string, std::string, std::string>;
  static Key keyOf(const Row& r);

  // Feeds the next movement; returns the line of the combination it ended, if any.
  bool add(const Row& r, Line& ended);
  // After the last movement: the line of the open combination, if any.
  bool finish(Line& ended);

 private:
  bool open_ = false;
  Key key_;
  Line current_;
  MoneySum net_;
};

}  // namespace reports
}  // namespace kapor
