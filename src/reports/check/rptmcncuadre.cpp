// "Cuadre del Periodo": what an accountant asks before any report, did payroll post this
// period cleanly? Over the postings of the accounting period (and of the payroll period, when
// one is given): each voucher's debits, credits and their difference, unbalanced vouchers
// marked; the postings whose cost centre, account, concept, third party, employee or entity is
// not in its table; natures other than "DB" and "CR"; months and payroll periods not stored as
// two digits; texts stored with trailing blanks; amounts of more than two decimals. Each section
// says how many postings it found and lists them grouped: its first 1,000 lines, then how many
// more. The postings are read once through the record view; what the view's clipped records
// cannot show (the trailing blanks) the database counts over the same rows.
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

#include "base/money.hpp"
#include "base/picture.hpp"
#include "reports/check/check.hpp"
#include "reports/common/file_line.hpp"
#include "reports/common/report.hpp"

namespace kapor {

using namespace reports;

namespace {

constexpr std::size_t kMaxLines = 1000;

// A month stored as "3" or " 3" belongs to the period all the same: that is what the check
// is there to find.
std::string filterText(const GlobalSelection& s) {
  std::string f;
  if (s.NOMINA == 1)
    f = "UPPER(MCN:TIPO_NOM) = UPPER(GLO:TIPO_NOM) AND UPPER(MCN:CLASE_NOM) = "
        "UPPER(GLO:CLASE_NOM) AND UPPER(MCN:ANO_N) = UPPER(GLO:ANO) AND "
        "FORMAT(MCN:MES_N,@n02) = FORMAT(GLO:MES,@n02) AND "
        "FORMAT(MCN:PERIODO_N,@n02) = FORMAT(GLO:PRD,@n02) AND ";
  f += "MCN:ANO = glo:ano_a AND FORMAT(MCN:MES,@n02) = FORMAT(glo:mes_m,@n02)";
  if (!clip(s.CMP_D).empty() || !clip(s.CMP_H).empty())
    f += " AND MCN:COMPROBANTE >= glo:cmp_d AND MCN:COMPROBANTE <= glo:cmp_h";
  return f;
}

constexpr const char* kOrder =
    "mcn:ano,mcn:mes,mcn:comprobante,MCN:CCOSTO,mcn:cod_contable,mcn:nit";

std::string quoted(const std::string& v) { return "'" + v + "'"; }

std::string count(std::size_t n) { return trim(formatNumber(static_cast<double>(n), "n15")); }

std::string postings(std::size_t n) { return count(n) + (n == 1 ? " movimiento" : " movimientos"); }

// Exactly two digits, as the suite stores months and payroll periods.
bool twoDigits(const std::string& v) {
  return v.size() == 2 && std::isdigit(static_cast<unsigned char>(v[0])) &&
         std::isdigit(static_cast<unsigned char>(v[1]));
}

// More than two decimals: off the cent by more than binary noise.
bool pastTheCent(double v) {
  const double cents = v * 100;
  return std::fabs(cents - std::nearbyint(cents)) > std::max(1e-6, std::fabs(cents) * 1e-13);
}

// The value as stored, with every decimal it holds.
std::string plain(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

long long cents(double v) { return std::llround(roundHalfAway(v, 2) * 100); }

// What a section lists under one value: the postings that carry it, the first voucher among
// them and their amounts.
struct Found {
  std::string what, value, voucher;
  std::size_t count = 0;
  MoneySum debit, credit;
  void add(const std::string& w, const std::string& v, const std::string& inVoucher, double db,
           double cr, std::size_t n = 1) {
    if (count == 0 || inVoucher < voucher) voucher = inVoucher;
    what = w;
    value = v;
    count += n;
    debit.add(db);
    credit.add(cr);
  }
};

// By the place of its reference or field within the section, then by value.
struct Section {
  std::size_t postings = 0;  // each once, however many of its values are listed
  std::map<std::pair<int, std::string>, Found> found;
};

// Whether a code has its row in a table, asked once per code.
class Known {
 public:
  Known(data::Database& db, const char* table) : db_(db), rec_(data::table(table)) {}
  bool operator()(const std::string& code) {
    auto it = cache_.find(code);
    if (it == cache_.end()) it = cache_.emplace(code, data::fetchByKey(db_, rec_, {code})).first;
    return it->second;
  }

 private:
  data::Database& db_;
  data::Record rec_;
  std::map<std::string, bool> cache_;
};

struct Voucher {
  std::size_t count = 0;
  MoneySum debit, credit;
};

// A printed line of any section.
struct Line {
  std::string section, what, value, voucher, mark;
  std::size_t count = 0;
  double debit = 0, credit = 0, difference = 0;
};

struct Row : ReportRow {
  using ReportRow::ReportRow;
  std::map<std::string, Voucher> vouchers;
  Section references, natures, periods, blanks, decimals;
  Known centres{m.db(), "CCO"}, accounts{m.db(), "PUC"}, concepts{m.db(), "CPT"},
      parties{m.db(), "PRO"}, employees{m.db(), "EMP"}, entities{m.db(), "PPR"};
  std::map<std::string, bool> equivalences;  // cost centres known only through the suite's
  Line line;                                 // the line being printed
  std::string title, heading1, heading2;     // of the section being printed

  // A cost centre missing from CCO is known when the suite's equivalence describes it.
  bool centreKnown(const std::string& code) {
    if (centres(code)) return true;
    auto it = equivalences.find(code);
    if (it == equivalences.end())
      it = equivalences
               .emplace(code, !clip(m.suite().VERTGE("Tge:CCoeq", code, "Tge:CCoeqDesc")).empty())
               .first;
    return it->second;
  }
};

// The extra bands, in the order `bands` gives them.
enum Printed { kTitle, kVoucherHeadings, kVoucherLine, kHeadings, kFoundLine, kMore, kResult };

void checkReferences(Row& r, const std::string& voucher) {
  bool any = false;
  auto missing = [&](int place, const char* what, const std::string& code) {
    r.references.found[{place, code}].add(what, code.empty() ? "(en blanco)" : code, voucher,
                                          r.n.DB, r.n.CR);
    any = true;
  };
  const std::string& centre = r.field("CCOSTO");
  if (!centre.empty() && !r.centreKnown(centre)) missing(0, "Centro de Costo", centre);
  // Every posting names its account; the others may be blank.
  const std::string& account = r.field("COD_CONTABLE");
  if (!r.accounts(account)) missing(1, "Cuenta", account);
  const std::string& payrollConcept = r.field("CONCEPTO");
  if (!payrollConcept.empty() && !r.concepts(payrollConcept))
    missing(2, "Concepto", payrollConcept);
  const std::string& party = r.field("NIT");
  if (!party.empty() && !r.parties(party)) missing(3, "Tercero", party);
  const std::string& employee = r.field("EMPLEADO");
  if (!employee.empty() && !r.employees(employee)) missing(4, "Empleado", employee);
  const double entity = r.mcn.real("ID_PPR");
  if (entity != 0) {
    const std::string code = plain(entity);
    if (!r.entities(code)) missing(5, "Entidad", code);
  }
  r.references.postings += any;
}

void takePosting(Row& r) {
  const std::string& voucher = r.field("COMPROBANTE");
  Voucher& v = r.vouchers[voucher];
  ++v.count;
  v.debit.add(r.n.DB);
  v.credit.add(r.n.CR);
  r.progress = clip(voucher);

  checkReferences(r, voucher);

  // Any nature but "DB" reads as a credit: the reports say so by their totals only.
  const std::string& tipo = r.field("TIPO");
  if (tipo != "DB" && tipo != "CR") {
    r.natures.found[{0, tipo}].add("Naturaleza", quoted(tipo), voucher, r.n.DB, r.n.CR);
    ++r.natures.postings;
  }

  bool odd = false;
  const std::pair<const char*, const char*> periodFields[] = {
      {"MES", "Mes"}, {"MES_N", "Mes Nomina"}, {"PERIODO_N", "Periodo Nomina"}};
  for (int i = 0; i < 3; ++i) {
    const std::string& v = r.field(periodFields[i].first);
    if (twoDigits(v)) continue;
    r.periods.found[{i, v}].add(periodFields[i].second, quoted(v), voucher, r.n.DB, r.n.CR);
    odd = true;
  }
  r.periods.postings += odd;

  odd = false;
  const std::pair<const char*, const char*> amountFields[] = {{"VALOR", "Valor"}, {"BASE", "Base"}};
  for (int i = 0; i < 2; ++i) {
    const double v = r.mcn.real(amountFields[i].first);
    if (!pastTheCent(v)) continue;
    r.decimals.found[{i, plain(v)}].add(amountFields[i].second, plain(v), voucher, r.n.DB, r.n.CR);
    odd = true;
  }
  r.decimals.postings += odd;
}

// The postings stored with trailing blanks in any text, counted by the database over the
// view's rows: a record holds its texts clipped.
void findTrailingBlanks(Row& r) {
  const data::TableDef& mcn = data::table("MCN");
  const char* tab = r.m.db().dialect() == data::Dialect::Sqlite ? "char(9)" : "chr(9)";
  std::vector<std::string> texts;
  std::string padded;
  for (const auto& f : mcn.fields) {
    if (f.type != data::FieldType::Text) continue;
    texts.push_back(f.name);
    padded +=
        (padded.empty() ? "" : " OR ") + f.name + " <> RTRIM(" + f.name + ", ' ' || " + tab + ")";
  }
  const auto voucherAt = static_cast<std::size_t>(
      std::find(texts.begin(), texts.end(), "COMPROBANTE") - texts.begin());
  for (const auto& g : r.view->totals(texts, {"COUNT(*)"}, padded)) {
    const auto n = static_cast<std::size_t>(std::llround(g.sums.at(0)));
    r.blanks.postings += n;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string& stored = g.keys[i];
      const std::string clipped = clip(stored);
      if (stored == clipped) continue;
      const std::size_t extra = charCount(stored) - charCount(clipped);
      const std::string shown = quoted(fitChars(clipped, 12)) + " + " + std::to_string(extra) +
                                (extra == 1 ? " blanco" : " blancos");
      r.blanks.found[{static_cast<int>(i), stored}].add(texts[i], shown, clip(g.keys[voucherAt]), 0,
                                                        0, n);
    }
  }
}

void writeLine(Row& r) {
  const Line& l = r.line;
  if (r.run.archivo())
    r.writeLine(FileLine()
                    .text(l.section)
                    .text(l.what)
                    .text(l.value)
                    .text(l.voucher)
                    .text(l.mark)
                    .amount(static_cast<double>(l.count), "n010")
                    .amount(l.debit)
                    .amount(l.credit)
                    .amount(l.difference));
  r.run.exportRow({l.section, l.what, l.value, l.voucher, l.mark, static_cast<double>(l.count),
                   l.debit, l.credit, l.difference});
}

// The section's title, its headings and its first lines, then how many more.
void printSection(Row& r, const char* section, const std::string& title, const char* what,
                  const char* value, const Section& s, const std::string& note = {}) {
  r.title = title + ": " + postings(s.postings) + note;
  r.heading1 = what;
  r.heading2 = value;
  r.printBand(kTitle);
  if (s.found.empty()) return;
  r.printBand(kHeadings);
  std::size_t printed = 0;
  for (const auto& [key, f] : s.found) {
    if (printed == kMaxLines) break;
    r.line = {section, f.what,          f.value,          f.voucher, "",
              f.count, f.debit.value(), f.credit.value(), 0};
    r.printBand(kFoundLine);
    writeLine(r);
    ++printed;
  }
  if (s.found.size() > kMaxLines) {
    r.title = "... y " + count(s.found.size() - kMaxLines) + " lineas mas";
    r.printBand(kMore);
  }
}

void printVouchers(Row& r, PeriodCheck& result) {
  result.vouchers = r.vouchers.size();
  for (const auto& [number, v] : r.vouchers)
    result.unbalanced += cents(v.debit.value()) != cents(v.credit.value());
  r.title =
      "Comprobantes: " + count(result.vouchers) + ", descuadrados: " + count(result.unbalanced);
  r.printBand(kTitle);
  if (r.vouchers.empty()) return;
  r.printBand(kVoucherHeadings);
  std::size_t printed = 0;
  for (const auto& [number, v] : r.vouchers) {
    if (printed == kMaxLines) break;
    const double db = v.debit.value(), cr = v.credit.value();
    const bool unbalanced = cents(db) != cents(cr);
    r.line = {"Comprobantes",
              number,
              "",
              number,
              unbalanced ? "DESCUADRADO" : "",
              v.count,
              db,
              cr,
              static_cast<double>(cents(db) - cents(cr)) / 100};
    r.printBand(kVoucherLine);
    writeLine(r);
    ++printed;
  }
  if (r.vouchers.size() > kMaxLines) {
    r.title = "... y " + count(r.vouchers.size() - kMaxLines) + " lineas mas";
    r.printBand(kMore);
  }
}

void finishCheck(Row& r, PeriodCheck& result) {
  findTrailingBlanks(r);
  printVouchers(r, result);
  // An empty chart of accounts leaves every account unknown: the title says why.
  const bool noChart = !r.m.db().query("SELECT 1 FROM PUC LIMIT 1")->next();
  printSection(r, "Referencias", "Referencias que no estan en su tabla", "Referencia", "Codigo",
               r.references, noChart ? " (el plan de cuentas PUC esta vacio)" : "");
  printSection(r, "Naturalezas", "Naturaleza distinta de DB y CR", "Campo", "Guardado", r.natures);
  printSection(r, "Meses y periodos", "Mes o periodo que no tiene dos digitos", "Campo", "Guardado",
               r.periods);
  printSection(r, "Espacios al final", "Textos guardados con espacios al final", "Campo",
               "Guardado", r.blanks);
  printSection(r, "Decimales", "Valores con mas de dos decimales", "Campo", "Guardado", r.decimals);
  result.references = r.references.postings;
  result.natures = r.natures.postings;
  result.periods = r.periods.postings;
  result.blanks = r.blanks.postings;
  result.decimals = r.decimals.postings;
  const std::size_t n = result.findings();
  r.title = n == 0 ? "Resultado : sin hallazgos, el periodo cuadra"
                   : "Resultado : " + count(n) + (n == 1 ? " hallazgo" : " hallazgos");
  r.printBand(kResult);
}

std::vector<runtime::Band> bands(Row& r, const Grid& g) {
  using runtime::Align;
  auto text = [&](const std::string* s, int column, int width, Align a = Align::Left) {
    return g.value([s] { return *s; }, column, 0, width, a);
  };
  auto number = [&](const std::size_t* n, int column, int width) {
    return g.value([n] { return formatNumber(static_cast<double>(*n), "n8"); }, column, 0, width,
                   Align::Right);
  };
  auto amount = [&](const double* v, int column) {
    return g.amount([v] { return *v; }, "n17.2b", column, 0);
  };
  const Line& l = r.line;
  runtime::Band title = Grid::band(300, {g.value([&r] { return r.title; }, 0, 100, 93)});
  runtime::Band voucherHeadings = Grid::band(
      167, {g.text("Comprobante", 0, 0, 12), g.text("Movim.", 13, 0, 8, Align::Right),
            g.text("Debitos", 22, 0, 17, Align::Right), g.text("Creditos", 40, 0, 17, Align::Right),
            g.text("Diferencia", 58, 0, 17, Align::Right)});
  runtime::Band voucherLine =
      Grid::band(167, {text(&l.what, 0, 12), number(&l.count, 13, 8), amount(&l.debit, 22),
                       amount(&l.credit, 40), amount(&l.difference, 58), text(&l.mark, 76, 11)});
  runtime::Band headings = Grid::band(
      167, {text(&r.heading1, 0, 16), text(&r.heading2, 17, 24), g.text("Comprob.", 42, 0, 8),
            g.text("Movim.", 49, 0, 8, Align::Right), g.text("Debitos", 58, 0, 17, Align::Right),
            g.text("Creditos", 76, 0, 17, Align::Right)});
  runtime::Band found =
      Grid::band(167, {text(&l.what, 0, 16), text(&l.value, 17, 24), text(&l.voucher, 42, 6),
                       number(&l.count, 49, 8), amount(&l.debit, 58), amount(&l.credit, 76)});
  runtime::Band more = Grid::band(167, {g.value([&r] { return r.title; }, 2, 0, 60)});
  runtime::Band result = Grid::band(400, {g.value([&r] { return r.title; }, 0, 200, 93)});
  return {title, voucherHeadings, voucherLine, headings, found, more, result};
}

ReportDef<Row> definition(PeriodCheck& result) {
  return {
      .info = {.displayName = "Kapo:RptMcnCuadre",
               .tables = {"MCN", "CCO", "CPT", "PUC", "PRO", "EMP", "PPR"},
               .exportColumns = {{1, "Seccion", 100, "@s20"},
                                 {2, "Dato", 100, "@s30"},
                                 {3, "Valor", 100, "@s40"},
                                 {4, "Comprobante", 100, "@s20"},
                                 {5, "Marca", 100, "@s12"},
                                 {6, "Movimientos", 100, "@n10"},
                                 {7, "Debitos", 100, "@n17.2"},
                                 {8, "Creditos", 100, "@n17.2"},
                                 {9, "Diferencia", 100, "@n17.2"}},
               .exportTitle = "Cuadre del Periodo"},
      .geometry = "#REPORT,AT(354,1573,7781,8667),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)",
      .header = {.titles = {"Cuadre del Periodo"},
                 .reference = "Ref - Kapo:RptMcnCuadre",
                 .debitHeading = "",
                 .creditHeading = ""},
      // No general total: the sections say what they found.
      .pageFooter = [](Row&, const Grid&) { return Grid::band(0, {}); },
      .extraBands = bands,
      .view = {.texts =
                   [](const GlobalSelection& s) {
                     return ViewTexts{filterText(s), kOrder};
                   },
               .fields = {"COMPROBANTE", "TIPO", "VALOR", "BASE", "MES", "MES_N", "PERIODO_N",
                          "CCOSTO", "COD_CONTABLE", "CONCEPTO", "NIT", "EMPLEADO", "ID_PPR"}},
      .row = takePosting,
      .printEachRow = false,
      .end = [&result](Row& r) { finishCheck(r, result); },
      .total = {.kind = TotalKind::None},
  };
}

}  // namespace

std::optional<PeriodCheck> checkPeriod(Module& m) {
  PeriodCheck result;
  runViewReport(m, definition(result));
  if (m.outcome != Outcome::Completed) return std::nullopt;
  return result;
}

void KAPO_RPTMCNCUADRE(Module& m) { checkPeriod(m); }

}  // namespace kapor
