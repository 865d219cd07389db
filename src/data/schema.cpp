#include "data/schema.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "base/text.hpp"

namespace kapor::data {

namespace {

// Width of a code whose width nobody prints or compares: enough for any code of the suite.
constexpr int kCode = 20;
constexpr int kDesc = 60;

FieldDef text(const char* name, int width) { return {name, FieldType::Text, width}; }
FieldDef real(const char* name) { return {name, FieldType::Real, 0}; }
FieldDef whole(const char* name) { return {name, FieldType::Long, 0}; }

// The organisational placement of an employee, carried by EMP and copied onto every posting.
std::vector<FieldDef> placement() {
  std::vector<FieldDef> f;
  for (const char* n : {"AREA", "OFICIO", "UBICACION", "GRUPO", "SUBGRUPO", "SECCION", "SUCURSAL",
                        "DIVISION", "SUBDIVISION", "NIVEL", "CLASEEMPLEADO", "PROYECTO"})
    f.push_back(text(n, kCode));
  return f;
}

TableDef movements() {
  TableDef t{"MCN", {}, {"ID"}, {}};
  t.fields = {
      whole("ID"),  // no natural key: postings are numbered by the database
      text("TIPO_NOM", 4),
      text("CLASE_NOM", 4),
      text("ANO_N", 4),
      text("MES_N", 2),
      text("PERIODO_N", 2),
      text("ANO", 4),
      text("MES", 2),
      text("DIA", 2),
      text("COMPROBANTE", 20),
      text("DOCTO_REF", 20),
      text("DOCUMENTO", 20),
      text("COD_CONTABLE", 30),
      text("DESCRIPCION", 255),
      text("NIT", 20),
      text("IDTERCERO", 20),
      text("TIPTERCERO", 20),
      text("CCOSTO", 20),
      text("EMPLEADO", 20),
      text("DPTO", 20),
      text("CONCEPTO", 4),
      text("TIPO", 2),
      real("VALOR"),
      real("BASE"),
      text("TIPO_PPR", 2),    // posting type: N D A L C V P
      text("CODIGO_PPR", 4),  // entity code, the entity's number as text
      text("GRUPO_PPR", 4),
      text("AGRUPA_TRAPR", 4),
      whole("ID_PPR"),  // the entity row (PPR key)
  };
  for (auto& f : placement()) t.fields.push_back(f);
  // The orders and groups of the reports, each read from its index without a sort: period,
  // voucher, then the report's own fields. ID ends those whose rows are read through a view,
  // which orders ties by the key. Reports that read few fields find them in the index.
  t.indexes = {
      // Cost-centre reports; "Centro de Costo Sumario" reads only the voucher, the cost
      // centre, the nature and the value.
      {"MCN_CMP_CCO",
       {"ANO", "MES", "COMPROBANTE", "CCOSTO", "COD_CONTABLE", "NIT", "ID"},
       {"TIPO", "VALOR"}},
      // The payroll-period orders; ID and the amounts let a provisions voucher by cost centre
      // be read from the index alone, in its order on PostgreSQL too.
      {"MCN_NOMINA",
       {"TIPO_NOM", "CLASE_NOM", "ANO_N", "MES_N", "PERIODO_N", "ANO", "MES", "COMPROBANTE",
        "CCOSTO", "ID"},
       {"TIPO", "VALOR"}},
      // The cost-centre detail in payroll mode ("Centro de Costo Concepto Detallado" and the
      // detailed cost-centre and third-party reports).
      {"MCN_NOMINA_CCO",
       {"TIPO_NOM", "CLASE_NOM", "ANO_N", "MES_N", "PERIODO_N", "ANO", "MES", "COMPROBANTE",
        "CCOSTO", "COD_CONTABLE", "NIT", "ID"},
       {}},
      // The concept reports in payroll mode; "Concepto Sumario" adds up each voucher and concept
      // from the index alone.
      {"MCN_NOMINA_CPT",
       {"TIPO_NOM", "CLASE_NOM", "ANO_N", "MES_N", "PERIODO_N", "ANO", "MES", "COMPROBANTE",
        "CONCEPTO", "COD_CONTABLE", "NIT", "CCOSTO", "ID"},
       {"TIPO", "VALOR"}},
      // "Cuenta Depto Empleado".
      {"MCN_CMP_DPTO", {"ANO", "MES", "COMPROBANTE", "COD_CONTABLE", "DPTO", "EMPLEADO"}, {}},
      // Account reports.
      {"MCN_CMP_CTA",
       {"ANO", "MES", "COMPROBANTE", "COD_CONTABLE", "CONCEPTO", "NIT", "CCOSTO"},
       {}},
      // "Tercero Sumario".
      {"MCN_CMP_NIT", {"ANO", "MES", "COMPROBANTE", "COD_CONTABLE", "NIT"}, {}},
      // Concept reports.
      {"MCN_CMP_CPT",
       {"ANO", "MES", "COMPROBANTE", "CONCEPTO", "COD_CONTABLE", "NIT", "CCOSTO", "ID"},
       {}},
      // The groups of "Cuenta Ccosto Resumido", with the value they total.
      {"MCN_CMP_RES",
       {"ANO", "MES", "COMPROBANTE", "COD_CONTABLE", "DESCRIPCION", "CCOSTO", "TIPO"},
       {"VALOR"}},
      // The default order of "Clasificado por el Usuario".
      {"MCN_TIPO", {"ANO", "MES", "TIPO", "COMPROBANTE", "COD_CONTABLE", "NIT", "ID"}, {}},
      // Its default order in payroll mode, which fixes no payroll type nor class.
      {"MCN_NOMINA_TIPO",
       {"ANO_N", "MES_N", "PERIODO_N", "ANO", "MES", "TIPO", "COMPROBANTE", "COD_CONTABLE", "NIT",
        "ID"},
       {}},
      // The classified reports: their statements select a posting source and a period, the
      // first items of their order; the dimensions the user chose follow them, sorted.
      {"MCN_FUENTE", {"TIPO_PPR", "ANO", "MES", "COMPROBANTE"}, {}},
      // Their order when the user groups by area and cost centre: those ranges are then tested
      // in the index and the rows come in order, by employee and concept (self-assessment,
      // payroll) or by employee and entity line (provisions, parafiscal contributions). The
      // period first, as in MCN_CMP_PPR, whose reads of the period the planner weighs alike.
      // They carry every field those reports read, so that neither the report nor the proof of
      // its totals reads a row of the table: a month's postings lie scattered over the table,
      // one page each, but together in the index. ID keeps ties in the order of the rows.
      // PostgreSQL reads the whole row for the statement's SELECT * under its ORDER BY all the
      // same: carried there, they made the reports hardly faster.
      {"MCN_FUENTE_ARE_CCO_CPT",
       {"ANO", "MES", "TIPO_PPR", "COMPROBANTE", "AREA", "CCOSTO", "EMPLEADO", "CONCEPTO", "ID"},
       {"COD_CONTABLE", "NIT", "BASE", "TIPO", "VALOR"},
       true},
      {"MCN_FUENTE_ARE_CCO_PPR",
       {"ANO", "MES", "TIPO_PPR", "COMPROBANTE", "AREA", "CCOSTO", "EMPLEADO", "CODIGO_PPR",
        "GRUPO_PPR", "AGRUPA_TRAPR", "ID"},
       {"CONCEPTO", "ID_PPR", "BASE", "TIPO", "VALOR"},
       true},
      // "Codigo Resumido" orders each cost centre's postings by account. Its statement leaves
      // the order of one account's postings open, and the last one names the third party
      // printed: employee, concept and ID after the account keep them in the order the other
      // self-assessment reports read them in, as the sort of those postings gave them.
      {"MCN_FUENTE_ARE_CCO_CTA",
       {"ANO", "MES", "TIPO_PPR", "COMPROBANTE", "AREA", "CCOSTO", "COD_CONTABLE", "EMPLEADO",
        "CONCEPTO", "ID"},
       {"NIT", "TIPO", "VALOR"},
       true},
      {"MCN_CONCEPTO", {"ANO", "MES", "CONCEPTO"}, {}},
      {"MCN_NIT", {"ANO", "MES", "NIT"}, {}},
      // Provisions and third-party menu reports.
      // The detailed provisions voucher by cost centre: its movements by account and reference,
      // with every field it prints. A voucher's movements lie scattered over the table, so
      // reading each row from it cost a page fault per movement; carried, they cost about
      // 48 MB of index at a million movements (the description takes most of it).
      {"MCN_NOMINA_DET",
       {"TIPO_NOM", "CLASE_NOM", "ANO_N", "MES_N", "PERIODO_N", "ANO", "MES", "COMPROBANTE",
        "CCOSTO", "COD_CONTABLE", "DOCTO_REF", "ID"},
       {"NIT", "DESCRIPCION", "TIPO", "VALOR"}},
      // Provisions and parafiscal contributions of a month: one entity type, by voucher and
      // entity. The type before the voucher, so that its equality still seeks in the order.
      // With the cost centre and the amounts, the proof of totals sums from the index alone;
      // with the employee, the entity row and the base, so do the employee-by-entity reports,
      // whose movements of a month lie all over the table.
      {"MCN_CMP_PPR",
       {"ANO", "MES", "TIPO_PPR", "COMPROBANTE", "CODIGO_PPR"},
       {"CCOSTO", "TIPO", "VALOR", "EMPLEADO", "ID_PPR", "BASE"}},
      // "Tercero sumario por ubicacion"; its proof of totals as above.
      {"MCN_CMP_UBIC",
       {"ANO", "MES", "COMPROBANTE", "UBICACION", "COD_CONTABLE", "NIT"},
       {"CCOSTO", "TIPO", "VALOR"}},
      // "Concepto Sumario" and "Cuenta Sumario" add up each voucher and concept or account
      // (and the account summary leaves out movements without a concept): their groups and
      // the proof of their totals read only these.
      {"MCN_CMP_CPT_SUM", {"ANO", "MES", "COMPROBANTE", "CONCEPTO"}, {"TIPO", "VALOR"}},
      {"MCN_CMP_CTA_SUM", {"ANO", "MES", "COMPROBANTE", "COD_CONTABLE", "CONCEPTO"},
       {"TIPO", "VALOR"}},
  };
  return t;
}

TableDef employees() {
  TableDef t{"EMP", {}, {"EMPLEADO"}, {}};
  t.fields = {
      text("EMPLEADO", kCode),
      text("DOCTO_IDENT", 20),
      text("APELLIDOS", 60),
      text("NOMBRES", 60),
      text("EMP_VINCULADO", kCode),  // the linked employee shown in its
                                     // place
      text("COMPANIA", 20),
      text("CCOSTO", 20),
      text("DPTO", 20),
  };
  for (auto& f : placement()) t.fields.push_back(f);
  for (FieldDef f :
       {real("SUELDO"), text("FECHA_INGRESO", 10), text("FECHA_RETIRO", 10), text("TIPO_NOM", 4),
        text("CLASE_NOM", 4), text("EPS", 4), text("AFP", 4), text("ESTADO", 1)})
    t.fields.push_back(f);
  return t;
}

// A code and its description: the shape of most of the suite's small reference tables.
TableDef codes(const char* table, const char* code, int width = kCode) {
  return {table, {text(code, width), text("DESCRIPCION", kDesc)}, {code}, {}};
}

std::vector<TableDef> build() {
  std::vector<TableDef> v;
  v.push_back(movements());
  v.push_back(
      {"CCO",
       {text("CCOSTO", 20), text("DESCRIPCION", kDesc), text("COMPANIA", 20), text("ESTADO", 1)},
       {"CCOSTO"},
       {}});
  v.push_back({"CPT",
               {text("CONCEPTO", 4), text("DESCRIPCION", kDesc), text("CLASE", 1),
                text("COD_CONTABLE", 30), text("TIPO_PPR", 2)},
               {"CONCEPTO"},
               {}});
  v.push_back({"CPC",
               {text("COMPANIA", 20), text("ANO", 4), text("MES", 2), text("DESCRIPCION", 30),
                text("ESTADO", 1)},
               {"COMPANIA", "ANO", "MES"},
               {}});
  v.push_back({"CBT",
               {text("COMPANIA", 20), text("COMPROBANTE", 20), text("DESCRIPCION", kDesc),
                text("ANO", 4), text("MES", 2), text("DIA", 2), text("TIPO_PPR", 2)},
               {"COMPANIA", "COMPROBANTE"},
               {}});
  v.push_back({"NOM",
               {text("TIPO_NOM", 4), text("CLASE_NOM", 4), text("NOMBRE", kDesc)},
               {"TIPO_NOM", "CLASE_NOM"},
               {}});
  v.push_back({"CPR",
               {text("ANO", 4), text("MES", 2), text("PERIODO", 2), text("DESCRIPCION", 30),
                text("FECHA_DESDE", 10), text("FECHA_HASTA", 10)},
               {"ANO", "MES", "PERIODO"},
               {}});
  v.push_back(employees());
  v.push_back(codes("DPT", "DPTO"));
  v.push_back(codes("ARE", "AREA"));
  v.push_back(codes("OFI", "OFICIO"));
  v.push_back(codes("WAD", "CODIGO"));
  v.push_back({"ESS",
               {text("CODIGO", 6), text("NOMBRE", 100), text("NIT", 20), text("TIPO", 4)},
               {"CODIGO"},
               {}});
  v.push_back({"PRO",
               {text("NIT", 20), text("DV", 1), text("NOMBRE", 100), text("TIPTERCERO", 20),
                text("DIRECCION", kDesc), text("CIUDAD", 30), text("TELEFONO", 20)},
               {"NIT"},
               {}});
  v.push_back({"DTR", {text("NOMBRE", 20), text("CAPTION", 40), whole("POR_CIA")}, {"NOMBRE"}, {}});
  v.push_back({"DTS",
               {text("TABLA", 20), text("CODIGO", kCode), text("DESCRIPCION", kDesc)},
               {"TABLA", "CODIGO"},
               {}});
  v.push_back(
      {"DTX",
       {text("TABLA", 20), text("CODIGO", kCode), text("COMPANIA", 20), text("DESCRIPCION", kDesc)},
       {"TABLA", "CODIGO", "COMPANIA"},
       {}});
  v.push_back(codes("TRC", "TIPTERCERO"));
  // The percentage stays text: it is printed followed by "%" and ARL rates carry three
  // decimals that an amount column would round away.
  v.push_back({"PPR",
               {whole("ID_PPR"), text("TIPO_PPR", 2), text("CODIGO_PPR", 4),
                text("DESCRIPCION", kDesc), text("NIT", 20), text("PORCENTAJE", 10),
                text("GRUPO_PPR", 4), text("COD_CONTABLE", 30), text("CONTRAPARTIDA", 30)},
               {"ID_PPR"},
               {}});
  v.push_back(codes("PLT", "CODIGO"));
  v.push_back({"PLX",
               {text("CODIGO", kCode), text("LINEA", 4), text("DESCRIPCION", kDesc)},
               {"CODIGO", "LINEA"},
               {}});
  v.push_back(codes("AGR", "CODIGO"));
  v.push_back({"MPP",
               {text("CODIGO", kCode), text("COD_CONTABLE", 30), text("DESCRIPCION", kDesc)},
               {"CODIGO"},
               {}});
  v.push_back({"VSV",
               {text("ID", 60), text("TIPO", 20), text("DESCRIPCION", 80), text("VALOR", 255)},
               {"ID"},
               {}});
  v.push_back({"VSY",
               {text("APLICACION", 12), text("VERSION", 20), text("DESCRIPCION", 80)},
               {"APLICACION"},
               {}});
  {
    TableDef w{"WQBS", {}, {}, {}};
    for (int i = 1; i <= 20; ++i)
      w.fields.push_back({"C" + std::to_string(i), FieldType::Text, 255});
    v.push_back(std::move(w));
  }
  v.push_back({"KRIGHTS",
               {text("APLICACION", 12), text("USUARIO", 30), text("PROCESO", 40)},
               {"APLICACION", "USUARIO", "PROCESO"},
               {}});
  v.push_back({"SPR",
               {text("APLICACION", 12), text("PROCESO", 40), text("VALOR", 1)},
               {"APLICACION", "PROCESO"},
               {}});
  v.push_back({"SCC",
               {text("APLICACION", 12), text("GRUPO", 4), text("PROCESO", 40), text("CONTROL", 40),
                text("MODO", 1), text("OPCION", 1)},
               {"APLICACION", "GRUPO", "PROCESO", "CONTROL"},
               {}});
  v.push_back({"TGE",
               {text("TABLA", 30), text("CODIGO", 30), text("CAMPO", 30), text("VALOR", 255)},
               {"TABLA", "CODIGO", "CAMPO"},
               {}});
  v.push_back({"VCP",
               {text("VARIABLE", 30), text("CONCEPTO", 4), text("VALOR", 10)},
               {"VARIABLE", "CONCEPTO"},
               {}});
  v.push_back({"MAILDEST", {text("COMPANIA", 20), text("EMAIL", 120)}, {"COMPANIA", "EMAIL"}, {}});
  v.push_back(
      {"CIA", {text("COMPANIA", 20), text("NOMBRE", 100), text("NIT", 16)}, {"COMPANIA"}, {}});
  // The chart of accounts (the national "Plan Unico de Cuentas"), against which "Cuadre del
  // Periodo" checks the accounts the postings name.
  v.push_back(
      {"PUC", {text("COD_CONTABLE", 30), text("DESCRIPCION", kDesc)}, {"COD_CONTABLE"}, {}});
  return v;
}

std::string columnType(const FieldDef& f, Dialect d) {
  switch (f.type) {
    case FieldType::Text:
      if (d == Dialect::Sqlite) return "TEXT NOT NULL DEFAULT ''";
      return "VARCHAR(" + std::to_string(f.width) + ") COLLATE \"C\" NOT NULL DEFAULT ''";
    case FieldType::Real:
      return d == Dialect::Sqlite ? "REAL NOT NULL DEFAULT 0" : "NUMERIC(18,2) NOT NULL DEFAULT 0";
    case FieldType::Long:
      return d == Dialect::Sqlite ? "INTEGER NOT NULL DEFAULT 0" : "BIGINT NOT NULL DEFAULT 0";
  }
  return {};
}

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) {
    if (!s.empty()) s += ", ";
    s += n;
  }
  return s;
}

}  // namespace

