#pragma once
// The row sources of the provisions and parafiscal contributions reports: the statement of the
// employee-by-entity reports and the filter and orders of the by-cost-centre record views, with
// the titles built from the selection. Pure functions, so every text can be checked without a
// database.
#include <string>

#include "state/globals.hpp"
#include "reports/common/sql_report.hpp"

namespace kapor::reports {

// The entity type a main-window report type selects: "P" for the "Parafiscales" types, "V"
// for the "Provisiones" types and for anything else.
std::string provisionsEntityType(const GlobalSelection& s);

// LOC:INFORME of the employee-by-entity reports: by GLO:INF_MCN; blank for a type they do not
// know.
std::string provisionsTitle(const GlobalSelection& s, bool detailed);
// LOC:STRING: the payroll period (class, type, a blank, year, month, period); blank unless
// GLO:NOMINA is 1.
std::string provisionsPayrollText(const GlobalSelection& s);

// The statement of one period control row, with the WHERE clause and order it leaves in
// GLO:FILTRADO and GLO:ORDEN.
McnStatement provisionsStatement(const GlobalSelection& s, const Quote& F,
                                 const std::string& entityType);

// "Informe de " and GLO:DSCPRV clipped: the window's title; the reports keep 40 characters of
// it in LOC:INFORME.
std::string ppTitle(const GlobalSelection& s);
// Filter of the by-cost-centre record views (expression language), the same in both reports.
std::string ppViewFilter(const GlobalSelection& s);
// Order of the summary view; the detailed one adds the account and the reference document.
std::string ppViewOrder(bool detailed);

}  // namespace kapor::reports
