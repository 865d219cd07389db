#pragma once
// The shared globals: the selection (GLO:) and the session and output settings (ZUL:), and a
// table that reaches any of them by its name (the command line, the C ABI, expressions).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/picture.hpp"

namespace kapor {

struct GlobalSelection {
  int NOMINA = 0;
  std::string TIPO_NOM, CLASE_NOM, ANO, MES, PRD;
  std::string ANO_A, MES_M, CMP_D, CMP_H, COMPROBANTE;
  std::string DIAFILTRO = "  ";
  int SALTO = 0, CCOB = 0;
  std::string INF_MCN, INF_PRV, FUENTE, INFORME;
  std::string FILTRO, ORDEN, RPMTO, CAMRPMTO, DESCPMTO, STRING99, SENTENCIA, FILE, FILTRADO;
  std::int32_t TREG = 0;
  std::string CIAUSR, EMPRESA, NIT, USUARIO;
  Date FECHA;
  Time HORA;
  std::string DSCPRV, INDICE, TIPPRV, NMBTRB;
  double VRL_DB = 0, VRL_CR = 0, BASE = 0;
  std::int32_t NRO_EMP = 0;
  std::string POR_APL;
};

struct SessionSettings {
  std::string APLICACION = "KAPOR", USUARIO, GRUPO, COMPANIA, CNFOPCION, PROCESO;
  int A_ADI = 0, A_MOD = 0, A_BOR = 0, A_VERONLY = 0;
  std::string DESTINO, TMPFILE, GENPRINT, SAVPRINTER;
  int NCOPIAS = 1;
  std::string LOGO;
  int SLCFONT = 0;
  std::string TYPEFACE;
  std::int32_t FONTSIZE = 0, FONTCOLOR = 0, FONTSTYLE = 0;
  int LANDSCAPE = 0;
};

// A global named or set wrongly: an unknown name, a value of the wrong kind, the identity.
class GlobalError : public Error {
 public:
  using Error::Error;
};

// One named global: "GLO:ANO_A", "ZUL:DESTINO", ...
struct GlobalInfo {
  std::string name;
  enum class Kind { Text, Int, Real, Date, Time } kind;
  int width;      // characters for texts (0 = unbounded, as paths)
  bool settable;  // false for the user's identity, rights and application
};

class Globals {
 public:
  Globals(GlobalSelection& sel, SessionSettings& session) : sel_(sel), session_(session) {}
  static const std::vector<GlobalInfo>& all();
  static const GlobalInfo* find(std::string_view name);  // case-insensitive
  // Throws GlobalError for an unknown name, a global that cannot be set from outside, or a
  // value it cannot hold whole: longer than its width, not UTF-8, holding a NUL, of the
  // wrong kind, out of range, a date or time that does not exist. Nothing is ever cut. From
  // outside, a month or period typed "3" takes its stored form "03".
  void set(std::string_view name, std::string_view value, bool fromOutside = true);
  // "YYYY-MM-DD" of a real day and "HH:MM:SS" of a real time, nothing after them.
  static bool parseDate(std::string_view text, Date& d);
  static bool parseTime(std::string_view text, Time& t);
  std::string get(std::string_view name) const;

 private:
  GlobalSelection& sel_;
  SessionSettings& session_;
};

}  // namespace kapor
