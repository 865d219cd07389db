#pragma once
// A report row that shows each movement's concept with its description.
#include <string>

#include "reports/common/descriptions.hpp"
#include "reports/common/report.hpp"

namespace kapor::reports {

struct ConceptRow : ReportRow {
  using ReportRow::ReportRow;
  Descriptions concepts{m.db(), "CPT"};
  std::string cptDesc;  // CPT:DESCRIPCION of the current movement's concept; blank without one

  void lookUpConcept() { cptDesc = concepts.of(field("CONCEPTO")); }
};

// The row step of reports that look up the concept and show it in the progress window.
inline void showConcept(ConceptRow& r) {
  r.lookUpConcept();
  r.progress = clip(r.field("CONCEPTO"));
}

}  // namespace kapor::reports
