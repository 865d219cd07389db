// The break-value resolver: break value, expression and descriptions of the used ranges for
// the movement just read, and the break summary.
#include "reports/classified/break_value.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "data/database.hpp"
#include "registry/registry.hpp"
#include "support/database.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

// Feeds movements to the break-value resolver and checks what it leaves behind. A test fills QCL
// through ranges(), builds a resolver on the module and the two records, then calls movement(),
// which rewrites mcn_, puts the amounts in the selection globals and resolves. The results come
// back in RPMTO, CAMRPMTO, DESCPMTO and STRING99, which describe the latest movement, in key(),
// and in QRS, which adds the amounts up per break value across movements. The last test takes the
// other way in, the exported procedure with the module's own MCN buffer.
class BreakValueTest : public ::testing::Test {
 protected:
  // The lookup rows go in before the module is built, because the module takes over the database
  // handle; ins works through that handle and must not be called after the move.
  void SetUp() override {
    auto db = file_.open();
    // Values go to the table's leading fields in definition order, so {"A1", "Administrativa"}
    // becomes two columns and the marks "?, ?". There may be fewer values than the table has
    // fields, but not more, as t.fields is indexed without a check.
    auto ins = [&](const std::string& table, std::vector<std::string> values) {
      const data::TableDef& t = data::table(table);
      std::string cols, marks;
      std::vector<data::Param> params;
      for (std::size_t i = 0; i < values.size(); ++i) {
        cols += (i ? ", " : "") + t.fields[i].name;
        marks += i ? ", ?" : "?";
        params.emplace_back(values[i]);
      }
      db->exec("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", params);
    };
    ins("ARE", {"A1", "Administrativa"});
    ins("ARE", {"A2", "Operativa"});
    ins("DPT", {"10", "Contabilidad"});
    ins("DPT", {"0", "Sin departamento"});
    ins("CCO", {"51", "Gastos"});
    ins("CCO", {"511", "Gastos de personal"});
    ins("NOM", {"01", "02", "Quincenal"});
    ins("PRO", {"800100", "1", "Banco Uno"});
    ins("TGE", {"Tge:Ubg", "CAL", "Tge:UbgDescripcion", "Sede Cali"});
    ins("DTR", {"Division", "Divisiones", "0"});
    // The last value differs from Division's 0; it is the flag expected later as POR_CIA 1.
    ins("DTR", {"Sucursal", "Sucursales", "1"});
    ins("DTS", {"Division", "ALI", "Alimentos"});
    // CAL is also described in TGE, as "Sede Cali". The differing texts tell which table answered.
    ins("DTS", {"Ubicacion", "CAL", "Codificada Cali"});
    // The same code is stored for two companies with different texts; CIAUSR, set to "01" below,
    // decides that this row is the one expected.
    ins("DTX", {"Sucursal", "CAL", "01", "Sucursal Cali"});
    ins("DTX", {"Sucursal", "CAL", "02", "Sucursal de otra compania"});
    m_ = std::make_unique<Module>(std::move(db), ui_, registered());
    m_->sel.CIAUSR = "01";
  }

  // The used ranges, in priority order; the window's unused dimensions stand before them.
  void ranges(const std::vector<std::pair<std::string, std::string>>& dims) {
    m_->QCL.clear();
    // Priority 0 marks a dimension as unused, while the used ones count from 1. Even ranges({})
    // leaves this entry in QCL, so a resolver that ignored the priority would break by employee.
    m_->QCL.add({0, "Empleado", "", "", "MCN:EMPLEADO", 0, "Empleado", 0});
    int p = 0;
    for (const auto& [name, campo] : dims) {
      ++p;
      m_->QCL.add({p, name, "", "", campo, p, name, 0});
    }
  }
  // The old row is deleted first so that a test can switch the flag several times; nullptr stops
  // there and leaves the variable missing.
  void structure(const char* flag) {
    m_->db().exec("DELETE FROM VSV WHERE ID = 'NomEstruAdm'");
    if (flag) m_->db().exec("INSERT INTO VSV (ID, VALOR) VALUES ('NomEstruAdm', ?)", {flag});
  }
  // One movement with its amounts.
  void movement(BreakValueResolver& r, std::vector<std::pair<const char*, const char*>> fields,
                double debit = 0, double credit = 0, double base = 0) {
    // Fields not listed for this movement must be blank, not left over from the one before. The
    // employee record is not cleared here: tests set it on their own.
    mcn_.clear();
    for (const auto& [f, v] : fields) mcn_.setText(f, v);
    m_->sel.VRL_DB = debit;
    m_->sel.VRL_CR = credit;
    m_->sel.BASE = base;
    r.resolve();
  }

