#pragma once
// TNLG:WINCLAMCN, "Seleccion de Campos de Clasificacion": the posting source, the report kind,
// the page break per group and the dimensions with their priorities and ranges; it builds the
// classified statement and calls the classified report of the source and kind.
#include <string>
#include <vector>

#include "selection/classification.hpp"
#include "selection/window_model.hpp"

namespace kapor::selection {

class WinClaMcn : public WindowModel {
 public:
  explicit WinClaMcn(Module& m);

  std::vector<std::vector<std::string>> rows(std::string_view list) const override;
  // The statement the last "Continuar con Informe" built (the window clears the globals once
  // the report returns).
  const ClassificationStatement& lastStatement() const { return lastStatement_; }
  // The report the dispatch table chose at the last "Continuar con Informe"; empty = none.
  const std::string& lastReport() const { return lastReport_; }

 protected:
  void init() override;
  void onChanged(const std::string& name) override;
  void onPressed(const std::string& name) override;

 private:
  void buildKinds();
  void buildDimensions();
  void editRange();
  void continueReport();

  int selected_ = 0;  // row of the list, from 1; 0 = none
  ClassificationStatement lastStatement_;
  std::string lastReport_;
};

void TNLG_WINCLAMCN(Module& m);

}  // namespace kapor::selection
