// Shared globals by name: what enters is taken whole or refused with a reason, never cut.
#include "state/globals.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kapor {
namespace {

TEST(Globals, ValuesAreTakenWholeOrRefusedWithTheirReason) {
  struct Case {
    const char* name;
    std::string value;
    const char* stored;  // what get() gives back; nullptr = refused
    const char* reason;  // a piece of the refusal
  };
  const std::string longFilter =
      std::string(1000, ' ') + "MCN:Valor >= 1000000";  // 1,020 characters
  const Case cases[] = {
      {"glo:ano_a", "2026", "2026", ""},
      {"GLO:ANO_A", "20261", nullptr, "admite hasta 4 caracteres; el valor dado tiene 5"},
      {"GLO:CMP_D", "0001234567", nullptr, "hasta 6 caracteres"},
      // Widths count characters: "Nómina" is six of them in seven bytes.
      {"GLO:CMP_D", "Nómina", "Nómina", ""},
      {"GLO:FILTRO", longFilter, longFilter.c_str(), ""},
      {"GLO:FILTRO", longFilter + "0", nullptr, "hasta 1020 caracteres"},
      {"GLO:FILTRADO", std::string(10040, 'x'), nullptr, "hasta 10039 caracteres"},
      // Paths are never cut.
      {"ZUL:TMPFILE", "/srv/" + std::string(300, 'd') + "/r", nullptr, nullptr},
      {"GLO:CIAUSR", std::string("a\0b", 3), nullptr, "NUL"},
      {"GLO:CIAUSR", "\xff\xfe", nullptr, "UTF-8"},
      {"GLO:CIAUSR", "x' OR '1'='1' --x", "x' OR '1'='1' --x", ""},
      // Months and periods from outside take their stored two-digit form.
      {"GLO:MES_M", "3", "03", ""},
      {"GLO:MES", "7", "07", ""},
      {"GLO:PRD", "1", "01", ""},
      {"GLO:MES_M", "11", "11", ""},
      {"GLO:SALTO", "1", "1", ""},
      {"GLO:SALTO", "x", nullptr, "espera un número entero"},
      {"GLO:CCOB", "2", nullptr, "espera 0 o 1"},
      {"ZUL:NCOPIAS", "0", nullptr, "entre 1 y 999"},
      {"ZUL:FONTSIZE", "99999999999", nullptr, "entre 0 y 96"},
      {"ZUL:FONTCOLOR", "99999999999999999999", nullptr, "fuera de rango"},
      {"ZUL:FONTSIZE", "200", nullptr, "entre 0 y 96"},
      {"ZUL:FONTSIZE", "10", "10", ""},
      {"GLO:VRL_DB", "1e999", nullptr, "espera un número"},
      {"GLO:VRL_DB", "12.5", "12.5", ""},
      {"GLO:FECHA", "2031-13-45", nullptr, "fecha válida"},
      {"GLO:FECHA", "2023-02-29", nullptr, "fecha válida"},
      {"GLO:FECHA", "2024-02-29", "2024-02-29", ""},
      {"GLO:FECHA", "2026-02-28junk", nullptr, "fecha válida"},
      {"GLO:HORA", "99:99:99", nullptr, "hora válida"},
      {"GLO:HORA", "25:00:00", nullptr, "hora válida"},
      {"GLO:TREG", "4294967396", nullptr, "entre 0 y 100"},
      {"GLO:HORA", "23:59:59", "23:59:59", ""},
      {"GLO:NOPE", "1", nullptr, "desconocida"},
      // The identity, the rights and the application they are read for come from the login.
      {"ZUL:USUARIO", "jefe", nullptr, "no se puede asignar"},
      {"ZUL:A_ADI", "1", nullptr, "no se puede asignar"},
      {"ZUL:APLICACION", "NOMINA", nullptr, "no se puede asignar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.value.substr(0, 40));
    GlobalSelection sel;
    SessionSettings z;
    Globals g(sel, z);
    const std::string expected =
        c.stored ? c.stored : (c.reason ? "" : c.value);  // no reason: taken as given
    const bool refused = c.stored == nullptr && c.reason != nullptr;
    if (refused) {
      try {
        g.set(c.name, c.value);
        ADD_FAILURE() << "accepted";
      } catch (const GlobalError& e) {
        EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      }
    } else {
      ASSERT_NO_THROW(g.set(c.name, c.value));
      EXPECT_EQ(g.get(c.name), expected);
    }
  }
}

TEST(Globals, AWindowMaySetWhatTheCommandLineMayNotButNeverCutsEither) {
  GlobalSelection sel;
  SessionSettings z;
  Globals g(sel, z);
  g.set("ZUL:APLICACION", "NOMINA", false);
  EXPECT_EQ(z.APLICACION, "NOMINA");
  // Typed in a window, a month stays as typed: the final check finds its stored form.
  g.set("GLO:MES_M", "3", false);
  EXPECT_EQ(sel.MES_M, "3");
  EXPECT_THROW(g.set("GLO:ANO_A", "20261", false), GlobalError);
}

}  // namespace
}  // namespace kapor
