#pragma once
// Debit and credit of the current movement, as the layouts' sums read them.
#include <string_view>

#include "base/text.hpp"

namespace kapor::reports {

struct Nature {
  double DB = 0, CR = 0;

  // A movement whose nature is exactly "DB" (trailing blanks aside, as every fixed-width text)
  // is a debit of its value; any other nature ("db", blank, "CR") is a credit of its value.
  void split(std::string_view tipo, double valor) {
    if (clipView(tipo) == "DB") {
      DB = valor;
      CR = 0;
    } else {
      CR = valor;
      DB = 0;
    }
  }

  // A net shown in one column: a positive net is a debit; zero or a negative net is a credit
  // that keeps its sign.
  void net(double value) {
    if (value > 0) {
      DB = value;
      CR = 0;
    } else {
      CR = value;
      DB = 0;
    }
  }
};

}  // namespace kapor::reports
