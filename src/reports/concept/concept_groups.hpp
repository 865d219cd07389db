#pragma once
// The groups of the detailed concept reports.
#include <string>

#include "reports/common/bands.hpp"

namespace kapor::reports {

// "Concepto :" with the concept and its description above its movements, "Total Concepto "
// with the description and the concept's sums below. Named "concepto".
struct ConceptForm {
  int indent = 2;             // column of the labels
  int descriptionWidth = 28;  // characters of the description in the footer
  bool ruled = false;         // a rule over the footer's sums, which then stand lower
};
inline runtime::Group conceptGroup(const Grid& g, const std::string& concepto,
                                   const std::string& description, ConceptForm f = {}) {
  runtime::Group c = Grid::group("concepto", concepto);
  const int i = f.indent, y = f.ruled ? 30 : 20;
  c.header = Grid::band(180, {g.text("Concepto :", i, 0, 11), g.field(concepto, 4, i + 11, 0),
                              g.field(description, 30, i + 16, 0)});
  c.footer = Grid::band(
      f.ruled ? 220 : 200,
      {g.text("Total Concepto ", i, y, 15), g.field(description, f.descriptionWidth, i + 15, y),
       g.debitSum(c.name, y, "n17.2"), g.creditSum(c.name, y, "n17.2")});
  if (f.ruled) c.footer.controls.insert(c.footer.controls.begin(), g.amountRule(10));
  return c;
}

// The innermost totals: "Total Cuenta " and "Total NIT " under the movements of one account
// and of one third party, the account (20) and the third party (12) whole before the amounts
// at kMovementAmounts.
inline runtime::Group accountTotalGroup(const Grid& g, const std::string& cuenta) {
  runtime::Group a = Grid::group("cod_contable", cuenta);
  a.footer = Grid::band(180, {g.text("Total Cuenta ", 12, 0, 13), g.field(cuenta, 20, 25, 0),
                              g.debitSum(a.name, 0), g.creditSum(a.name, 0, "n17.2")});
  return a;
}

inline runtime::Group thirdPartyTotalGroup(const Grid& g, const std::string& nit) {
  runtime::Group t = Grid::group("nit", nit);
  t.footer = Grid::band(180, {g.text("Total NIT ", 12, 0, 10), g.field(nit, 12, 22, 0),
                              g.debitSum(t.name, 0), g.creditSum(t.name, 0)});
  return t;
}

}  // namespace kapor::reports
