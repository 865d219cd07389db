#pragma once
// What the classified provision and parafiscal reports share: the concept's print variable,
// the entity line of each posting, the base attributed to the employee, the summary by entity
// line ("RESUMEN del Pago", QRL) beside "RESUMEN General".
#include <array>
#include <map>
#include <string>

#include "reports/classified/family.hpp"
#include "reports/common/descriptions.hpp"
#include "reports/common/totals.hpp"

namespace kapor::classified {

struct ProvisionRow : ClassifiedRow {
  using ClassifiedRow::ClassifiedRow;

  // The posting's entity line: MCN:TIPO_PPR, CODIGO_PPR, GRUPO_PPR, AGRUPA_TRAPR.
  using EntityKey = std::array<std::string, 4>;
  EntityKey entity;
  std::string entityKey;    // LOC:RPMTO: the four concatenated, as printed
  std::string entityBreak;  // the four joined: what the entity level breaks on
  std::string entityDesc;   // LOC:DESCPMTO: the description of its PPR row
  std::string entityPct;    // the PPR row's percentage
  double employeeBase = 0;  // LOC:BASE
  bool entityRead = false;  // entity and the texts made of it hold a posting's line
  // The posting's employee or entity line is not the one before it's: what is made of the
  // two (the name shown, the progress text) is made again.
  bool lineChanged = true;
  // The employee and entity line of the employee's first posting, upper-cased, and whether
  // the posting is on it.
  std::array<std::string, 4> firstKey;
  bool onFirstKey = false;
  // QRL: by entity line, the description when the line was first met.
  reports::KeyedTotals<4> qrl;
  reports::KeyedTotals<4>::Entry* qrlLast = nullptr;  // the entity line's, while it lasts
  const reports::KeyedTotals<4>::Key* qrlKey = nullptr;  // the line being printed
  const reports::KeyedTotals<4>::Entry* qrlEntry = nullptr;

  // keptPostings' last answer, and the statement and concepts it was made of: asked before
  // and after the rows, it is mostly the same again.
  struct Kept {
    std::string sql, from;
    std::vector<std::string> out;
  };
  mutable Kept kept;

  // "Kapo:RptMcnSinCon", read at start (KAPO:RPTMCNCLAPRVT).
  bool countEmployees = false;
  std::array<std::string, 2> lastPair;  // employee and entity code of the last pair counted
  bool pairCounted = false;

  // The concept's "KAPO:ImpRep" (first 4 characters, clipped), asked once per concept.
  const std::string& conceptFlag(const std::string& code);
  // The concepts read so far whose flag leaves their postings out.
  std::vector<std::string> conceptsLeftOut() const;
  // Asks up front the flag of every concept that the VCP table may flag out, so that the
  // postings the filter keeps are known before the rows are read.
  void flagConceptsAhead();
  // Description and percentage of the posting's entity row (MCN:ID_PPR) into entityDesc and
  // entityPct; blank when there is no such row.
  void readEntity();

 private:
  std::map<std::string, std::string, std::less<>> flags_;
  // The last concept asked for: postings of one entity line mostly share it.
  const std::pair<const std::string, std::string>* lastFlag_ = nullptr;
  std::map<double, std::pair<std::string, std::string>> entities_;
  reports::SmallTable entityRows_{m.db(), data::table("PPR")};  // few: read whole
  const std::pair<const double, std::pair<std::string, std::string>>* lastEntity_ = nullptr;
};

// The movements of the driving row's statement that the concept filter kept, for the proof
// of the general total: the statement's rows less the concepts left out.
std::string keptPostings(const ProvisionRow& r);
// prepareClassified for the members with the concept filter, which knows the concepts it
// leaves out before the rows: the proof of their totals then runs beside the rows.
bool prepareFiltered(ProvisionRow& r);

// The concept filter (with `conceptFilter`), the employee (its code shown in `shownWidth`)
// and the base attributed to it, the entity line, debit, credit and base. False: the
// concept's print variable leaves the posting out.
bool provisionAmounts(ProvisionRow& r, bool conceptFilter, std::size_t shownWidth);
// TNLG:DISRMPTO with the employee base in GLO:BASE, so that QRS sums employee bases.
void resolveWithEmployeeBase(ProvisionRow& r);
// One posting of the members that print them: the amounts, QRL and the resolver.
bool provisionPosting(ProvisionRow& r, bool conceptFilter);
// The posting's step for the members that print it: the hidden detail line, and with
// `toFile` its "Archivo" line (base, debit, credit).
void printProvisionPosting(ProvisionRow& r, bool toFile);

// Sums at the base column: of the employee base, and of the posting's base (GLO:BASE).
Control employeeBaseSum(ProvisionRow& r, const Grid& g, const std::string& resetGroup, int y);
Control postingBaseSum(ProvisionRow& r, const Grid& g, const std::string& resetGroup, int y);

// The layout's extra bands: "RESUMEN General" with the base (0, 1), then "RESUMEN del Pago"
// and its line per entity line (2, 3).
std::vector<Band> provisionSummaryBands(ProvisionRow& r, const Grid& g);
// Both summaries, after the groups closed; with `toFile` also to the delimited file.
void printProvisionSummaries(ProvisionRow& r, bool toFile);
// The page footer with the employee base's running total.
Band provisionTotalFooter(ProvisionRow& r, const Grid& g);

}  // namespace kapor::classified
