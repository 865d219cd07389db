/*
 * Works out, for each movement, the value a classified report breaks on, a text describing it, and
 * the amounts summed under it. The constructor compiles the field lists of the used QCL ranges
 * against the MCN and EMP records; resolve() evaluates them for what those records hold at the
 * call and leaves its results in the selection globals, key_ and QRS. Descriptions go through
 * describe() to coded(), lookup() or the general table. When the fields read have not changed
 * since the last movement, the kept result is repeated.
 */
#include "reports/classified/break_value.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "data/database.hpp"
#include "expr/expr.hpp"

namespace kapor {

namespace {

// The coded-value dimensions; the first four have a general-table description otherwise.
bool codedOnly(const std::string& name) {
  for (const char* n :
       {"CLASEEMPLEADO", "DIVISION", "SUBDIVISION", "PROYECTO", "SECCION", "SUCURSAL"})
    if (name == n) return true;
  return false;
}

// An empty text still gives one blank part, so each used range adds at least one part to the key.
// "MCN:DPTO, MCN:AREA" gives two names, the second without its leading space.
std::vector<std::string> splitFields(const std::string& campo) {
  std::vector<std::string> v;
  std::size_t at = 0;
  while (true) {
    std::size_t comma = campo.find(',', at);
    v.push_back(
        trim(campo.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return v;
}

}  // namespace

struct BreakValueResolver::Used {
  std::size_t entry;  // in GLO:QCL
  std::string name;   // QCL:CLASIFICA, upper case
  std::string table;  // QCL:CLASIFICA as it stands: the coded-value table's name
  // Parallel to fieldNames: both get one entry for each part of the range's field list, even for a
  // part that does not compile.
  std::vector<std::shared_ptr<const expr::Compiled>> fields;  // null = names no field
  std::vector<std::string> fieldNames;  // per field: the field of MCN it is alone, or empty
  bool definitionRead = false;
  bool hasDefinition = false;
  bool perCompany = false;
};

BreakValueResolver::BreakValueResolver(Module& m, const data::Record& mcn, const data::Record& emp)
    : m_(m), mcn_(mcn), emp_(emp) {
  const std::string flag =
      m.suite().LEERVSV("NomEstruAdm", "Alfanumerica", "Estructura Administrativa", "N");
  structure_ = upper(clip(flag)) == "S";
  expr::Scope scope;
  scope.addRecord("MCN", &mcn_);
  scope.addRecord("EMP", &emp_);
  for (std::size_t i = 0; i < m.QCL.entries.size(); ++i) {
    const ClassificationRange& e = m.QCL.entries[i];
    if (!e.used()) continue;
    Used u{i, upper(clip(e.CLASIFICA)), clip(e.CLASIFICA), {}, {}};
    for (const auto& f : splitFields(clip(e.CAMPO))) {
      const std::string name = upper(f);
      // Only a part written as MCN:field can count as a plain field: "MCN:DPTO" looks up "DPTO". A
      // part without the prefix gets -1 and an empty name, which makes keyFields() return nothing.
      const int field = name.rfind("MCN:", 0) == 0 ? mcn_.def().fieldIndex(name.substr(4)) : -1;
      u.fieldNames.push_back(field >= 0 ? mcn_.def().field(field).name : std::string());
      try {
        u.fields.push_back(expr::compile(f, scope));
      } catch (const expr::ExprError&) {
        u.fields.push_back(nullptr);
      }
    }
    campos_ += (campos_.empty() ? "" : ",") + clip(e.CAMPO);
    used_.push_back(std::move(u));
  }
  if (!campos_.empty()) camrpmto_ = fitChars(campos_, 255);
  string99_ = fitChars(camrpmto_, 20);
  // Repeats are recognised only when each key part is one field of MCN; otherwise last_ stays null
  // and each movement is worked out in full. Both calls go through used_, so this has to follow
  // the loop.
  if (!used_.empty() && !keyFields().empty()) {
    last_ = std::make_unique<Last>();
    for (const std::string& f : fieldsRead()) last_->fields.push_back(mcn_.def().fieldIndex(f));
    last_->empGroup = emp_.def().fieldIndex("GRUPO");
    last_->texts.resize(last_->fields.size());
    last_->reals.resize(last_->fields.size());
  }
}

bool BreakValueResolver::sameAsLast() const {
  if (!last_ || !last_->valid) return false;
  const Last& l = *last_;
  if (emp_.text(l.empGroup) != l.emp) return false;
  for (std::size_t i = 0; i < l.fields.size(); ++i) {
    const int f = l.fields[i];
    if (mcn_.isNumeric(f) ? mcn_.real(f) != l.reals[i] : mcn_.text(f) != l.texts[i]) return false;
  }
  return true;
}

// Must run after resolve() has finished DESCPMTO, because the description is taken from the
// global. The key needs no copy: key_ still holds the last movement's parts, and a repeat leaves
// it alone.
void BreakValueResolver::keepAsLast(const std::string& value) {
  if (!last_) return;
  Last& l = *last_;
  l.emp = emp_.text(l.empGroup);
  for (std::size_t i = 0; i < l.fields.size(); ++i) {
    const int f = l.fields[i];
    if (mcn_.isNumeric(f))
      l.reals[i] = mcn_.real(f);
    else
      l.texts[i] = mcn_.text(f);
  }
  l.value = value;
  l.descpmto = m_.sel.DESCPMTO;
  l.valid = true;
}

// Defined here because destroying used_ needs the complete Used, which the header only declares.
BreakValueResolver::~BreakValueResolver() = default;

// A numeric field is cut to its whole part, so 12 and 12.7 both read as "12". A name MCN does not
// have gives an empty text.
std::string BreakValueResolver::mcn(const char* field) const {
  const int i = mcn_.def().fieldIndex(field);
  if (i < 0) return {};
  if (mcn_.isNumeric(i)) return std::to_string(static_cast<long long>(mcn_.real(i)));
  return mcn_.text(i);
}

std::string BreakValueResolver::lookup(const char* table, const std::vector<std::string>& key,
                                       const char* field) {
  auto id = std::make_pair(std::string(table) + "." + field, key);
  if (auto it = cache_.find(id); it != cache_.end()) return it->second;
  data::Record r(data::table(table));
  std::string v;
  try {
    // A run meets most codes of the tables of a few rows: one statement for each such table,
    // not one per code. Third parties may be many, and are read by key.
    const bool few = key.size() == 1 && std::string_view(table) != "PRO";
    if (few) {
      auto it = small_.find(table);
      if (it == small_.end()) it = small_.try_emplace(table, m_.db(), r.def()).first;
      if (it->second.fetch(key.front(), r)) v = r.text(field);
    } else if (data::fetchByKey(m_.db(), r, key)) {
      v = r.text(field);
    }
  } catch (const data::DataError&) {
    // A key that cannot be the table's (a code that is no number) finds nothing.
  }
  // A miss is kept too, as an empty text, so a code without a row, or one that raised a DataError,
  // is not asked for again.
  cache_.emplace(std::move(id), v);
  return v;
}

// Without the structure flag or a DTR definition the mode stays None, and resolve() then leaves
// DESCPMTO as it is. The definition is read once per range.
BreakValueResolver::Description BreakValueResolver::coded(Used& u, const std::string& code) {
  if (!structure_) return {};
  if (!u.definitionRead) {
    data::Record dtr(data::table("DTR"));
    u.hasDefinition = !clip(m_.suite().VERDTR(u.table, dtr)).empty();
    u.perCompany = u.hasDefinition && dtr.real("POR_CIA") != 0;
    u.definitionRead = true;
  }
  if (!u.hasDefinition) return {};
  m_.QCL.entries[u.entry].POR_CIA = u.perCompany ? 1 : 0;
  const std::string table = fitChars(u.table, 20);
  std::string d = u.perCompany ? lookup("DTX", {table, code, m_.sel.CIAUSR}, "DESCRIPCION")
                               : lookup("DTS", {table, code}, "DESCRIPCION");
  return {Mode::AppendIfFilled, fitChars(d, 40)};
}

// Chooses the lookup by the range's upper-case name. A branch that reads another field of MCN
// needs that field in fieldsRead() as well, or sameAsLast() would miss its changes and resolve()
// would repeat an old description.
BreakValueResolver::Description BreakValueResolver::describe(Used& u) {
  const std::string& n = u.name;
  auto append = [](std::string t) { return Description{Mode::Append, std::move(t)}; };
  if (n == "NIT") return append(lookup("PRO", {mcn("NIT")}, "NOMBRE"));
  if (n == "TERCERO") return append(lookup("PRO", {mcn("IDTERCERO")}, "NOMBRE"));
  if (n == "NOMINA")
    return append(
        lookup("NOM", {fitChars(mcn("TIPO_NOM"), 4), fitChars(mcn("CLASE_NOM"), 4)}, "NOMBRE"));
  if (n == "AREA") return append(lookup("ARE", {mcn("AREA")}, "DESCRIPCION"));
  // The window names these two "Depto" and "CCosto".
  if (n == "DEPARTAMENTO" || n == "DEPTO")
    return append(lookup("DPT", {mcn("DPTO")}, "DESCRIPCION"));
  if (n == "CENTRO COSTO" || n == "CCOSTO")
    return append(lookup("CCO", {mcn("CCOSTO")}, "DESCRIPCION"));
  if (n == "OFICIO") return append(lookup("OFI", {mcn("OFICIO")}, "DESCRIPCION"));
  if (n == "EMPLEADO") return append(mcn("EMPLEADO"));
  // The structure flag sends this and the next three dimensions to the coded tables. Without it
  // they use the general table, where a blank description falls back on the code here and for
  // SUBGRUPO, while NIVEL has no fallback.
  if (n == "UBICACION") {
    const std::string code = mcn("UBICACION");
    if (structure_) return coded(u, code);
    std::string d = fitChars(m_.suite().VERTGE("Tge:Ubg", code, "Tge:UbgDescripcion"), 40);
    return append(clip(d).empty() ? clip(code) : d);
  }
  if (n == "GRUPO") {
    const std::string code = mcn("GRUPO");
    if (structure_) return coded(u, code);
    std::string d = fitChars(m_.suite().VERTGE("Tge:GrupoEmp", code, "Tge:GrupoEmpDesc"), 40);
    // Without a general-table entry, the group of the employee the report read last.
    return append(clip(d).empty() ? clip(emp_.text("GRUPO")) : d);
  }
  if (n == "SUBGRUPO") {
    const std::string code = mcn("SUBGRUPO");
    if (structure_) return coded(u, code);
    std::string d = fitChars(m_.suite().VERTGE("Tge:SubGrupoEmp", code, "Tge:SubGrupoEmpDesc"), 40);
    return append(clip(d).empty() ? clip(code) : d);
  }
  if (n == "NIVEL") {
    const std::string code = mcn("NIVEL");
    if (structure_) return coded(u, code);
    return {Mode::AppendIfFilled,
            fitChars(m_.suite().VERTGE("Tge:Nivel", code, "Tge:NivelDesc"), 40)};
  }
  if (codedOnly(n)) return coded(u, mcn(n.c_str()));
  if (n == "CODIGO") return append(lookup("PPR", {mcn("ID_PPR")}, "DESCRIPCION"));
  if (n == "EMPRESA") return append(lookup("ESS", {fitChars(mcn("IDTERCERO"), 6)}, "NOMBRE"));
  return {};
}

// Both paths add the movement's amounts to QRS exactly once; a repeat saves only the evaluation
// and the lookups.
bool BreakValueResolver::resolve() {
  GlobalSelection& s = m_.sel;
  BreakSummaryQueue::Amounts a{s.BASE, s.VRL_DB, s.VRL_CR, s.NRO_EMP, s.POR_APL};
  // Postings come ordered by their break value: most repeat the last one's, and with the same
  // fields and employee they would be described by the same lookups again.
  if (sameAsLast()) {
    s.DESCPMTO = last_->descpmto;
    m_.QRS.add(key_, last_->value, s.DESCPMTO, a);
    s.CAMRPMTO = camrpmto_;
    s.RPMTO = last_->value;
    s.STRING99 = string99_;
    return false;
  }
  s.RPMTO.clear();
  s.DESCPMTO.clear();
  s.CAMRPMTO.clear();
  s.STRING99.clear();
  key_.clear();
  std::string value;
  int n = 0;
  for (auto& u : used_) {
    ++n;
    for (const auto& f : u.fields) {
      // The parts are joined without a separator in value but stay apart in key_: ("1", "23") and
      // ("12", "3") both show as "123" and are still two keys.
      std::string part = f ? clip(f->eval().asText()) : std::string();
      value += part;
      key_.push_back(std::move(part));
    }
    // The first description stands alone: by its level, or, for the coded ones, when nothing
    // was described before it.
    Description d = describe(u);
    if (d.mode != Mode::None) {
      // Append goes by the range's position, AppendIfFilled by whether DESCPMTO already holds
      // text. If range 1 has no description and range 2 is AREA with "Ventas", n is 2 and the
      // result is ",Ventas"; a coded range in that place would give "Ventas".
      const bool first = d.mode == Mode::Append ? n == 1 : clip(s.DESCPMTO).empty();
      s.DESCPMTO = fitChars(first ? clip(d.text) : clip(s.DESCPMTO) + "," + clip(d.text), 255);
    }
  }
  value = fitChars(value, 255);
  m_.QRS.add(key_, value, s.DESCPMTO, a);
  if (!campos_.empty()) {
    s.CAMRPMTO = camrpmto_;
    s.RPMTO = value;
  }
  s.STRING99 = string99_;
  keepAsLast(value);
  return true;
}

// All or nothing: a single part that is no plain field empties the list, since a partial one would
// not line up with key(). It is also empty when no range is used.
std::vector<std::string> BreakValueResolver::keyFields() const {
  std::vector<std::string> out;
  for (const Used& u : used_)
    for (std::size_t i = 0; i < u.fields.size(); ++i) {
      if (!u.fields[i] || u.fieldNames[i].empty()) return {};
      out.push_back(u.fieldNames[i]);
    }
  return out;
}

std::vector<std::string> BreakValueResolver::fieldsRead() const {
  std::vector<std::string> out;
  auto add = [&out](std::string f) {
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
  };
  for (const Used& u : used_) {
    for (const auto& f : u.fields)
      if (f)
        for (auto& name : f->fieldsRead(mcn_)) add(std::move(name));
    // The field each dimension's description is looked up by (describe()).
    const std::string& n = u.name;
    if (n == "TERCERO" || n == "EMPRESA") {
      add("IDTERCERO");
    } else if (n == "NOMINA") {
      add("TIPO_NOM");
      add("CLASE_NOM");
    } else if (n == "DEPARTAMENTO" || n == "DEPTO") {
      add("DPTO");
    } else if (n == "CENTRO COSTO" || n == "CCOSTO") {
      add("CCOSTO");
    } else if (n == "CODIGO") {
      add("ID_PPR");
    } else if (mcn_.def().fieldIndex(n) >= 0) {
      add(n);  // NIT, AREA, OFICIO, EMPLEADO, UBICACION, GRUPO, ... and the coded ones
    }
  }
  return out;
}

// The resolver lives for this one call, so its caches and the kept last movement do not carry over
// to the next.
void TNLG_DISRMPTO(Module& m) {
  BreakValueResolver r(m, m.buffer("MCN"), m.buffer("EMP"));
  r.resolve();
}

}  // namespace kapor