  // Members are destroyed in reverse order, so the module goes before the ui_ and file_ it was
  // built from. Keep m_ below them.
  test::TempDatabase file_{"rmpto"};
  BatchUi ui_;
  std::unique_ptr<Module> m_;
  // Resolvers are built on these two records before the records are filled, and later changes must
  // reach them. A test therefore changes these objects rather than handing over new ones.
  data::Record mcn_{data::table("MCN")};
  data::Record emp_{data::table("EMP")};
};

TEST_F(BreakValueTest, AreaThenEmployee) {
  ranges({{"Area", "MCN:AREA"}, {"Empleado", "MCN:EMPLEADO"}});
  BreakValueResolver r(*m_, mcn_, emp_);
  movement(r, {{"AREA", "A1"}, {"EMPLEADO", "1001"}});
  EXPECT_EQ(m_->sel.CAMRPMTO, "MCN:AREA,MCN:EMPLEADO");
  // The values are joined without a separator, "A1" and "1001"; descriptions and field names are
  // joined with commas.
  EXPECT_EQ(m_->sel.RPMTO, "A11001");
  // The employee record is blank here, so the employee is described by the code itself.
  EXPECT_EQ(m_->sel.DESCPMTO, "Administrativa,1001");
  // The same expression cut to 20 characters: the full text has 21 and loses its final "O".
  EXPECT_EQ(m_->sel.STRING99, "MCN:AREA,MCN:EMPLEAD");
  EXPECT_EQ(r.key(), (std::vector<std::string>{"A1", "1001"}));
  // A code the table lacks is described blank, and the blank still takes its place.
  movement(r, {{"AREA", "A9"}, {"EMPLEADO", "1001"}});
  EXPECT_EQ(m_->sel.DESCPMTO, ",1001");
}

TEST_F(BreakValueTest, PayrollKeepsItsTwoFieldsInTheExpression) {
  // One dimension over two fields: the key gets one element for each field, but there is a single
  // description, found by both codes together.
  ranges({{"Nomina", "MCN:TIPO_NOM,MCN:CLASE_NOM"}});
  BreakValueResolver r(*m_, mcn_, emp_);
  movement(r, {{"TIPO_NOM", "01"}, {"CLASE_NOM", "02"}});
  EXPECT_EQ(m_->sel.RPMTO, "0102");
  EXPECT_EQ(m_->sel.CAMRPMTO, "MCN:TIPO_NOM,MCN:CLASE_NOM");
  EXPECT_EQ(m_->sel.DESCPMTO, "Quincenal");
  EXPECT_EQ(r.key(), (std::vector<std::string>{"01", "02"}));
}

TEST_F(BreakValueTest, WithoutRangesEverythingSumsUnderOneBlankValue) {
  ranges({});
  BreakValueResolver r(*m_, mcn_, emp_);
  // Old text in the four globals shows that the resolver blanks them itself when there is no used
  // range.
  m_->sel.RPMTO = m_->sel.CAMRPMTO = m_->sel.DESCPMTO = m_->sel.STRING99 = "old";
  movement(r, {{"AREA", "A1"}}, 100.10, 0, 7);
  movement(r, {{"AREA", "A2"}}, 0, 50.05, 3);
  for (const std::string& g : {m_->sel.RPMTO, m_->sel.CAMRPMTO, m_->sel.DESCPMTO, m_->sel.STRING99})
    EXPECT_EQ(g, "");
  // The areas differ, yet without a range they do not split the sum: both movements land in the
  // entry with the blank name, and the base is 7 + 3 = 10.
  ASSERT_EQ(m_->QRS.size(), 1u);
  const BreakSummary& s = *m_->QRS.entries()[0];
  EXPECT_EQ(s.CAMPO, "");
  EXPECT_DOUBLE_EQ(s.VLR_DB.value(), 100.10);
  EXPECT_DOUBLE_EQ(s.VLR_CR.value(), 50.05);
  EXPECT_DOUBLE_EQ(s.BASE.value(), 10);
}

