/*
 * Turns what the user picks for a classified report of postings (source, report kind, period and
 * ranges by dimension) into a SELECT on MCN and the name of the report that prints it. Ranges
 * travel in a ClassificationQueue: fillDimensions resets it to the dimensions a source offers,
 * applyRanges writes bounds and priorities into its entries, and buildClassificationStatement
 * reads the used ones in queue order. fillDimensions has to come before applyRanges, because it
 * discards existing entries and applyRanges rejects a dimension it cannot find. State between
 * these steps lives in the caller's queue.
 */
#include "selection/classification.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "services/suite.hpp"

namespace kapor::selection {

namespace {

struct Source {
  const char* name;
  const char* code;
};
// sourceCode searches this table and classificationSources lists it in this order. The helpers and
// the branches by source below compare the same names as literals, so a renamed or added source
// has to be handled there too.
const Source kSources[] = {{"Nomina", "N"},          {"Definitivas", "D"},   {"Ajustes", "A"},
                           {"Autoliquidacion", "L"}, {"Consolidacion", "C"}, {"Provisiones", "V"},
                           {"Parafiscales", "P"}};

// Both sides are uppercased, so "parafiscales" matches "Parafiscales".
bool isSource(std::string_view source, const char* name) {
  return upper(clip(source)) == upper(name);
}
bool provisions(std::string_view s) {
  return isSource(s, "Provisiones") || isSource(s, "Parafiscales");
}
bool selfAssessment(std::string_view s) { return isSource(s, "Autoliquidacion"); }
bool isKind(std::string_view kind, const char* name) { return upper(clip(kind)) == upper(name); }

const Dimension kAlways[] = {
    {"Empleado", "MCN:EMPLEADO"}, {"Area", "MCN:AREA"},         {"Depto", "MCN:DPTO"},
    {"CCosto", "MCN:CCOSTO"},     {"Oficio", "MCN:OfICIO"},     {"Ubicacion", "MCN:UBICACION"},
    {"Grupo", "MCN:GRUPO"},       {"Subgrupo", "MCN:SUBGRUPO"}, {"Seccion", "MCN:SECCION"},
    {"Sucursal", "MCN:SUCURSAL"}, {"Division", "MCN:DIVISION"}, {"SubDivision", "MCN:SUBDIVISION"},
    {"Nit", "MCN:NIT"},           {"Tercero", "MCN:IDTERCERO"},
};

// The SQL value a range compares: a field, or the payroll dimension's two fields joined, so
// that a range of payroll type and class ("0102".."0305") compares both at once.
std::string rangeOperand(const std::string& campo) {
  // A single field is returned bare. For "MCN:TIPO_NOM,MCN:CLASE_NOM" the loop cuts at the comma
  // at index 12, takes the rest on its second pass and gives "(MCN:TIPO_NOM || MCN:CLASE_NOM)";
  // the parentheses keep the joined value one operand of the comparison.
  if (campo.find(',') == std::string::npos) return campo;
  std::string out = "(";
  std::size_t at = 0;
  while (true) {
    std::size_t comma = campo.find(',', at);
    out += trim(campo.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    out += " || ";
    at = comma + 1;
  }
  return out + ")";
}

void checkWidth(const std::string& text, const char* what) {
  // The limit is inclusive: a count of 10039 passes and 10040 throws.
  const std::size_t n = charCount(text);
  if (n > kStatementWidth)
    throw StatementTooLong(std::string(what) + " de la clasificacion tiene " + std::to_string(n) +
                           " caracteres y no cabe en los " + std::to_string(kStatementWidth) +
                           " que admite; reduzca los rangos");
}

}  // namespace

const std::vector<std::string>& classificationSources() {
  // Built on the first call and kept, so the returned reference stays valid for later callers.
  static const std::vector<std::string> v = [] {
    std::vector<std::string> names;
    for (const auto& s : kSources) names.push_back(s.name);
    return names;
  }();
  return v;
}

std::string reportKinds(std::string_view source) {
  if (provisions(source)) return "Empleado Detallado|Empleado Resumido|Empleado Sumario|Totalizado";
  if (selfAssessment(source))
    return "Empleado Detallado|Empleado Resumido|Resumido|Codigo Resumido";
  return "Empleado Detallado|Empleado Resumido";
}

std::string sourceCode(std::string_view source) {
  for (const auto& s : kSources)
    if (isSource(source, s.name)) return s.code;
  return {};
}

std::vector<Dimension> dimensions(std::string_view source, bool byPayroll, bool companies) {
  std::vector<Dimension> v(std::begin(kAlways), std::end(kAlways));
  // With a payroll period the statement already fixes TIPO_NOM and CLASE_NOM by equality, so a
  // range over them is offered only without one.
  if (!byPayroll) v.push_back({"Nomina", "MCN:TIPO_NOM,MCN:CLASE_NOM"});
  if (provisions(source)) v.push_back({"Codigo", "MCN:CODIGO_PPR"});
  // Empresa ranges over the same field as Tercero, under a second name.
  if (selfAssessment(source) && companies) v.push_back({"Empresa", "MCN:IDTERCERO"});
  return v;
}

void fillDimensions(ClassificationQueue& q, std::string_view source, bool byPayroll,
                    bool companies) {
  q.clear();
  for (const auto& d : dimensions(source, byPayroll, companies)) {
    ClassificationRange r;
    r.CLASIFICA = d.name;
    r.CAMPO = d.field;
    r.NOMBRE = fitChars(d.name, 20);
    q.add(std::move(r));
  }
}

ClassificationStatement buildClassificationStatement(const GlobalSelection& sel,
                                                     const ClassificationQueue& qcl, Suite& suite) {
  auto F = [&](const std::string& v) { return suite.FNSQLFMT(v); };
  ClassificationStatement st;
  std::string& where = st.filtrado;
  std::string& order = st.orden;
  // Each condition joins the ones before it; the first one stands alone.
  auto condition = [&](const char* joint, const std::string& text) {
    where += (where.empty() ? std::string() : std::string(joint)) + text;
  };

  // The source.
  order = "MCN:TIPO_PPR";
  // A source without a code adds no condition, which leaves the text empty for the first period
  // condition to start it.
  if (std::string code = sourceCode(sel.FUENTE); !code.empty()) where = "MCN:TIPO_PPR = " + F(code);

  // The period.
  if (sel.NOMINA == 1) {
    order +=
        ",MCN:TIPO_NOM,MCN:CLASE_NOM,MCN:ANO_N,MCN:MES_N,MCN:PERIODO_N,MCN:ANO,MCN:MES,"
        "MCN:COMPROBANTE";
    condition(" And ", "MCN:TIPO_NOM = " + F(sel.TIPO_NOM));
    condition(" AND ", "MCN:CLASE_NOM = " + F(sel.CLASE_NOM));
    condition(" AND ", "MCN:ANO_N = " + F(sel.ANO));
    condition(" AND ", "MCN:MES_N = " + F(sel.MES));
    condition(" AND ", "MCN:PERIODO_N = " + F(sel.PRD));
    condition(" AND ", "MCN:ANO = " + F(sel.ANO_A));
    condition(" AND ", "MCN:MES = " + F(sel.MES_M));
    condition(" AND ", "MCN:COMPROBANTE >= " + F(sel.CMP_D));
    condition(" AND ", "MCN:COMPROBANTE <= " + F(sel.CMP_H));
  } else {
    order += ",MCN:ANO,MCN:MES,MCN:COMPROBANTE";
    condition(" And ", "MCN:ANO  = " + F(sel.ANO_A));
    condition(" AND ", "MCN:MES  = " + F(sel.MES_M));
    condition(" AND ", "MCN:COMPROBANTE  >= " + F(sel.CMP_D));
    condition(" AND ", "MCN:COMPROBANTE  <= " + F(sel.CMP_H));
  }

  // The ranges, in queue order: the order of their groups.
  bool employee = false, code = false;
  for (const auto& e : qcl.entries) {
    if (!e.used()) continue;
    ++st.usedRanges;
    // These two flags keep a field that a range already orders by from being added again after the
    // groups.
    if (e.CLASIFICA == "Empleado") employee = true;
    if (e.CLASIFICA == "Codigo") code = true;
    // Uppercasing evens out spellings such as "MCN:OfICIO" in kAlways, so the statement gets
    // MCN:OFICIO.
    const std::string campo = upper(clip(e.CAMPO));
    order += (order.empty() ? "" : ",") + campo;
    // The ORDER BY list keeps the comma form, which reads as two columns, while the comparison
    // needs the joined one: with "0102" to "0305", type 02 and class 04 compare as "0204" and fall
    // inside.
    const std::string operand = rangeOperand(campo);
    condition(" AND ",
              operand + "  >= " + F(clip(e.DESDE)) + " AND " + operand + " <= " + F(clip(e.HASTA)));
  }

  // What every kind orders by after the groups.
  const bool codeSummary = selfAssessment(sel.FUENTE) && isKind(sel.INFORME, "Codigo Resumido");
  // Without ranges there are no groups, so no employee level is added under them. "Codigo
  // Resumido" skips it so that rows of one COD_CONTABLE stay together within a group instead of
  // being split by employee.
  if (st.usedRanges > 0 && !employee && !codeSummary) order += ",MCN:EMPLEADO";
  (void)suite.ODRIVERPEGAR({});
  if (isSource(sel.FUENTE, "Nomina") || isSource(sel.FUENTE, "Definitivas") ||
      isSource(sel.FUENTE, "Ajustes") || isSource(sel.FUENTE, "Consolidacion")) {
    order += ",MCN:CONCEPTO";
  } else if (selfAssessment(sel.FUENTE)) {
    order += isKind(sel.INFORME, "Codigo Resumido") ? ",MCN:COD_CONTABLE" : ",MCN:CONCEPTO";
  } else if (provisions(sel.FUENTE)) {
    // A range on the entity already orders by it.
    if (!code) order += ",MCN:CODIGO_PPR";
    order += ",MCN:GRUPO_PPR,MCN:AGRUPA_TRAPR";
  }

  // Colons are converted on the joined text, so filtrado and orden keep their "MCN:" names. The
  // values are already SQL literals here, which lets colonsToDots tell a colon in a quoted value
  // from a table prefix.
  st.sentencia =
      colonsToDots("SELECT * FROM MCN WHERE " + clip(where) + " ORDER BY " + clip(order));
  // The parts are measured before the whole, so the message names the condition or the order when
  // one of them alone is too long.
  checkWidth(st.filtrado, "La condicion");
  checkWidth(st.orden, "El orden");
  checkWidth(st.sentencia, "La sentencia");
  return st;
}

std::string colonsToDots(std::string_view statement) {
  std::string out(statement);
  // In MCN:NIT = 'A:B' the first colon is met outside quotes and becomes a full stop; the second
  // comes after the opening quote and stays.
  bool quoted = false;
  // A doubled quote inside a literal closes and reopens it: the state comes out right.
  for (char& ch : out) {
    if (ch == '\'')
      quoted = !quoted;
    else if (ch == ':' && !quoted)
      ch = '.';
  }
  return out;
}

std::string classifiedReport(std::string_view source, std::string_view kind) {
  if (isSource(source, "Nomina") || isSource(source, "Definitivas") ||
      isSource(source, "Ajustes") || isSource(source, "Consolidacion")) {
    // One report serves both kinds, the same two that reportKinds offers for these sources.
    if (isKind(kind, "Empleado Detallado") || isKind(kind, "Empleado Resumido"))
      return "TNLG:RPTMCNCLARST";
    return {};
  }
  if (selfAssessment(source)) {
    if (isKind(kind, "Empleado Detallado")) return "TNLG:RPTMCNCLAAMA";
    if (isKind(kind, "Empleado Resumido")) return "TNLG:RPTMCNCLAAMARE";
    if (isKind(kind, "Codigo Resumido")) return "TNLG:RPTMCNCLAAMACTA";
    // Reached by "Resumido" but also by any unrecognised kind, so this source always yields a
    // report, while the others return an empty name.
    return "TNLG:RPTMCNCLAAMAR";
  }
  if (provisions(source)) {
    if (isKind(kind, "Empleado Detallado")) return "TNLG:RPTMCNCLAPRV";
    if (isKind(kind, "Empleado Resumido")) return "TNLG:RPTMCNCLAPRVR";
    if (isKind(kind, "Empleado Sumario")) return "TNLG:RPTMCNCLAPRVS";
    if (isKind(kind, "Totalizado")) return "KAPO:RPTMCNCLAPRVT";
  }
  return {};
}

RangeArgument parseRangeArgument(std::string_view text) {
  const std::string t(text);
  // The split is at the first "=", so a later one belongs to the values.
  const auto eq = t.find('=');
  if (eq == std::string::npos)
    throw std::invalid_argument("un rango es DIMENSION=DESDE..HASTA, no \"" + t + "\"");
  RangeArgument r;
  r.dimension = trim(t.substr(0, eq));
  if (r.dimension.empty())
    throw std::invalid_argument("el rango \"" + t + "\" no nombra ninguna dimensión");
  const std::string values = t.substr(eq + 1);
  const auto dots = values.find("..");
  // "100..199" gives both bounds, "A1.." leaves hasta empty for applyRanges to fill, and a lone
  // "1001" goes into both, making a range of one code.
  if (dots == std::string::npos) {
    r.desde = r.hasta = trim(values);
  } else {
    r.desde = trim(values.substr(0, dots));
    r.hasta = trim(values.substr(dots + 2));
  }
  return r;
}

void applyRanges(ClassificationQueue& q, const std::vector<RangeArgument>& ranges) {
  // Counts in the order of the arguments, not of the queue: CCosto given before Area gets 1 and
  // Area gets 2, although Area comes first in kAlways.
  std::int32_t priority = 0;
  std::vector<std::string> seen;
  for (const auto& r : ranges) {
    auto it = std::find_if(q.entries.begin(), q.entries.end(), [&](const ClassificationRange& e) {
      return iequals(clip(e.CLASIFICA), r.dimension);
    });
    if (it == q.entries.end()) {
      std::string names;
      for (const auto& e : q.entries) names += (names.empty() ? "" : ", ") + e.CLASIFICA;
      throw std::invalid_argument("no hay una dimensión \"" + r.dimension +
                                  "\" aquí; las dimensiones son " + names);
    }
    // Compared in uppercase because the lookup above ignores case: "area" and "Area" reach the
    // same entry, and the second would overwrite the first.
    if (std::find(seen.begin(), seen.end(), upper(r.dimension)) != seen.end())
      throw std::invalid_argument("la dimensión \"" + r.dimension + "\" tiene dos rangos");
    seen.push_back(upper(r.dimension));
    ClassificationRange& e = *it;
    e.CNS = e.ORDEN = ++priority;
    e.NOMBRE = fitChars(e.CLASIFICA, 20);
    e.DESDE = fitChars(clip(r.desde), 20);
    e.HASTA = fitChars(clip(r.hasta), 20);
    // Blank is tested first, since an empty text also sorts below a filled DESDE and would be
    // raised to it. The bounds compare as text: in "20..100", "100" sorts below "20", so HASTA
    // becomes "20".
    if (e.HASTA.empty())
      e.HASTA = kOpenRangeEnd;
    else if (e.HASTA < e.DESDE)
      e.HASTA = e.DESDE;
  }
  q.sort();
}

}  // namespace kapor::selection
