#include "state/globals.hpp"

#include <charconv>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "base/text.hpp"

namespace kapor {
namespace {

using Kind = GlobalInfo::Kind;

struct Entry {
  GlobalInfo info;
  void* (*at)(GlobalSelection&, SessionSettings&);
};

#define G_SEL(NAME, KIND, WIDTH) \
  Entry{{"GLO:" #NAME, KIND, WIDTH, true}, [](GlobalSelection& s, SessionSettings&) -> void* { return &s.NAME; }}
#define G_ZUL(NAME, KIND, WIDTH, SETTABLE) \
  Entry{{"ZUL:" #NAME, KIND, WIDTH, SETTABLE}, [](GlobalSelection&, SessionSettings& z) -> void* { return &z.NAME; }}

const std::vector<Entry>& entries() {
  static const std::vector<Entry> e = {
      G_SEL(NOMINA, Kind::Int, 0),      G_SEL(TIPO_NOM, Kind::Text, 4),
      G_SEL(CLASE_NOM, Kind::Text, 4),  G_SEL(ANO, Kind::Text, 4),
      G_SEL(MES, Kind::Text, 2),        G_SEL(PRD, Kind::Text, 2),
      G_SEL(ANO_A, Kind::Text, 4),      G_SEL(MES_M, Kind::Text, 2),
      G_SEL(CMP_D, Kind::Text, 6),      G_SEL(CMP_H, Kind::Text, 6),
      G_SEL(COMPROBANTE, Kind::Text, 6), G_SEL(DIAFILTRO, Kind::Text, 2),
      G_SEL(SALTO, Kind::Int, 0),       G_SEL(CCOB, Kind::Int, 0),
      G_SEL(INF_MCN, Kind::Text, 35),   G_SEL(INF_PRV, Kind::Text, 12),
      G_SEL(FUENTE, Kind::Text, 20),    G_SEL(INFORME, Kind::Text, 20),
      G_SEL(FILTRO, Kind::Text, 1020),  G_SEL(ORDEN, Kind::Text, 10039),
      G_SEL(RPMTO, Kind::Text, 255),    G_SEL(CAMRPMTO, Kind::Text, 255),
      G_SEL(DESCPMTO, Kind::Text, 255), G_SEL(STRING99, Kind::Text, 20),
      G_SEL(SENTENCIA, Kind::Text, 10039), G_SEL(FILE, Kind::Text, 60),
      G_SEL(FILTRADO, Kind::Text, 10039), G_SEL(TREG, Kind::Int, 0),
      G_SEL(CIAUSR, Kind::Text, 20),    G_SEL(EMPRESA, Kind::Text, 100),
      G_SEL(NIT, Kind::Text, 16),       G_SEL(USUARIO, Kind::Text, 30),
      G_SEL(FECHA, Kind::Date, 0),      G_SEL(HORA, Kind::Time, 0),
      G_SEL(DSCPRV, Kind::Text, 60),    G_SEL(INDICE, Kind::Text, 0),
      G_SEL(TIPPRV, Kind::Text, 0),     G_SEL(NMBTRB, Kind::Text, 30),
      G_SEL(VRL_DB, Kind::Real, 0),     G_SEL(VRL_CR, Kind::Real, 0),
      G_SEL(BASE, Kind::Real, 0),       G_SEL(NRO_EMP, Kind::Int, 0),
      G_SEL(POR_APL, Kind::Text, 20),
      G_ZUL(APLICACION, Kind::Text, 12, true), G_ZUL(USUARIO, Kind::Text, 30, false),
      G_ZUL(GRUPO, Kind::Text, 4, true),       G_ZUL(COMPANIA, Kind::Text, 20, true),
      G_ZUL(CNFOPCION, Kind::Text, 60, true),  G_ZUL(PROCESO, Kind::Text, 25, true),
      // Rights come from the rights table, never from a typed value.
      G_ZUL(A_ADI, Kind::Int, 0, false),       G_ZUL(A_MOD, Kind::Int, 0, false),
      G_ZUL(A_BOR, Kind::Int, 0, false),       G_ZUL(A_VERONLY, Kind::Int, 0, false),
      G_ZUL(DESTINO, Kind::Text, 9, true),     G_ZUL(TMPFILE, Kind::Text, 60, true),
      G_ZUL(GENPRINT, Kind::Text, 30, true),   G_ZUL(SAVPRINTER, Kind::Text, 30, true),
      G_ZUL(NCOPIAS, Kind::Int, 0, true),      G_ZUL(LOGO, Kind::Text, 0, true),
      G_ZUL(SLCFONT, Kind::Int, 0, true),      G_ZUL(TYPEFACE, Kind::Text, 20, true),
      G_ZUL(FONTSIZE, Kind::Int, 0, true),     G_ZUL(FONTCOLOR, Kind::Int, 0, true),
      G_ZUL(FONTSTYLE, Kind::Int, 0, true),    G_ZUL(LANDSCAPE, Kind::Int, 0, true),
  };
  return e;
}
#undef G_SEL
#undef G_ZUL

const Entry* findEntry(std::string_view name) {
  for (const auto& e : entries())
    if (iequals(e.info.name, trim(name))) return &e;
  return nullptr;
}

long long parseInt(std::string_view name, std::string_view v) {
  std::string t = trim(v);
  if (t.empty()) return 0;
  long long n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || p != t.data() + t.size())
    throw GlobalError(std::string(name) + " takes a whole number, not '" + t + "'");
  return n;
}

}  // namespace

const std::vector<GlobalInfo>& Globals::all() {
  static const std::vector<GlobalInfo> infos = [] {
    std::vector<GlobalInfo> v;
    for (const auto& e : entries()) v.push_back(e.info);
    return v;
  }();
  return infos;
}

const GlobalInfo* Globals::find(std::string_view name) {
  const Entry* e = findEntry(name);
  return e ? &e->info : nullptr;
}

void Globals::set(std::string_view name, std::string_view value, bool fromOutside) {
  const Entry* e = findEntry(name);
  if (!e) throw GlobalError("unknown global: " + std::string(name));
  if (fromOutside && !e->info.settable)
    throw GlobalError(e->info.name + " cannot be set: it comes from the session's login and rights");
  void* p = e->at(sel_, session_);
  switch (e->info.kind) {
    case Kind::Text: {
      std::string v = clip(value);
      if (e->info.width > 0) v = fitChars(v, static_cast<std::size_t>(e->info.width));
      *static_cast<std::string*>(p) = v;
      break;
    }
    case Kind::Int: {
      long long n = parseInt(e->info.name, value);
      if (e->info.name == "ZUL:NCOPIAS" && (n < 1 || n > 999))
        throw GlobalError("ZUL:NCOPIAS must be between 1 and 999");
      if ((e->info.name == "GLO:NOMINA" || e->info.name == "GLO:SALTO" ||
           e->info.name == "GLO:CCOB" || e->info.name == "ZUL:SLCFONT" ||
           e->info.name == "ZUL:LANDSCAPE") && n != 0 && n != 1)
        throw GlobalError(e->info.name + " takes 0 or 1");
      // Every whole-number global is a 32-bit int (std::int32_t is int here): a value beyond
      // it is refused, never cut to another number.
      static_assert(std::is_same_v<std::int32_t, int>);
      if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw GlobalError(e->info.name + " takes a whole number of at most 10 digits, not '" +
                          trim(value) + "'");
      *static_cast<int*>(p) = static_cast<int>(n);
      break;
    }
    case Kind::Real: {
      std::string t = trim(value);
      double d = 0;
      auto [q, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
      if (!t.empty() && (ec != std::errc() || q != t.data() + t.size()))
        throw GlobalError(e->info.name + " takes a number, not '" + t + "'");
      *static_cast<double*>(p) = d;
      break;
    }
    case Kind::Date: {
      const std::string t = trim(value);
      const auto d = parseIsoDate(t);
      if (!d) throw GlobalError(e->info.name + " takes a date YYYY-MM-DD, not '" + t + "'");
      *static_cast<Date*>(p) = *d;
      break;
    }
    case Kind::Time: {
      const std::string t = trim(value);
      const auto hms = parseIsoTime(t);
      if (!hms) throw GlobalError(e->info.name + " takes a time HH:MM:SS, not '" + t + "'");
      *static_cast<Time*>(p) = *hms;
      break;
    }
  }
}

std::string Globals::get(std::string_view name) const {
  const Entry* e = findEntry(name);
  if (!e) throw GlobalError("unknown global: " + std::string(name));
  void* p = e->at(sel_, session_);
  switch (e->info.kind) {
    case Kind::Text:
      return *static_cast<std::string*>(p);
    case Kind::Int:
      return std::to_string(*static_cast<int*>(p));
    case Kind::Real: {
      char buf[64];
      auto [q, ec] = std::to_chars(buf, buf + sizeof buf, *static_cast<double*>(p));
      (void)ec;
      return std::string(buf, q);
    }
    case Kind::Date: {
      const Date& d = *static_cast<Date*>(p);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
      return buf;
    }
    case Kind::Time: {
      const Time& t = *static_cast<Time*>(p);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
      return buf;
    }
  }
  return {};
}

}  // namespace kapor
