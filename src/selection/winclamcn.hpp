#pragma once
// TNLG:WINCLAMCN, "Seleccion de Campos de Clasificacion": the posting source, the report kind,
// the page break per group and the dimensions with their priorities and ranges; it builds the
// classified statement and calls the classified report of the source and kind.
#include <functional>
#include <string>
#include <string_view>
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

// The classification without its window, as scripts and the command line run it.
//
// A source and a kind as the window takes them: GLO:FUENTE and GLO:INFORME, the dimensions the
// source offers (as the window lists them, its configuration variables read) with no range
// yet, and QRS empty.
void startClassification(Module& m, std::string_view source, std::string_view kind);

struct ClassificationRun {
  ClassificationStatement statement;  // what the report was given
  std::string report;                 // the dispatch table's report; empty = none
};
// "Continuar con Informe": "No Indico Clasificacion" when no range is used, the statement into
// GLO:FILTRADO, GLO:ORDEN and GLO:SENTENCIA, the report of the source and kind run through
// `call` (empty = Module::call; a report not built yet is said), then QRS and the three texts
// cleared. A statement that would not fit its buffer is said and nothing runs.
ClassificationRun continueClassification(Module& m,
                                         const std::function<void(std::string_view)>& call = {});

}  // namespace kapor::selection
