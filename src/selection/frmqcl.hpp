#pragma once
// TNLG:FRMQCL, "Registro de Asignacion de Clasificacion": the priority and range of the
// current entry of GLO:QCL, each value checked against the table that holds the dimension's
// codes, with the sibling modules' lookup lists. "Aceptar" stores the entry; "Cancelar" leaves
// it as it was.
#include <optional>
#include <string>

#include "frame/classification.hpp"
#include "selection/window_model.hpp"

namespace kapor::selection {

// Where a dimension's codes are kept, and so how its values are checked and looked up.
enum class LookupKind { None, ThirdParty, Payroll, Office, Coded, Employee, Entity, Company };
LookupKind lookupKind(const std::string& dimension);

class FrmQcl : public WindowModel {
 public:
  explicit FrmQcl(Module& m);
  // The entry as the form holds it; it reaches the queue only through "Aceptar".
  const ClassificationRange& entry() const { return entry_; }
  LookupKind kind() const { return kind_; }

 protected:
  void init() override;
  void onAccepted(const std::string& name) override;
  void onPressed(const std::string& name) override;

 private:
  std::string& field(const std::string& control);
  bool holds(const std::string& value);
  // Runs the dimension's lookup primed with `value`; the chosen code, or nothing.
  std::optional<std::string> lookup(const std::string& value);
  void raiseHasta();
  void accept();

  ClassificationRange entry_;
  LookupKind kind_ = LookupKind::None;
};

void TNLG_FRMQCL(Module& m);

}  // namespace kapor::selection
