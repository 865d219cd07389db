#pragma once
// TNLG:WININFPPMCN, the window the suite's menus open for the provisions and parafiscal
// contributions of one voucher by cost centre: the voucher, "Sumario" or "Detallado", the page
// break and blank cost centre options. The payroll and accounting periods are taken from the
// selection as they stand.
#include <string>

#include "selection/window_model.hpp"

namespace kapor::selection {

inline constexpr const char* kPpSummary = "Sumario";
inline constexpr const char* kPpDetailed = "Detallado";

class WinInfPpMcn : public WindowModel {
 public:
  explicit WinInfPpMcn(Module& m);

  // The procedure the last "Aceptar" ran; empty when it ran nothing.
  const std::string& lastRun() const { return lastRun_; }

 protected:
  void init() override;
  void ask() override;
  void onPressed(const std::string& name) override;

 private:
  void accept();

  std::string lastRun_;
};

// The exported procedure.
void TNLG_WININFPPMCN(Module& m);

}  // namespace kapor::selection
