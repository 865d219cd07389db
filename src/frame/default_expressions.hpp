#pragma once
// The filter, order and break expressions of the user-classified report: their defaults per
// mode and the INI entries that replace them. Shared by the main window, which loads and keeps
// them, and the report, which falls back on them when run without a window; so they sit below
// both.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "base/ini.hpp"
#include "base/text.hpp"
#include "expr/expr.hpp"
#include "state/globals.hpp"

namespace kapor {

inline constexpr const char* kIniSection = "INFORME";

inline std::string defaultFilter(bool nomina) {
  if (!nomina) return "MCN:Ano = glo:Ano_a And format(MCN:Mes,@n02) = format(glo:Mes_m,@n02)";
  return "MCN:Ano_n = glo:Ano And Format(MCN:Mes_n,@n02) = format(glo:mes,@n02) And "
         "Format(MCN:Periodo_n,@n02) = format(glo:prd,@n02) And MCN:Ano = glo:Ano_a And "
         "format(MCN:Mes,@n02) = format(glo:Mes_m,@n02)";
}

inline std::string defaultOrder(bool nomina) {
  if (!nomina) return "MCN:Ano,MCN:Mes,MCN:Tipo,MCN:Comprobante,MCN:Cod_Contable,MCN:Nit";
  return "MCN:Ano_n, MCN:Mes_n,MCN:Periodo_n,MCN:Ano,MCN:Mes,MCN:Tipo,MCN:Comprobante,"
         "MCN:Cod_Contable,MCN:Nit";
}

inline std::string defaultBreak(bool nomina) {
  if (!nomina)
    return "clip(MCN:ANO) & clip(MCN:MES) & clip(MCN:TIPO) & clip(MCN:COMPROBANTE) & "
           "clip(MCN:COD_CONTABLE) & clip(MCN:NIT)";
  return "clip(MCN:ANO_n) & clip(MCN:MES_n) & clip(MCN:Periodo_n) & clip(MCN:ANO) & "
         "clip(MCN:MES) & clip(MCN:TIPO) & clip(MCN:COMPROBANTE) & clip(MCN:COD_CONTABLE) & "
         "clip(MCN:NIT)";
}

struct Expressions {
  std::string filtro, orden, rpmto;
};

// The defaults for accounting (payroll = false) or payroll mode.
inline Expressions defaultExpressions(bool payroll) {
  return {defaultFilter(payroll), defaultOrder(payroll), defaultBreak(payroll)};
}

// The defaults of the mode, each replaced by its INI entry ("FILTRO", "ORDEN", "RPMTO") when
// the file holds one.
inline Expressions iniExpressions(const IniFile& ini, bool payroll) {
  Expressions d = defaultExpressions(payroll);
  return {ini.get(kIniSection, "FILTRO", d.filtro), ini.get(kIniSection, "ORDEN", d.orden),
          ini.get(kIniSection, "RPMTO", d.rpmto)};
}

// The selection variables under the names filter texts use (the report frame binds them so,
// and the main window checks typed expressions against the same names).
inline void bindSelection(expr::Scope& scope, const GlobalSelection& s) {
  const std::pair<const char*, const std::string*> names[] = {{"GLO:ANO", &s.ANO},
                                                              {"GLO:MES", &s.MES},
                                                              {"glo:comprobante", &s.COMPROBANTE},
                                                              {"glo:ano_a", &s.ANO_A},
                                                              {"glo:mes_m", &s.MES_M},
                                                              {"GLO:PRD", &s.PRD},
                                                              {"glo:cmp_d", &s.CMP_D},
                                                              {"glo:cmp_h", &s.CMP_H},
                                                              {"GLO:TIPO_NOM", &s.TIPO_NOM},
                                                              {"GLO:CLASE_NOM", &s.CLASE_NOM}};
  for (const auto& [name, value] : names) scope.bind(name, expr::Value::ofText(*value));
}

// The INI file of the main window: GLO:FILE when set, else KAPOR.INI in the user's
// configuration folder ($XDG_CONFIG_HOME or ~/.config, then kapor/).
inline std::string mcnIniPath(const GlobalSelection& sel) {
  if (!clip(sel.FILE).empty()) return clip(sel.FILE);
  return userConfigPath("KAPOR.INI");
}

}  // namespace kapor
