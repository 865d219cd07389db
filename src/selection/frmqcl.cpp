/*
 * Lets the user edit one classification range on a private copy. init() takes the queue's current
 * entry into entry_ and derives kind_ from its dimension; the controls then read and write that
 * copy. An accepted bound that holds() cannot find opens lookup(), and the "..." buttons open the
 * same list without checking first; both paths finish in raiseHasta(). accept() completes the copy
 * and puts it in the queue before closing. init() has to come before any event, because kind_ and
 * POR_CIA decide which table is read and which list opens.
 */
#include "selection/frmqcl.hpp"

#include <charconv>

#include "base/text.hpp"
#include "data/database.hpp"
#include "selection/classification.hpp"

namespace kapor::selection {

namespace {

const char* const kStructural[] = {
    "AREA",          "DEPTO",    "CCOSTO",      "UBICACION", "GRUPO",    "SUBGRUPO", "NIVEL",
    "CLASEEMPLEADO", "DIVISION", "SUBDIVISION", "PROYECTO",  "SUCURSAL", "SECCION"};

// A whole number typed as text; anything else is 0, which no entity has.
long long wholeNumber(const std::string& text) {
  const std::string t = trim(text);
  long long n = 0;
  // from_chars succeeds on "12a" and stops at the "a", so the end pointer is compared too and the
  // text gives 0. Blank text, a leading "+" and a number too large for long long also give 0,
  // while "-5" stays -5.
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  return ec == std::errc() && p == t.data() + t.size() ? n : 0;
}

// substr() throws when the start lies past the end, so a short value gives an empty piece instead:
// "0" asked for two characters from position 2 returns "".
std::string firstChars(const std::string& s, std::size_t from, std::size_t n) {
  return from >= s.size() ? std::string() : s.substr(from, n);
}

}  // namespace

// A dimension that matches no name gives None, for which holds() accepts any value and lookup()
// offers no list. A new coded dimension needs its name in kStructural to be checked at all.
LookupKind lookupKind(const std::string& dimension) {
  const std::string d = upper(clip(dimension));
  if (d == "NIT" || d == "TERCERO") return LookupKind::ThirdParty;
  if (d == "NOMINA") return LookupKind::Payroll;
  if (d == "OFICIO") return LookupKind::Office;
  for (const char* s : kStructural)
    if (d == s) return LookupKind::Coded;
  if (d == "EMPLEADO") return LookupKind::Employee;
  if (d == "CODIGO") return LookupKind::Entity;
  if (d == "EMPRESA") return LookupKind::Company;
  return LookupKind::None;
}

FrmQcl::FrmQcl(Module& m)
    : WindowModel(m, "Tnlg:FrmQCL", "Registro de Asignacion de Clasificacion") {
  auto text = [](const char* name, const char* prompt, int width) {
    Control c;
    c.kind = ControlKind::Text;
    c.name = name;
    c.prompt = prompt;
    c.width = width;
    return c;
  };
  auto entry = [](const char* name, const char* prompt, int width) {
    Control c;
    c.kind = ControlKind::Entry;
    c.name = name;
    c.prompt = prompt;
    c.width = width;
    return c;
  };
  auto button = [](const char* name, const char* caption, bool row) {
    Control c;
    c.kind = ControlKind::Button;
    c.name = name;
    c.prompt = caption;
    // A button either follows the previous control on its line, as the two "..." buttons do, or
    // belongs to the button row; one flag sets both so they cannot disagree.
    c.sameLine = !row;
    c.buttonRow = row;
    return c;
  };
  auto none = [](const std::string&) {};
  add(
      text("?QCL:CLASIFICA", "Clasificacion :", 20),
      [this] { return fitChars(entry_.CLASIFICA, 20); }, none);
  add(
      entry("?QCL:CNS", "Prioridad", 3), [this] { return std::to_string(entry_.CNS); },
      [this](const std::string& v) {
        // The picture takes three digits.
        const long long n = wholeNumber(v);
        // The range is limited before the cast to 32 bits, so a large number cannot wrap: "1500"
        // gives 999, "-4" gives 0, and "abc" gives 0 through wholeNumber().
        entry_.CNS = static_cast<std::int32_t>(n < 0 ? 0 : n > 999 ? 999 : n);
      });
  add(
      text("?QCL:CAMPO", "", 40), [this] { return fitChars(entry_.CAMPO, 40); }, none);
  add(
      entry("?QCL:DESDE", "Desde", 20), [this] { return entry_.DESDE; },
      [this](const std::string& v) { entry_.DESDE = fitChars(clip(v), 20); });
  add(button("?Button3", "...", false));
  add(
      entry("?QCL:HASTA", "Hasta", 20), [this] { return entry_.HASTA; },
      [this](const std::string& v) { entry_.HASTA = fitChars(clip(v), 20); });
  add(button("?Button4", "...", false));
  add(button("?Button2", "Aceptar", true));
  add(button("?Cancel", "Cancelar", true));
}

void FrmQcl::init() {
  Module& m = module();
  entry_ = m.QCL.current();
  kind_ = lookupKind(entry_.CLASIFICA);
  const std::string source = upper(clip(m.sel.FUENTE));
  // TIPPRV is handed to the entity list in lookup(). A source other than these two leaves it as it
  // was.
  if (source == "PROVISIONES") m.sel.TIPPRV = "V";
  if (source == "PARAFISCALES") m.sel.TIPPRV = "P";
  show("?Button3", true);
  show("?Button4", true);
  // For a coded dimension VERDTR supplies the DTR record. An empty answer hides both lookup
  // buttons and keeps the entry's own POR_CIA; otherwise POR_CIA is refreshed from the record, and
  // it decides between tables DTS and DTX from then on.
  if (kind_ == LookupKind::Coded) {
    data::Record dtr(data::table("DTR"));
    if (clip(m.suite().VERDTR(entry_.CLASIFICA, dtr)).empty()) {
      show("?Button3", false);
      show("?Button4", false);
    } else {
      entry_.POR_CIA = dtr.real("POR_CIA") != 0 ? 1 : 0;
    }
  }
  applyControlSecurity({"?QCL:DESDE", "?Button3", "?QCL:HASTA", "?Button4", "?Button2"});
}

// The reference points into entry_, so assigning through it changes the form's copy directly. Any
// name but "?QCL:DESDE" yields HASTA, so callers must settle the name first.
std::string& FrmQcl::field(const std::string& control) {
  return iequals(control, "?QCL:DESDE") ? entry_.DESDE : entry_.HASTA;
}

bool FrmQcl::holds(const std::string& value) {
  Module& m = module();
  data::Database& db = m.db();
  auto fetch = [&](const char* table, const std::vector<std::string>& key) {
    data::Record r(data::table(table));
    return data::fetchByKey(db, r, key);
  };
  switch (kind_) {
    case LookupKind::ThirdParty:
      return fetch("PRO", {value});
    case LookupKind::Payroll:
      // A payroll value is two key parts written together: "0102" is looked for as "01" and "02".
      // lookup() primes its list with the same split.
      return fetch("NOM", {firstChars(value, 0, 2), firstChars(value, 2, 2)});
    case LookupKind::Office:
      return fetch("OFI", {value});
    case LookupKind::Coded:
      // With POR_CIA set, codes are kept per company, so the key gains CIAUSR. lookup() chooses
      // its table by the same test, and the two must change together or a code picked from the
      // list would fail the check.
      if (entry_.POR_CIA) return fetch("DTX", {entry_.CLASIFICA, value, m.sel.CIAUSR});
      return fetch("DTS", {entry_.CLASIFICA, value});
    case LookupKind::Employee:
      return fetch("EMP", {value});
    case LookupKind::Entity:
      // Text that is not a whole number searches for id 0, which is not found, so the user is sent
      // to the list.
      return fetch("PPR", {std::to_string(wholeNumber(value))});
    case LookupKind::Company:
      return fetch("ESS", {fitChars(value, 6)});
    case LookupKind::None:
      return true;
  }
  // Each enumerator returns above; this is reached only by a value outside the enum.
  return true;
}

std::optional<std::string> FrmQcl::lookup(const std::string& value) {
  Module& m = module();
  Suite& s = m.suite();
  m.GlobalRequest = kRequestSelect;
  const int request = lookupRequest();
  // An answer other than completed leaves the switch through its break and returns nullopt, so the
  // callers keep the value they had.
  auto chosen = [](int answer) { return answer == kResponseCompleted; };
  switch (kind_) {
    case LookupKind::ThirdParty: {
      data::Record r(data::table("PRO"));
      r.setText("NIT", value);
      if (chosen(s.QORB0_BRWPRO(r, request))) return r.text("NIT");
      break;
    }
    case LookupKind::Payroll: {
      data::Record r(data::table("NOM"));
      r.setText("TIPO_NOM", firstChars(value, 0, 2));
      r.setText("CLASE_NOM", firstChars(value, 2, 2));
      // The chosen type and class are joined again, "01" and "02" into "0102", which is the form
      // holds() takes apart.
      if (chosen(s.NOM_SLCNOM(r, request)))
        return clip(r.text("TIPO_NOM")) + clip(r.text("CLASE_NOM"));
      break;
    }
    case LookupKind::Office: {
      data::Record r(data::table("OFI"));
      r.setText("OFICIO", value);
      if (chosen(s.COMUN_BRWOFI(r, request))) return r.text("OFICIO");
      break;
    }
    case LookupKind::Coded: {
      m.sel.INDICE = entry_.CLASIFICA;
      data::Record r(data::table(entry_.POR_CIA ? "DTX" : "DTS"));
      r.setText("TABLA", entry_.CLASIFICA);
      r.setText("CODIGO", value);
      if (entry_.POR_CIA) {
        r.setText("COMPANIA", m.sel.CIAUSR);
        if (chosen(s.QORB0_BRWDTX(r, request, m.sel.INDICE, m.sel.CIAUSR))) return r.text("CODIGO");
      } else if (chosen(s.QORB0_BRWDTS(r, request, m.sel.INDICE))) {
        return r.text("CODIGO");
      }
      break;
    }
    case LookupKind::Employee: {
      data::Record r(data::table("EMP"));
      r.setText("EMPLEADO", value);
      if (chosen(s.CO2_SLCEMP(r, request))) return r.text("EMPLEADO");
      break;
    }
    case LookupKind::Entity: {
      data::Record r(data::table("PPR"));
      r.setReal("ID_PPR", static_cast<double>(wholeNumber(value)));
      // The id is held as a real; casting it back to an integer makes to_string give "42" and not
      // "42.000000".
      if (chosen(s.TNLG_BRWPPR(r, request, m.sel.TIPPRV)))
        return std::to_string(static_cast<long long>(r.real("ID_PPR")));
      break;
    }
    case LookupKind::Company: {
      data::Record r(data::table("ESS"));
      r.setText("CODIGO", fitChars(value, 6));
      if (chosen(s.PELU01_BRWESS(r, request))) return r.text("CODIGO");
      break;
    }
    case LookupKind::None:
      break;
  }
  return std::nullopt;
}

void FrmQcl::onAccepted(const std::string& name) {
  if (!iequals(name, "?QCL:DESDE") && !iequals(name, "?QCL:HASTA")) return;
  std::string& value = field(name);
  // A blank bound passes unchecked, since it leaves that side open. When the code is not found and
  // the list is left without a choice, the typed text stays and the focus returns to the control.
  if (!clip(value).empty() && kind_ != LookupKind::None && !holds(value)) {
    if (auto code = lookup(value))
      value = fitChars(*code, 20);
    else
      focus(name);
  }
  raiseHasta();
}

void FrmQcl::onPressed(const std::string& name) {
  if (iequals(name, "?Button3") || iequals(name, "?Button4")) {
    const std::string control = iequals(name, "?Button3") ? "?QCL:DESDE" : "?QCL:HASTA";
    std::string& value = field(control);
    // The list opens even when the present value is valid, so a good code can be exchanged for
    // another; leaving the list without choosing changes nothing.
    if (kind_ != LookupKind::None)
      if (auto code = lookup(value)) value = fitChars(*code, 20);
    raiseHasta();
  } else if (iequals(name, "?Button2")) {
    accept();
  } else if (iequals(name, "?Cancel")) {
    close(kResponseCancelled);
  }
}

// A reversed range is raised to a single value. A blank "Hasta" is an open range, filled in
// by "Aceptar": raising it would turn "from 100 on" into "only 100".
void FrmQcl::raiseHasta() {
  // The bounds are compared as text, not as numbers. With codes of equal length, "200" to "150"
  // becomes "200" to "200".
  if (!clip(entry_.HASTA).empty() && entry_.HASTA < entry_.DESDE) entry_.HASTA = entry_.DESDE;
}

void FrmQcl::accept() {
  // The derived fields are filled before the entry is copied to the queue, because the copy is by
  // value and later changes to entry_ would not reach it. Priority 3 gives ORDEN 3, and "100" with
  // a blank HASTA is stored as "100" to kOpenRangeEnd.
  entry_.ORDEN = entry_.CNS;
  entry_.NOMBRE = fitChars(entry_.CLASIFICA, 20);
  if (clip(entry_.HASTA).empty()) entry_.HASTA = kOpenRangeEnd;
  module().QCL.current() = entry_;
  close(kResponseCompleted);
}

void TNLG_FRMQCL(Module& m) {
  FrmQcl f(m);
  f.run();
}

}  // namespace kapor::selection