int TableDef::fieldIndex(std::string_view field) const {
  // Reports look their fields up by name on every row, mostly the same few names: the last
  // answers are kept per thread and checked against the field's own name, so a repeated
  // look-up costs one comparison instead of a walk over the table's fields.
  struct Hit {
    const TableDef* table = nullptr;
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t index = 0;
  };
  thread_local std::array<Hit, 64> hits{};
  Hit& h = hits[((reinterpret_cast<std::uintptr_t>(field.data()) >> 3) ^ field.size()) & 63];
  if (h.table == this && h.data == field.data() && h.size == field.size() &&
      h.index < fields.size() && iequals(fields[h.index].name, field))
    return static_cast<int>(h.index);
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (iequals(fields[i].name, field)) {
      h = {this, field.data(), field.size(), i};
      return static_cast<int>(i);
    }
  return -1;
}

const std::vector<TableDef>& allTables() {
  static const std::vector<TableDef> tables = build();
  return tables;
}

const TableDef* findTable(std::string_view name) {
  for (const auto& t : allTables())
    if (iequals(t.name, name)) return &t;
  return nullptr;
}

const TableDef& table(std::string_view name) {
  if (const TableDef* t = findTable(name)) return *t;
  throw std::out_of_range("no table " + std::string(name) + " in the schema");
}

