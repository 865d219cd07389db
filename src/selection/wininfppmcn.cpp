/*
 * Asks for a voucher and a report type, then runs the summary or the detailed report as a child
 * and stays open for another. The controls write straight into the module's selection globals,
 * where accept() reads them back. DSCPRV must be filled before the window opens, since the title
 * is built from it.
 */
#include "selection/wininfppmcn.hpp"

#include "base/text.hpp"

namespace kapor::selection {

WinInfPpMcn::WinInfPpMcn(Module& m)
    // The stored title is only the design-time text; the window shows GLO:DSCPRV's.
    : WindowModel(m, "tnlg:WinInfPPMCN",
                  "Informes de Provisiones/Parafiscales por Centro de Costo") {
  Control voucher;
  voucher.kind = ControlKind::Entry;
  voucher.name = "?GLO:COMPROBANTE";
  voucher.prompt = "Comprobante :";
  voucher.variable = "GLO:COMPROBANTE";
  voucher.width = 6;
  add(voucher);

  Control type;
  type.kind = ControlKind::DropList;
  type.name = "?GLO:INF_PRV";
  type.prompt = "Tipo de Informe :";
  type.variable = "GLO:INF_PRV";
  type.width = 12;
  type.items = {kPpSummary, kPpDetailed};
  add(type);

  for (auto [variable, text] : {std::pair{"GLO:SALTO", "Salto de Pagina por Rompimiento ?"},
                                std::pair{"GLO:CCOB", "Incluye CCosto en Blanco ?"}}) {
    Control c;
    c.kind = ControlKind::Check;
    c.name = std::string("?") + variable;
    c.prompt = text;
    c.variable = variable;
    add(c);
  }

  for (auto [name, text] : {std::pair{"?OkButton", "Aceptar"}, std::pair{"?Cancel", "Cancelar"}}) {
    Control c;
    c.kind = ControlKind::Button;
    c.name = name;
    c.prompt = text;
    // Wrapped in std::string because == on two char pointers would compare addresses, not text.
    c.sameLine = std::string(name) == "?Cancel";
    add(c);
  }
}

void WinInfPpMcn::init() {
  setTitle("Informe de " + clip(module().sel.DSCPRV));
  applyControlSecurity({"?GLO:COMPROBANTE", "?OkButton", "?Cancel"});
}

// Runs at each opening after init(), so a type chosen in an earlier window does not carry over.
void WinInfPpMcn::ask() { module().sel.INF_PRV = kPpSummary; }

void WinInfPpMcn::onPressed(const std::string& name) {
  if (name == "?OkButton")
    accept();
  else if (name == "?Cancel")
    close(kResponseCancelled);
}

void WinInfPpMcn::accept() {
  Module& m = module();
  // Cleared first, so it stays empty when the voucher is missing or the report cannot run.
  lastRun_.clear();
  if (clip(m.sel.COMPROBANTE).empty()) {
    m.ui().message("Indique Comprobante ", "", Icon::Question, static_cast<int>(Button::Ok));
    focus("?GLO:COMPROBANTE");
    return;
  }
  // Any type other than the summary, a blank one included, selects the detailed report.
  const char* report = clip(m.sel.INF_PRV) == kPpSummary ? "TNLG:INFPPMCN" : "TNLG:INFPPMCNDET";
  const Procedure* p = m.findProcedure(report);
  if (!p || !p->run) {
    m.ui().message(std::string("El informe ") + report + " no esta disponible en esta version",
                   "Informe", Icon::Information, static_cast<int>(Button::Ok));
    return;
  }
  lastRun_ = report;
  // The window stays open for the next report.
  callChild(lastRun_);
}

void TNLG_WININFPPMCN(Module& m) {
  WinInfPpMcn w(m);
  w.run();
}

}  // namespace kapor::selection
