#pragma once
// The movement line of the concept and account reports: account (20), third party (12),
// description, debit "n17.2", credit "n17.2b", employee (12); and its delimited line. A blank
// between fields leaves the description 11 of its 15 characters; the identifiers keep theirs.
// The amounts stand at kMovementAmounts.
#include <string>

#include "data/record.hpp"
#include "reports/common/bands.hpp"
#include "reports/common/file_line.hpp"
#include "reports/common/nature.hpp"
#include "reports/common/report.hpp"

namespace kapor::reports {

// The amount columns of the reports that print the movement line, its totals under it.
inline constexpr Amounts kMovementAmounts{.debit = 46, .credit = 64, .label = 21, .labelWidth = 24};

inline runtime::Band movementLine(const Grid& g, const data::Record& mcn) {
  return Grid::band(0, {g.field(mcn, "COD_CONTABLE", 20, 0, 0), g.field(mcn, "NIT", 12, 21, 0),
                        g.field(mcn, "DESCRIPCION", 11, 34, 0), g.debit("n17.2"),
                        g.credit("n17.2b"), g.field(mcn, "EMPLEADO", 12, 82, 0)});
}

// Account, third party, description, debit, credit, employee.
inline std::string movementFileLine(const ReportRow& r) {
  const data::Record& mcn = r.mcn;
  return FileLine()
      .text(mcn.text("COD_CONTABLE"))
      .text(mcn.text("NIT"))
      .text(mcn.text("DESCRIPCION"))
      .amount(r.n.DB)
      .amount(r.n.CR)
      .text(mcn.text("EMPLEADO"))
      .str();
}

}  // namespace kapor::reports
