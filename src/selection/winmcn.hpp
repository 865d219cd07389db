#pragma once
// TNLG:WINMCN, "Informe del Movimiento Contable": the accounting period, the voucher range and
// optionally a payroll period, one of 19 report types, and the INI entries it keeps.
#include <string>
#include <vector>

#include "frame/default_expressions.hpp"
#include "selection/dispatch.hpp"
#include "selection/window_model.hpp"

namespace kapor::selection {

inline constexpr const char* kDefaultType = "Centro de Costo Tercero Detallado";

class WinMcn : public WindowModel {
 public:
  explicit WinMcn(Module& m);

  bool dayFilter() const { return dayFilter_; }
  // What "DEFAULT" held when the entries were last read (kept, not applied: the window always
  // opens on its built-in type).
  const std::string& iniDefault() const { return iniDefault_; }
  // The procedure the last "Aceptar" ran; empty when it ran nothing.
  const std::string& lastRun() const { return lastRun_; }

 protected:
  void init() override;
  void ask() override;
  void onAccepted(const std::string& name) override;
  void onChanged(const std::string& name) override;
  void onPressed(const std::string& name) override;

 private:
  void showPayroll();
  void showIniFields();
  void loadExpressions();
  void payrollType(bool fromButton);
  void payrollPeriod(bool fromButton);
  void accountingPeriod(bool fromButton);
  void voucher(const std::string& control, bool fromButton, bool copyToLast);
  void accept();
  void writeIni();

  bool dayFilter_ = false;
  std::string iniDefault_;
  std::string lastRun_;
};

// The exported procedure.
void TNLG_WINMCN(Module& m);

}  // namespace kapor::selection