TEST_F(BreakValueTest, OneSummaryEntryPerValueWithTheFirstDescription) {
  // No general-table entry for group G9: the description is the group of the employee read
  // last, which differs between the two movements.
  ranges({{"Grupo", "MCN:GRUPO"}});
  BreakValueResolver r(*m_, mcn_, emp_);
  emp_.setText("GRUPO", "Grupo del primero");
  movement(r, {{"GRUPO", "G9"}}, 10, 0, 1);
  EXPECT_EQ(m_->sel.DESCPMTO, "Grupo del primero");
  emp_.setText("GRUPO", "Grupo del segundo");
  movement(r, {{"GRUPO", "G9"}}, 0.2, 5, 2);
  EXPECT_EQ(m_->sel.DESCPMTO, "Grupo del segundo");
  ASSERT_EQ(m_->QRS.size(), 1u);
  const BreakSummary* s = m_->QRS.find({"G9"});
  ASSERT_NE(s, nullptr);
  // The entry keeps the description it was created with, while DESCPMTO above follows the latest
  // movement. Only the amounts go on adding up: 10 + 0.2, 0 + 5 and 1 + 2.
  EXPECT_EQ(s->DESCRIP, "Grupo del primero");
  EXPECT_DOUBLE_EQ(s->VLR_DB.value(), 10.2);
  EXPECT_DOUBLE_EQ(s->VLR_CR.value(), 5);
  EXPECT_DOUBLE_EQ(s->BASE.value(), 3);
}

// Movements one after another with the same break value: each is described by its own fields
// (here the third party's name by MCN:IDTERCERO under a break on MCN:NIT), and each sets the
// break globals again, also after something cleared them.
TEST_F(BreakValueTest, RepeatedBreakValuesAreDescribedByTheirOwnFields) {
  ranges({{"Tercero", "MCN:NIT"}});
  BreakValueResolver r(*m_, mcn_, emp_);
  // A repeat, a third party without a row, then the first one again: a description remembered for
  // the unchanged break value X1 would be wrong at the third step.
  const std::pair<const char*, const char*> steps[] = {
      {"800100", "Banco Uno"}, {"800100", "Banco Uno"}, {"999", ""}, {"800100", "Banco Uno"}};
  for (const auto& [tercero, described] : steps) {
    SCOPED_TRACE(tercero);
    // Cleared before each step, so a resolver that skipped its work for a repeated break value
    // would leave blanks here.
    m_->sel.RPMTO = m_->sel.DESCPMTO = m_->sel.CAMRPMTO = m_->sel.STRING99 = "";
    movement(r, {{"NIT", "X1"}, {"IDTERCERO", tercero}}, 1, 2);
    EXPECT_EQ(m_->sel.RPMTO, "X1");
    EXPECT_EQ(m_->sel.DESCPMTO, described);
    EXPECT_EQ(m_->sel.CAMRPMTO, "MCN:NIT");
    EXPECT_EQ(m_->sel.STRING99, "MCN:NIT");
  }
  // Four movements of 1 and 2 under one value give 4 and 8. The third one's blank description does
  // not replace the first.
  ASSERT_EQ(m_->QRS.size(), 1u);
  const BreakSummary& e = *m_->QRS.entries()[0];
  EXPECT_EQ(e.DESCRIP, "Banco Uno");
  EXPECT_DOUBLE_EQ(e.VLR_DB.value(), 4);
  EXPECT_DOUBLE_EQ(e.VLR_CR.value(), 8);
}

TEST_F(BreakValueTest, ValuesThatConcatenateAlikeStayTwoEntries) {
  ranges({{"CCosto", "MCN:CCOSTO"}, {"Depto", "MCN:DPTO"}});
  BreakValueResolver r(*m_, mcn_, emp_);
  movement(r, {{"CCOSTO", "51"}, {"DPTO", "10"}}, 1);
  EXPECT_EQ(m_->sel.DESCPMTO, "Gastos,Contabilidad");  // the window's names are described
  movement(r, {{"CCOSTO", "511"}, {"DPTO", "0"}}, 2);
  EXPECT_EQ(m_->sel.DESCPMTO, "Gastos de personal,Sin departamento");
  // "51" + "10" and "511" + "0" both read 5110. The summary must therefore be looked up by the
  // list of values, never by the joined text.
  EXPECT_EQ(m_->sel.RPMTO, "5110");
  ASSERT_EQ(m_->QRS.size(), 2u);
  auto e = m_->QRS.entries();
  EXPECT_EQ(e[0]->key, (std::vector<std::string>{"51", "10"}));
  EXPECT_EQ(e[1]->key, (std::vector<std::string>{"511", "0"}));
  EXPECT_EQ(e[0]->CAMPO, e[1]->CAMPO);
  EXPECT_DOUBLE_EQ(e[0]->VLR_DB.value(), 1);
  EXPECT_DOUBLE_EQ(e[1]->VLR_DB.value(), 2);
}