int identityField(const TableDef& t) {
  if (t.key.size() != 1 || !iequals(t.key[0], "ID")) return -1;
  int i = t.fieldIndex("ID");
  return i >= 0 && t.field(i).type == FieldType::Long ? i : -1;
}

std::vector<std::string> ddl(const TableDef& t, Dialect d,
                             const std::vector<std::string>& rangeBy) {
  // Names stay unquoted so that PostgreSQL folds them the same way as the statement texts the
  // reports build ("MCN.CCOSTO").
  const int identity = identityField(t);
  // A partitioned table's unique keys hold the fields it is partitioned by.
  const bool partitioned = d == Dialect::Postgres && !rangeBy.empty();
  std::string create = "CREATE TABLE IF NOT EXISTS " + t.name + " (";
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const FieldDef& f = t.fields[i];
    if (i > 0) create += ", ";
    create += f.name + " ";
    if (static_cast<int>(i) == identity)
      create += d == Dialect::Sqlite ? "INTEGER PRIMARY KEY"
                : partitioned        ? "BIGINT GENERATED BY DEFAULT AS IDENTITY"
                                     : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    else
      create += columnType(f, d);
  }
  if (partitioned) {
    std::vector<std::string> key = t.key;
    for (const auto& f : rangeBy)
      if (std::find(key.begin(), key.end(), f) == key.end()) key.push_back(f);
    create += ", PRIMARY KEY (" + joined(key) + ")) PARTITION BY RANGE (" + joined(rangeBy) + ")";
  } else {
    if (identity < 0 && !t.key.empty()) create += ", PRIMARY KEY (" + joined(t.key) + ")";
    create += ")";
  }

  std::vector<std::string> out{create};
  for (const auto& ix : t.indexes)
    out.push_back("CREATE INDEX IF NOT EXISTS " + ix.name + " ON " + t.name + " " +
                  indexColumns(ix, d));
  return out;
}

std::string indexColumns(const IndexDef& ix, Dialect d) {
  if (ix.include.empty() || (ix.includeOnSqliteOnly && d != Dialect::Sqlite))
    return "(" + joined(ix.fields) + ")";
  // SQLite has no INCLUDE: the carried columns come last in the key, where they order
  // nothing the key before them has not ordered.
  if (d == Dialect::Sqlite) {
    std::vector<std::string> all = ix.fields;
    all.insert(all.end(), ix.include.begin(), ix.include.end());
    return "(" + joined(all) + ")";
  }
  return "(" + joined(ix.fields) + ") INCLUDE (" + joined(ix.include) + ")";
}

}  // namespace kapor::data
