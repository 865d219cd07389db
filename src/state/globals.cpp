/*
 * Gives the fields of two structs owned by the caller a name in text form, and reads or writes
 * them as text. A static table pairs a name's description with a function that returns the field's
 * address; set and get look the name up there and then convert according to its kind. set tests
 * the name, the permission and the text before it parses, and it writes after the last test has
 * passed, so a refused value leaves the field as it was.
 */
#include "state/globals.hpp"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "base/text.hpp"

namespace kapor {
namespace {

using Kind = GlobalInfo::Kind;

// The address is computed at each call instead of being stored, so one table serves any pair of
// structs. It comes back untyped: the kind must agree with the field's real type, because set and
// get cast by kind.
struct Entry {
  GlobalInfo info;
  void* (*at)(GlobalSelection&, SessionSettings&);
};

// The field's own name builds the public one: ANO gives "GLO:ANO" and &s.ANO, so the two cannot
// drift apart. The lambda captures nothing, which lets it convert to the plain function pointer in
// Entry.
#define G_SEL(NAME, KIND, WIDTH) \
  Entry{{"GLO:" #NAME, KIND, WIDTH, true}, [](GlobalSelection& s, SessionSettings&) -> void* { return &s.NAME; }}
#define G_ZUL(NAME, KIND, WIDTH, SETTABLE) \
  Entry{{"ZUL:" #NAME, KIND, WIDTH, SETTABLE}, [](GlobalSelection&, SessionSettings& z) -> void* { return &z.NAME; }}

// Built on the first call and never changed afterwards, so pointers to its entries stay valid. A
// new whole-number row also needs a line in intRange, unless the full 32-bit range suits it.
const std::vector<Entry>& entries() {
  static const std::vector<Entry> e = {
      G_SEL(NOMINA, Kind::Int, 0),
      G_SEL(TIPO_NOM, Kind::Text, 4),
      G_SEL(CLASE_NOM, Kind::Text, 4),
      G_SEL(ANO, Kind::Text, 4),
      G_SEL(MES, Kind::Text, 2),
      G_SEL(PRD, Kind::Text, 2),
      G_SEL(ANO_A, Kind::Text, 4),
      G_SEL(MES_M, Kind::Text, 2),
      G_SEL(CMP_D, Kind::Text, 6),
      G_SEL(CMP_H, Kind::Text, 6),
      G_SEL(COMPROBANTE, Kind::Text, 6),
      G_SEL(DIAFILTRO, Kind::Text, 2),
      G_SEL(SALTO, Kind::Int, 0),
      G_SEL(CCOB, Kind::Int, 0),
      G_SEL(INF_MCN, Kind::Text, 35),
      G_SEL(INF_PRV, Kind::Text, 12),
      G_SEL(FUENTE, Kind::Text, 20),
      G_SEL(INFORME, Kind::Text, 20),
      G_SEL(FILTRO, Kind::Text, 1020),
      G_SEL(ORDEN, Kind::Text, 10039),
      G_SEL(RPMTO, Kind::Text, 255),
      G_SEL(CAMRPMTO, Kind::Text, 255),
      G_SEL(DESCPMTO, Kind::Text, 255),
      G_SEL(STRING99, Kind::Text, 20),
      G_SEL(SENTENCIA, Kind::Text, 10039),
      G_SEL(FILE, Kind::Text, 0),
      G_SEL(FILTRADO, Kind::Text, 10039),
      G_SEL(TREG, Kind::Int, 0),
      G_SEL(CIAUSR, Kind::Text, 20),
      G_SEL(EMPRESA, Kind::Text, 100),
      G_SEL(NIT, Kind::Text, 16),
      G_SEL(USUARIO, Kind::Text, 30),
      G_SEL(FECHA, Kind::Date, 0),
      G_SEL(HORA, Kind::Time, 0),
      G_SEL(DSCPRV, Kind::Text, 60),
      G_SEL(INDICE, Kind::Text, 0),
      G_SEL(TIPPRV, Kind::Text, 0),
      G_SEL(NMBTRB, Kind::Text, 30),
      G_SEL(VRL_DB, Kind::Real, 0),
      G_SEL(VRL_CR, Kind::Real, 0),
      G_SEL(BASE, Kind::Real, 0),
      G_SEL(NRO_EMP, Kind::Int, 0),
      G_SEL(POR_APL, Kind::Text, 20),
      // The rights are read for this application: naming another would borrow its rights.
      G_ZUL(APLICACION, Kind::Text, 12, false),
      G_ZUL(USUARIO, Kind::Text, 30, false),
      G_ZUL(GRUPO, Kind::Text, 4, true),
      G_ZUL(COMPANIA, Kind::Text, 20, true),
      G_ZUL(CNFOPCION, Kind::Text, 60, true),
      G_ZUL(PROCESO, Kind::Text, 25, true),
      // Rights come from the rights table, never from a typed value.
      G_ZUL(A_ADI, Kind::Int, 0, false),
      G_ZUL(A_MOD, Kind::Int, 0, false),
      G_ZUL(A_BOR, Kind::Int, 0, false),
      G_ZUL(A_VERONLY, Kind::Int, 0, false),
      G_ZUL(DESTINO, Kind::Text, 9, true),
      G_ZUL(TMPFILE, Kind::Text, 0, true),
      G_ZUL(GENPRINT, Kind::Text, 30, true),
      G_ZUL(SAVPRINTER, Kind::Text, 30, true),
      G_ZUL(NCOPIAS, Kind::Int, 0, true),
      G_ZUL(LOGO, Kind::Text, 0, true),
      G_ZUL(SLCFONT, Kind::Int, 0, true),
      G_ZUL(TYPEFACE, Kind::Text, 20, true),
      G_ZUL(FONTSIZE, Kind::Int, 0, true),
      G_ZUL(FONTCOLOR, Kind::Int, 0, true),
      G_ZUL(FONTSTYLE, Kind::Int, 0, true),
      G_ZUL(LANDSCAPE, Kind::Int, 0, true),
  };
  return e;
}
#undef G_SEL
#undef G_ZUL

// A linear search that ignores case and blanks around the name. An unknown name gives null, which
// callers must test before use.
const Entry* findEntry(std::string_view name) {
  for (const auto& e : entries())
    if (iequals(e.info.name, trim(name))) return &e;
  return nullptr;
}

// The value as a message may show it: short, and only when it is text a terminal can print.
std::string shown(std::string_view v) {
  // The encoding is tested first because the next lines count characters. A value of 50 characters
  // shows its first 40, then "..." and (50 caracteres).
  if (!validUtf8(v) || v.find('\0') != std::string_view::npos) return "(texto no válido)";
  if (charCount(v) <= 40) return "\"" + std::string(v) + "\"";
  return "\"" + fitChars(v, 40) + "...\" (" + std::to_string(charCount(v)) + " caracteres)";
}

// Blank text counts as 0 and still has to pass the caller's range test: a blank ZUL:NCOPIAS
// becomes 0 and is refused, since its range starts at 1.
long long parseInt(const std::string& name, std::string_view v) {
  std::string t = trim(v);
  if (t.empty()) return 0;
  long long n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec == std::errc::result_out_of_range)
    throw GlobalError(name + " no admite " + shown(t) + ": el número está fuera de rango");
  // Parsing stops at the first character that does not fit, so "12a" ends before the "a" and is
  // refused instead of being read as 12.
  if (ec != std::errc() || p != t.data() + t.size())
    throw GlobalError(name + " espera un número entero, no " + shown(t));
  return n;
}

// The whole numbers a global may hold: flags are 0 or 1, the rest as the device and the
// report frame can use them.
std::pair<long long, long long> intRange(const std::string& name) {
  // Names are compared exactly, so the caller must pass the table's spelling. The ranges here, and
  // the default below, lie within 32 bits, which keeps the later cast to int lossless.
  static const std::pair<const char*, std::pair<long long, long long>> ranges[] = {
      {"GLO:NOMINA", {0, 1}},
      {"GLO:SALTO", {0, 1}},
      {"GLO:CCOB", {0, 1}},
      {"ZUL:SLCFONT", {0, 1}},
      {"ZUL:LANDSCAPE", {0, 1}},
      {"ZUL:NCOPIAS", {1, 999}},
      {"ZUL:FONTSIZE", {0, 96}},
      {"ZUL:FONTCOLOR", {0, 0xFFFFFF}},
      {"ZUL:FONTSTYLE", {0, 0xFFFF}},
      {"GLO:TREG", {0, 100}},
      {"GLO:NRO_EMP", {0, INT32_MAX}},
  };
  for (const auto& [n, r] : ranges)
    if (name == n) return r;
  return {INT32_MIN, INT32_MAX};
}

// "YYYY-MM-DD" of a real calendar day, nothing after it.
bool parseDate(std::string_view v, Date& d) {
  const auto r = parseIsoDate(trim(v));
  // On failure the caller's value is left untouched.
  if (r) d = *r;
  return r.has_value();
}

// "HH:MM:SS" of a real time of day, nothing after it.
bool parseTime(std::string_view v, Time& t) {
  const auto r = parseIsoTime(trim(v));
  if (r) t = *r;
  return r.has_value();
}

// Months and periods are stored with two digits ("03"); a value typed as "3" means the same.
bool storedTwoDigits(const std::string& name) {
  return name == "GLO:MES_M" || name == "GLO:MES" || name == "GLO:PRD";
}

}  // namespace

// Copies the descriptions once, in table order. These are separate objects from those find
// returns, so compare names, not addresses.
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

// The kapor:: prefix is needed: without it the name would resolve to this member, which would call
// itself forever.
bool Globals::parseDate(std::string_view text, Date& d) { return kapor::parseDate(text, d); }
bool Globals::parseTime(std::string_view text, Time& t) { return kapor::parseTime(text, t); }

// Passing fromOutside as false lifts the settable test and skips the two-digit padding; the tests
// on content, width and range still apply.
void Globals::set(std::string_view name, std::string_view value, bool fromOutside) {
  const Entry* e = findEntry(name);
  if (!e) throw GlobalError("Variable global desconocida: " + std::string(name));
  // From here on the table's spelling is used, so "glo:mes" still matches the exact comparisons in
  // storedTwoDigits and intRange.
  const std::string& gname = e->info.name;
  if (fromOutside && !e->info.settable)
    throw GlobalError(gname + " no se puede asignar: " +
                      (gname == "ZUL:APLICACION"
                           ? std::string("los derechos se leen para la aplicación KAPOR")
                           : std::string("viene del inicio de sesión y de los derechos")));
  // What enters is taken whole or refused: a value cut or mangled would run another report.
  if (value.find('\0') != std::string_view::npos)
    throw GlobalError(gname + " no admite un valor con el carácter NUL");
  // Must come before the Text case, which measures the width in characters, not bytes.
  if (!validUtf8(value)) throw GlobalError(gname + " no admite un valor que no es texto UTF-8");
  void* p = e->at(sel_, session_);
  switch (e->info.kind) {
    case Kind::Text: {
      std::string v = clip(value);
      const std::size_t n = charCount(v);
      if (e->info.width > 0 && n > static_cast<std::size_t>(e->info.width))
        throw GlobalError(gname + " admite hasta " + std::to_string(e->info.width) +
                          " caracteres; el valor dado tiene " + std::to_string(n));
      if (fromOutside && storedTwoDigits(gname)) {
        // A lone digit gains a zero, "3" to "03", which still fits the width of 2 already checked.
        // Blank, "12" or a single letter stays as given.
        const std::string t = trim(v);
        if (t.size() == 1 && t[0] >= '0' && t[0] <= '9') v = "0" + t;
      }
      *static_cast<std::string*>(p) = v;
      break;
    }
    case Kind::Int: {
      const long long n = parseInt(gname, value);
      const auto [lo, hi] = intRange(gname);
      if (n < lo || n > hi) {
        // Flags get their own wording, as "between 0 and 1" would be an odd way to ask for one of
        // two values.
        if (lo == 0 && hi == 1)
          throw GlobalError(gname + " espera 0 o 1, no " + shown(trim(value)));
        throw GlobalError(gname + " debe estar entre " + std::to_string(lo) + " y " +
                          std::to_string(hi) + ", no " + shown(trim(value)));
      }
      // Every whole-number global is a 32-bit int (std::int32_t is int here).
      static_assert(std::is_same_v<std::int32_t, int>);
      *static_cast<int*>(p) = static_cast<int>(n);
      break;
    }
    case Kind::Real: {
      // Blank text leaves d at 0 and skips the test below. from_chars ignores the locale, so "1,5"
      // stops at the comma and is refused; it does accept "inf" and "nan", hence the isfinite
      // test.
      std::string t = trim(value);
      double d = 0;
      auto [q, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
      if (!t.empty() && (ec != std::errc() || q != t.data() + t.size() || !std::isfinite(d)))
        throw GlobalError(gname + " espera un número, no " + shown(t));
      *static_cast<double*>(p) = d;
      break;
    }
    case Kind::Date: {
      // Parsed into a local, so the field changes only once the date is accepted.
      Date d;
      if (!kapor::parseDate(value, d))
        throw GlobalError(gname + " espera una fecha válida AAAA-MM-DD, no " + shown(trim(value)));
      *static_cast<Date*>(p) = d;
      break;
    }
    case Kind::Time: {
      Time t;
      if (!kapor::parseTime(value, t))
        throw GlobalError(gname + " espera una hora válida HH:MM:SS, no " + shown(trim(value)));
      *static_cast<Time*>(p) = t;
      break;
    }
  }
}

// Reads any global in the table, including those that cannot be set from outside. The members are
// references, so this const method can still hand them to the address function.
std::string Globals::get(std::string_view name) const {
  const Entry* e = findEntry(name);
  if (!e) throw GlobalError("Variable global desconocida: " + std::string(name));
  void* p = e->at(sel_, session_);
  switch (e->info.kind) {
    case Kind::Text:
      return *static_cast<std::string*>(p);
    case Kind::Int:
      return std::to_string(*static_cast<int*>(p));
    case Kind::Real: {
      char buf[64];
      // Gives the shortest text that reads back as the same double, 0.1 as "0.1". That is far
      // below 64 characters, so the error code needs no test; no terminator is written, so q marks
      // the end.
      auto [q, ec] = std::to_chars(buf, buf + sizeof buf, *static_cast<double*>(p));
      (void)ec;
      return std::string(buf, q);
    }
    case Kind::Date: {
      const Date& d = *static_cast<Date*>(p);
      char buf[32];
      // Zero padding gives the form set expects: year 2024, month 3, day 5 becomes "2024-03-05".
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