TEST_F(BreakValueTest, DescriptionsByStructureFlag) {
  // A dimension can drop out without even leaving its comma: beside each other, Division is
  // missing under "N" and Ubicacion under "S". An unknown name such as Otra keeps its place, hence
  // ",Banco Uno". A code without a row, such as YUM, stands for itself, and a small "s" works like
  // "S".
  struct Case {
    const char* flag;  // nullptr = the variable is missing: "N"
    std::vector<std::pair<std::string, std::string>> dims;
    std::vector<std::pair<const char*, const char*>> fields;
    const char* description;
  } cases[] = {
      {"N",
       {{"Ubicacion", "MCN:UBICACION"}, {"Division", "MCN:DIVISION"}},
       {{"UBICACION", "YUM"}, {"DIVISION", "ALI"}},
       "YUM"},
      {nullptr, {{"Ubicacion", "MCN:UBICACION"}}, {{"UBICACION", "CAL"}}, "Sede Cali"},
      {"s",
       {{"Ubicacion", "MCN:UBICACION"}, {"Division", "MCN:DIVISION"}},
       {{"UBICACION", "CAL"}, {"DIVISION", "ALI"}},
       "Alimentos"},
      {"S", {{"Sucursal", "MCN:SUCURSAL"}}, {{"SUCURSAL", "CAL"}}, "Sucursal Cali"},
      {"S",
       {{"Departamento", "MCN:DPTO"}, {"Centro Costo", "MCN:CCOSTO"}},
       {{"DPTO", "10"}, {"CCOSTO", "51"}},
       "Contabilidad,Gastos"},
      {"S",
       {{"Otra", "MCN:NOEXISTE"}, {"Tercero", "MCN:IDTERCERO"}},
       {{"IDTERCERO", "800100"}},
       ",Banco Uno"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Flag and ranges are both in place before the case's resolver is built.
    structure(c.flag);
    ranges(c.dims);
    BreakValueResolver r(*m_, mcn_, emp_);
    movement(r, c.fields);
    EXPECT_EQ(m_->sel.DESCPMTO, c.description);
  }
  // The per-company flag of the coded table reaches the range.
  EXPECT_EQ(m_->QCL.entries.back().CLASIFICA, "Tercero");
  structure("S");
  ranges({{"Sucursal", "MCN:SUCURSAL"}});
  BreakValueResolver r(*m_, mcn_, emp_);
  movement(r, {{"SUCURSAL", "CAL"}});
  EXPECT_EQ(m_->QCL.entries.back().POR_CIA, 1);
  // An unknown field evaluates blank but the dimension still counts in the expression.
  ranges({{"Otra", "MCN:NOEXISTE"}, {"Area", "MCN:AREA"}});
  BreakValueResolver u(*m_, mcn_, emp_);
  movement(u, {{"AREA", "A2"}});
  EXPECT_EQ(m_->sel.RPMTO, "A2");
  EXPECT_EQ(m_->sel.CAMRPMTO, "MCN:NOEXISTE,MCN:AREA");
  // The blank is kept as the first element, so the key still has one element per field although
  // RPMTO shows only "A2".
  EXPECT_EQ(u.key(), (std::vector<std::string>{"", "A2"}));
}

// The fields the resolver says it reads are all it reads: a movement whose other fields carry
// marks gives the same value, key and description, for every dimension by either structure
// flag. The ranges read CONCEPTO, so each description's own field is found by name alone.
TEST_F(BreakValueTest, ReadsOnlyTheFieldsItNames) {
  m_->db().exec("INSERT INTO OFI VALUES ('O1', 'Oficio Uno')");
  m_->db().exec(
      "INSERT INTO PPR (ID_PPR, TIPO_PPR, CODIGO_PPR, DESCRIPCION) VALUES "
      "(5, 'V', '0005', 'Salud Uno')");
  m_->db().exec("INSERT INTO ESS (CODIGO, NOMBRE) VALUES ('800100', 'Empresa Uno')");
  m_->db().exec(
      "INSERT INTO TGE VALUES ('Tge:GrupoEmp', 'G1', 'Tge:GrupoEmpDesc', 'Grupo Uno'), "
      "('Tge:SubGrupoEmp', 'S1', 'Tge:SubGrupoEmpDesc', 'Subgrupo Uno'), "
      "('Tge:Nivel', 'N1', 'Tge:NivelDesc', 'Nivel Uno')");
  data::Record full(data::table("MCN"));
  // Each text field first gets a value made from its own name, so two fields are not alike by
  // accident; the codes that have lookup rows are then written over these.
  for (int i = 0; i < static_cast<int>(full.def().fields.size()); ++i)
    if (!full.isNumeric(i)) full.setText(i, "V" + full.def().field(i).name);
  for (const auto& [f, v] : {std::pair{"NIT", "800100"},
                             {"IDTERCERO", "800100"},
                             {"TIPO_NOM", "01"},
                             {"CLASE_NOM", "02"},
                             {"AREA", "A1"},
                             {"DPTO", "10"},
                             {"CCOSTO", "51"},
                             {"OFICIO", "O1"},
                             {"EMPLEADO", "1001"},
                             {"UBICACION", "CAL"},
                             {"GRUPO", "G1"},
                             {"SUBGRUPO", "S1"},
                             {"NIVEL", "N1"},
                             {"DIVISION", "ALI"},
                             {"SUCURSAL", "CAL"}})
    full.setText(f, v);
  // Matches the PPR row inserted above with ID_PPR 5.
  full.setReal("ID_PPR", 5);
  int described = 0;
  for (const char* flag : {"N", "S"}) {
    structure(flag);
    for (const char* name :
         {"Nit",      "Tercero",      "Nomina",        "Area",     "Depto",       "Departamento",
          "CCosto",   "Centro Costo", "Oficio",        "Empleado", "Ubicacion",   "Grupo",
          "Subgrupo", "Nivel",        "ClaseEmpleado", "Division", "Subdivision", "Proyecto",
          "Seccion",  "Sucursal",     "Codigo",        "Empresa"}) {
      SCOPED_TRACE(std::string(name) + " " + flag);
      ranges({{name, "MCN:CONCEPTO"}});
      auto resolve = [&](const data::Record& movement) {
        // The resolver reads mcn_, so the record is copied into it. A new resolver for each call
        // keeps anything remembered from the first run out of the second.
        mcn_ = movement;
        BreakValueResolver r(*m_, mcn_, emp_);
        r.resolve();
        // The tuple holds copies, so the second run, which overwrites the same globals, leaves the
        // first results intact for comparison.
        return std::tuple(m_->sel.RPMTO, m_->sel.DESCPMTO, r.key(), r.fieldsRead());
      };
      const auto [value, description, key, read] = resolve(full);
      data::Record marked = full;
      for (int i = 0; i < static_cast<int>(marked.def().fields.size()); ++i) {
        const std::string& f = marked.def().field(i).name;
        // Fields named by fieldsRead() keep their values; the others are spoiled. If a description
        // came to depend on a field missing from that list, the two runs would differ.
        if (std::find(read.begin(), read.end(), f) != read.end()) continue;
        if (marked.isNumeric(i))
          marked.setReal(i, -7777.77);
        else
          marked.setText(i, "~" + f);
      }
      const auto [markedValue, markedDescription, markedKey, _] = resolve(marked);
      EXPECT_EQ(markedValue, value);
      EXPECT_EQ(markedDescription, description);
      EXPECT_EQ(markedKey, key);
      // Two blank descriptions agree whatever was read, so only the combinations with a text are
      // counted. There are 44, from 22 names under two flags.
      if (!description.empty()) ++described;
    }
  }
  // Enough descriptions are found for the comparison to mean something.
  EXPECT_GE(described, 28);
}

TEST_F(BreakValueTest, TheExportedProcedureDescribesTheMovementBuffer) {
  ranges({{"Area", "MCN:AREA"}});
  // The procedure gets no record from the caller: it works on the module's MCN buffer, so mcn_ and
  // movement() play no part here and the debit is set by hand.
  m_->buffer("MCN").setText("AREA", "A2");
  m_->sel.VRL_DB = 4;
  m_->call("TNLG:DISRMPTO");
  EXPECT_EQ(m_->outcome, Outcome::Completed) << m_->outcomeMessage;
  EXPECT_EQ(m_->sel.RPMTO, "A2");
  EXPECT_EQ(m_->sel.DESCPMTO, "Operativa");
  ASSERT_NE(m_->QRS.find({"A2"}), nullptr);
}

}  // namespace
}  // namespace kapor
