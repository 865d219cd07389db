/*
 * Starts a Module on a database, gives it a selection and calls a procedure, handing the module
 * back for inspection. Classified reports also need a statement in the selection: classifyFor
 * finds the source and kind that lead to the procedure, and classify prepares the module from
 * them.
 */
#include "support/run.hpp"

#include <stdexcept>

#include "registry/registry.hpp"
#include "selection/classification.hpp"
#include "selection/winclamcn.hpp"

namespace kapor::test {

void Selection::applyTo(GlobalSelection& s) const {
  s.CIAUSR = company;
  s.ANO_A = year;
  s.MES_M = month;
  s.CMP_D = firstVoucher;
  s.CMP_H = lastVoucher;
}

std::unique_ptr<Module> startedModule(std::unique_ptr<data::Database> db, Ui& ui) {
  auto m = std::make_unique<Module>(std::move(db), ui, registered());
  m->init(nullptr, nullptr);
  return m;
}

std::unique_ptr<Module> runProcedure(std::unique_ptr<data::Database> db, Ui& ui,
                                     std::string_view procedure, const Selection& selection,
                                     const std::function<void(Module&)>& before) {
  auto m = startedModule(std::move(db), ui);
  selection.applyTo(m->sel);
  // Runs after the selection is applied, so a test can override any of its values; the default is
  // an empty function, which must not be called.
  if (before) before(*m);
  m->call(procedure);
  return m;
}

std::string firstCompany(data::Database& db) {
  auto cia = db.query("SELECT COMPANIA FROM CIA ORDER BY COMPANIA");
  if (!cia->next()) throw std::runtime_error("no company in CIA");
  return std::string(cia->text(0));
}

ClassifiedChoice classifiedChoice(std::string_view procedure) {
  for (const auto& source : selection::classificationSources()) {
    const std::string kinds = selection::reportKinds(source);
    std::size_t at = 0;
    // Kinds are separated by bars: for "A|B" the first pass takes A from 0 and the second B from
    // 2, then at becomes 4, past the length of 3, and the loop ends.
    while (at <= kinds.size()) {
      std::size_t bar = kinds.find('|', at);
      if (bar == std::string::npos) bar = kinds.size();
      const std::string kind = kinds.substr(at, bar - at);
      if (selection::classifiedReport(source, kind) == procedure) return {source, kind};
      at = bar + 1;
    }
  }
  return {};
}

void classify(Module& m, std::string_view source, std::string_view kind,
              const std::vector<std::string>& ranges) {
  // The order matters: the classification is started first, the ranges are then applied to m.QCL,
  // and the statement is built last from both.
  selection::startClassification(m, source, kind);
  std::vector<selection::RangeArgument> given;
  for (const auto& r : ranges) given.push_back(selection::parseRangeArgument(r));
  selection::applyRanges(m.QCL, given);
  m.sel.SENTENCIA = selection::buildClassificationStatement(m.sel, m.QCL, m.suite()).sentencia;
}

void classifyFor(Module& m, std::string_view procedure) {
  const ClassifiedChoice c = classifiedChoice(procedure);
  if (!c.empty()) classify(m, c.source, c.kind);
}

}  // namespace kapor::test
