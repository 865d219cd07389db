/*
 * Works out, for each posting, its entity line, amounts and the base credited to its employee, and
 * gathers a second summary by entity line. provisionPosting calls provisionAmounts, adds to qrl
 * and then resolves the break value. The bands read the same row fields and globals afterwards, so
 * a posting must be worked out before it prints. Concept flags and entity rows are cached in the
 * row, and keptPostings builds its statement from those same flags.
 */
#include "reports/classified/provision_family.hpp"

#include <cmath>

#include "base/text.hpp"
#include "data/database.hpp"

namespace kapor::classified {

using runtime::Align;

const std::string& ProvisionRow::conceptFlag(const std::string& code) {
  if (lastFlag_ && lastFlag_->first == code) return lastFlag_->second;
  auto it = flags_.find(code);
  if (it == flags_.end()) {
    const std::string v = m.suite().VARCPTGEN("KAPO:ImpRep", "No", "No", code);
    it = flags_.emplace(code, clip(fitChars(v, 4))).first;
  }
  // Inserting into a std::map moves no nodes, so this pointer and the returned reference hold
  // while flags_ grows.
  lastFlag_ = &*it;
  return it->second;
}

std::vector<std::string> ProvisionRow::conceptsLeftOut() const {
  std::vector<std::string> out;
  // Only a flag of exactly "N" counts; "No" does not match. The map yields the codes sorted, so
  // keptPostings can compare two lists directly.
  for (const auto& [code, flag] : flags_)
    if (flag == "N") out.push_back(code);
  return out;
}

void ProvisionRow::flagConceptsAhead() {
  // Only those whose value may begin with "N" can be flagged out; each is asked as a posting
  // of it would ask. A concept flagged out that this misses is still met in the rows, and
  // the proof then waits for them.
  std::vector<std::string> codes;
  try {
    auto c = m.db().query(
        "SELECT DISTINCT CONCEPTO FROM VCP WHERE UPPER(VARIABLE) = UPPER(?) AND "
        "SUBSTR(VALOR, 1, 1) = 'N'",
        {std::string("KAPO:ImpRep")});
    while (c->next()) codes.emplace_back(c->text(0));
  } catch (const data::DataError&) {
    // A failed query loses only the head start: provisionAmounts asks each concept's flag when its
    // posting comes.
    return;
  }
  for (const std::string& code : codes) conceptFlag(code);
}

bool prepareFiltered(ProvisionRow& r) {
  r.flagConceptsAhead();
  return prepareClassified(r);
}

std::string keptPostings(const ProvisionRow& r) {
  std::vector<std::string> out = r.conceptsLeftOut();
  // With nothing left out the statement serves as it is; an empty NOT IN list would not be valid
  // SQL.
  if (out.empty()) return r.statement.sql;
  // A concept first flagged out while the rows are read changes the list, so the text is then
  // built again.
  if (r.kept.from == r.statement.sql && r.kept.out == out) return r.kept.sql;
  // The codes come from the rows read and the VCP table; quoted, a quote in one stays text.
  std::string list;
  for (const auto& code : out) {
    std::string q;
    for (char ch : code) q += ch == '\'' ? std::string("''") : std::string(1, ch);
    list += (list.empty() ? "'" : ", '") + q + "'";
  }
  r.kept = {"SELECT TIPO, VALOR FROM (" + reports::withoutFinalOrder(r.statement.sql) +
                 "\n) AS kapor_kept WHERE CONCEPTO NOT IN (" + list + ")",
            r.statement.sql, std::move(out)};
  return r.kept.sql;
}

void ProvisionRow::readEntity() {
  const double id = mcn.real(f.idPpr);
  if (lastEntity_ && lastEntity_->first == id) return;
  auto it = entities_.find(id);
  if (it == entities_.end()) {
    data::Record ppr(data::table("PPR"));
    std::pair<std::string, std::string> e;
    // When the row is not found the blank pair is cached too, so a missing id is looked up once.
    if (entityRows_.fetch(std::to_string(std::llround(id)), ppr))
      e = {ppr.text("DESCRIPCION"), ppr.text("PORCENTAJE")};
    it = entities_.emplace(id, std::move(e)).first;
  }
  lastEntity_ = &*it;
  entityDesc = it->second.first;
  entityPct = it->second.second;
}

bool provisionAmounts(ProvisionRow& r, bool conceptFilter, std::size_t shownWidth) {
  GlobalSelection& s = r.sel();
  const ClassifiedRow::McnFields& f = r.f;
  // This comes before readEmployee, so a posting left out cannot become its employee's first and
  // decide which entity line carries the base.
  if (conceptFilter && r.conceptFlag(r.text(f.concepto)) == "N") return false;
  r.nro = 1;
  const std::string &tipoPpr = r.text(f.tipoPpr), &codigo = r.text(f.codigoPpr),
                    &grupo = r.text(f.grupoPpr), &agrupa = r.text(f.agrupaTrapr);
  const double base = r.mcn.real(f.base);
  // Postings come by employee and entity line: one that repeats the last one's line keeps
  // what was worked out from it.
  const bool sameEntity = r.entityRead && r.entity[0] == tipoPpr && r.entity[1] == codigo &&
                          r.entity[2] == grupo && r.entity[3] == agrupa;
  auto current = [&] {
    return std::array<std::string, 4>{upper(r.text(f.empleado)), upper(codigo), upper(grupo),
                                      upper(agrupa)};
  };
  // The employee's base is the one of its first entity line: a posting on another line of the
  // same employee carries none.
  const bool newEmployee = r.readEmployee(shownWidth);
  if (newEmployee) {
    r.employeeBase = base;
    r.firstKey = current();
    r.onFirstKey = true;
  } else {
    // An employee with base 1000 on lines A, A, B, A gets 1000, 1000, 0, 1000: each line is
    // compared with the first one, not with the previous one.
    if (!sameEntity) r.onFirstKey = current() == r.firstKey;
    r.employeeBase = r.onFirstKey ? base : 0;
  }
  r.lineChanged = newEmployee || !sameEntity;
  if (r.lineChanged) r.setEmployeeName();
  if (!sameEntity) {
    r.entity = {tipoPpr, codigo, grupo, agrupa};
    r.entityKey = fitChars(r.entity[0] + r.entity[1] + r.entity[2] + r.entity[3], 255);
    r.entityBreak = joinKey({r.entity.begin(), r.entity.end()});
    r.entityRead = true;
  }
  r.readEntity();
  if (r.lineChanged) r.progress = clip(r.entityKey) + " Generando.... " + s.NMBTRB;
  s.VRL_DB = r.n.DB;
  s.VRL_CR = r.n.CR;
  if (clipView(r.text(f.tipo)) == "DB") {
    s.BASE = base;
  } else {
    // A credit carries no base, neither its own nor the employee's.
    s.BASE = 0;
    // onFirstKey stays as it was, so a later debit on the same line gets its base again.
    r.employeeBase = 0;
  }
  return true;
}

void resolveWithEmployeeBase(ProvisionRow& r) {
  GlobalSelection& s = r.sel();
  // The posting's own base is put back after the resolver has run, because postingBaseSum and the
  // "Archivo" line read it from the same global.
  const double own = s.BASE;
  s.BASE = r.employeeBase;
  r.resolve();
  s.BASE = own;
}

bool provisionPosting(ProvisionRow& r, bool conceptFilter) {
  if (!provisionAmounts(r, conceptFilter, 12)) return false;
  // Postings come by entity line: most add to the entry the one before them did.
  if (r.qrlLast && r.entityRead && !r.lineChanged) {
    // A new employee on the same entity line also sets lineChanged, and that posting goes through
    // add instead.
    r.qrlLast->debit.add(r.n.DB);
    r.qrlLast->credit.add(r.n.CR);
    r.qrlLast->base.add(r.sel().BASE);
  } else {
    r.qrlLast = &r.qrl.add(r.entity, r.n, r.entityDesc, r.sel().BASE);
  }
  // QRL has summed the posting's own base while QRS gets the employee's, so a debit on an
  // employee's second line adds its base to the first and 0 to the second.
  resolveWithEmployeeBase(r);
  return true;
}

void printProvisionPosting(ProvisionRow& r, bool toFile) {
  r.print();
  if (!toFile || !r.run.archivo()) return;
  const GlobalSelection& s = r.sel();
  r.run.writeRecord({fileAmount(s.BASE), fileAmount(s.VRL_DB), fileAmount(s.VRL_CR)});
}

Control employeeBaseSum(ProvisionRow& r, const Grid& g, const std::string& resetGroup, int y) {
  return g.sum([&r] { return r.employeeBase; }, resetGroup, kBaseColumn, y, "n13b");
}

Control postingBaseSum(ProvisionRow& r, const Grid& g, const std::string& resetGroup, int y) {
  const GlobalSelection& s = r.sel();
  // Capturing s by reference binds to the selection object itself, not to this local name, so the
  // lambda stays valid after the return.
  return g.sum([&s] { return s.BASE; }, resetGroup, kBaseColumn, y, "n13b");
}

std::vector<Band> provisionSummaryBands(ProvisionRow& r, const Grid& g) {
  const reports::Amounts& a = g.amounts();
  // printProvisionSummaries picks bands by position, so these two must stay ahead of the ones
  // added below.
  std::vector<Band> b = generalSummaryBands(r, g, true);
  b.push_back(Grid::band(300, {g.text("RESUMEN del Pago", 0, 80, 16),
                               g.text("Base", kBaseColumn, 80, 17, Align::Right),
                               g.text("Debitos", a.debit, 80, 17, Align::Right),
                               g.text("Creditos", a.credit, 80, 17, Align::Right)}));
  auto key = [&r] {
    // qrlKey and qrlEntry are null outside the loop of printProvisionSummaries, so the line band
    // may print only from there.
    const auto& k = *r.qrlKey;
    return fitChars(k[0] + k[1] + k[2] + k[3], 255);
  };
  b.push_back(Grid::band(
      167, {g.value(key, 0, 0, 14), g.value([&r] { return r.qrlEntry->first; }, 15, 0, 40),
            g.amount([&r] { return r.qrlEntry->base.value(); }, "n13b", kBaseColumn, 0),
            g.amount([&r] { return r.qrlEntry->debit.value(); }, "n13b", a.debit, 0),
            g.amount([&r] { return r.qrlEntry->credit.value(); }, "n13b", a.credit, 0)}));
  return b;
}

void printProvisionSummaries(ProvisionRow& r, bool toFile) {
  closeForSummary(r);
  printGeneralSummary(r, true, toFile);
  // Without entity lines not even the heading is printed or written.
  if (r.qrl.empty()) return;
  const bool file = toFile && r.run.archivo();
  r.printBand(2);
  if (file) r.run.writeRecord({"RESUMEN del Pago", "Base", "Debitos", "Creditos"});
  for (const auto& [key, e] : r.qrl) {
    r.qrlKey = &key;
    r.qrlEntry = &e;
    r.printBand(3);
    if (file)
      r.run.writeRecord({fileAmount(e.base.value()), fileAmount(e.debit.value()),
                         fileAmount(e.credit.value()), clip(key[0] + key[1] + key[2] + key[3]),
                         clip(e.first)});
  }
  r.qrlKey = nullptr;
  r.qrlEntry = nullptr;
}

Band provisionTotalFooter(ProvisionRow& r, const Grid& g) {
  // This sums the employee base, so an employee's postings on a second entity line add nothing to
  // the total.
  return countedTotalFooter(r, g, {employeeBaseSum(r, g, "", 60)});
}

}  // namespace kapor::classified
