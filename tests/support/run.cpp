#include "support/run.hpp"

#include <stdexcept>

#include "registry/registry.hpp"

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
  if (before) before(*m);
  m->call(procedure);
  return m;
}

std::string firstCompany(data::Database& db) {
  auto cia = db.query("SELECT COMPANIA FROM CIA ORDER BY COMPANIA");
  if (!cia->next()) throw std::runtime_error("no company in CIA");
  return std::string(cia->text(0));
}

}  // namespace kapor::test
