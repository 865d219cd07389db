/*
 * Fills an empty database with one year of demo payroll accounting, in a single transaction.
 * seedDemo() refuses a database that already has a company and hands the rest to Seeder, which
 * writes the catalogues, draws the staff, then posts twelve months of vouchers into MCN and ends
 * with the voucher headers. Each month's payroll leaves its bases and amounts due in the Employee
 * records, and the provision, contribution and payment vouchers read them afterwards, so the order
 * of the steps matters. Amounts and people come from one random generator, so the order of the
 * draws decides the data a seed gives.
 */
#include "data/demo_seed.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/period_partitions.hpp"
#include "data/record.hpp"

namespace kapor::data {

namespace {

// Amounts are computed in whole cents so that every voucher balances exactly; they become
// doubles only when written.
using Cents = std::int64_t;

constexpr Cents pesos(std::int64_t p) { return p * 100; }
// Demo values of the legal minimum wage and transport allowance for the year.
constexpr Cents kMinimumWage = pesos(1'500'000);
// Monthly amount. Each fortnight pays kTransport / 2, which is 105,000.00 and loses no cent in the
// division.
constexpr Cents kTransport = pesos(210'000);
constexpr int kYear = 2026;
// The one month whose postings carry the faults "Cuadre del Periodo" finds (README).
constexpr int kFaultMonth = 3;
const std::string kYearText = "2026";
const std::string kCompany = "01";
// Also the tax number of entities 801 to 803, the provisions the company pays out itself.
constexpr const char* kCompanyNit = "900123456";

// std::uniform_*_distribution differs between standard libraries; these draws depend on
// mt19937 alone, whose sequence the standard fixes.
class Rng {
 public:
  explicit Rng(unsigned seed) : g_(seed) {}
  // Scales one 32-bit draw to 0..n-1 by taking the high half of the product: a draw of 2^31 with n
  // = 100 gives 50. It takes one draw whatever n is, and n = 0 gives 0.
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(g_()) * n) >> 32);
  }
  // Both ends can come out. The number of values, hi - lo + 1, has to fit in 32 bits, so amounts
  // are drawn in thousands of pesos or in pesos and scaled to cents afterwards.
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(below(static_cast<std::uint32_t>(hi - lo + 1)));
  }
  bool chance(int percent) { return below(100) < static_cast<std::uint32_t>(percent); }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    // The list must not be empty: below(0) gives 0, which would index past its end. The reference
    // points into the list itself.
    return v[below(static_cast<std::uint32_t>(v.size()))];
  }

 private:
  std::mt19937 g_;
};

// base × rate / per, rounded half away from zero (bases are never negative).
Cents share(Cents base, std::int64_t rate, std::int64_t per) {
  // Integer division cuts off, so half the divisor is added first: share(1250, 1, 100) is (1250 +
  // 50) / 100 = 13, where plain division would give 12. The product has to fit in 64 bits.
  return (base * rate + per / 2) / per;
}

// Two is the least width, not a limit: 3 gives "03" but 123 would give "123", breaking the fixed
// layout of the voucher numbers built from it.
std::string twoDigits(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

const std::array<const char*, 12> kMonthNames = {"Enero",      "Febrero", "Marzo",     "Abril",
                                                 "Mayo",       "Junio",   "Julio",     "Agosto",
                                                 "Septiembre", "Octubre", "Noviembre", "Diciembre"};

int lastDay(int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};  // 2026: no leap
  return days[month - 1];
}

// A row of kCostCentres stands for `headcount` employees. The order of the rows counts:
// makeEmployees() creates staff row by row and takes the joiners' centres by position, indexes 10
// and 11 (300 and 310). Employees keep pointers to these rows.
struct CostCentre {
  const char* code;
  const char* name;
  const char* family;  // ADM COM PRO LOG: decides jobs, location and risk class
  const char* dept;
  int headcount;
  bool director;  // its first employee is an area director on an integral salary
};

// 900, 910 and 920 are known only as equivalences of the general table, not in CCO.
const std::vector<CostCentre> kCostCentres = {
    {"100", "Gerencia General", "ADM", "01", 4, false},
    {"110", "Contabilidad y Finanzas", "ADM", "02", 12, true},
    {"120", "Talento Humano", "ADM", "07", 8, true},
    {"130", "Tecnología e Informática", "ADM", "06", 10, true},
    {"140", "Servicios Generales", "ADM", "01", 9, false},
    {"150", "Jurídica", "ADM", "01", 3, false},
    {"200", "Ventas Nacionales", "COM", "03", 26, true},
    {"210", "Ventas Regionales Occidente", "COM", "03", 18, false},
    {"220", "Mercadeo", "COM", "03", 7, true},
    {"230", "Servicio al Cliente", "COM", "03", 12, false},
    {"300", "Producción Línea Alimentos", "PRO", "04", 58, true},
    {"310", "Producción Línea Bebidas", "PRO", "04", 52, true},
    {"320", "Mantenimiento Industrial", "PRO", "04", 18, false},
    {"330", "Control de Calidad", "PRO", "08", 12, false},
    {"340", "Planta Yumbo - Empaque", "PRO", "04", 30, false},
    {"350", "Almacén de Materias Primas", "PRO", "05", 10, false},
    {"400", "Logística y Distribución", "LOG", "05", 12, true},
    {"410", "Transporte", "LOG", "05", 16, false},
    {"420", "Bodega Producto Terminado", "LOG", "05", 20, false},
    {"500", "Compras", "ADM", "02", 5, true},
    {"510", "Seguridad y Salud en el Trabajo", "ADM", "07", 4, false},
    {"600", "Investigación y Desarrollo", "PRO", "08", 6, true},
    {"700", "Proyectos de Inversión", "ADM", "02", 3, false},
    {"800", "Auditoría Interna", "ADM", "02", 3, false},
    {"900", "", "PRO", "04", 8, false},
    {"910", "", "PRO", "04", 6, false},
    {"920", "", "LOG", "05", 6, false},
};

struct Equivalence {
  const char* code;
  const char* name;
};
// These codes match the cost centres with a blank name. referenceTables() skips those for CCO and
// writes their descriptions to TGE from here.
const std::vector<Equivalence> kEquivalences = {
    {"900", "Obra Ampliación Planta Palmira"},
    {"910", "Programa de Aprendices y Practicantes"},
    {"920", "Proyecto Centro de Distribución Buga"},
};

// A post an employee can hold. Regular posts are drawn by weight within the family of the cost
// centre; the posts of weight 0 are given by position in makeEmployees().
struct Job {
  const char* code;
  const char* title;
  const char* family;
  int level;  // 1 directive .. 5 operative
  // Monthly salary range in whole pesos, both ends included. Equal ends, as for GER, fix the
  // salary, though a draw is still taken.
  std::int64_t minPesos, maxPesos;
  int weight;  // how often a regular post of its family gets this job; 0 = heads only
  bool commission;
};

// The first row is what job() and regularJob() fall back to. Each family used by a cost centre
// needs some weight above zero here, or its regular posts would get that first row.
const std::vector<Job> kJobs = {
    {"GER", "Gerente General", "ADM", 1, 32'000'000, 32'000'000, 0, false},
    {"DIR", "Director de Área", "ADM", 1, 17'000'000, 26'000'000, 0, false},
    {"JEF", "Jefe de Departamento", "ADM", 2, 7'000'000, 11'000'000, 0, false},
    {"PRF", "Profesional Especializado", "ADM", 3, 4'200'000, 6'500'000, 3, false},
    {"ANA", "Analista", "ADM", 3, 2'800'000, 4'200'000, 5, false},
    {"CNT", "Contador", "ADM", 3, 4'500'000, 6'000'000, 1, false},
    {"AUX", "Auxiliar Administrativo", "ADM", 4, 1'600'000, 2'300'000, 6, false},
    {"AXC", "Auxiliar Contable", "ADM", 4, 1'700'000, 2'400'000, 3, false},
    {"SOP", "Técnico de Soporte", "ADM", 4, 1'900'000, 2'600'000, 2, false},
    {"REC", "Recepcionista", "ADM", 4, 1'500'000, 1'700'000, 1, false},
    {"MEN", "Mensajero", "ADM", 5, 1'500'000, 1'600'000, 1, false},
    {"JEV", "Jefe de Ventas", "COM", 2, 7'000'000, 10'000'000, 0, false},
    {"EJV", "Ejecutivo de Ventas", "COM", 3, 2'200'000, 3'200'000, 4, true},
    {"VEN", "Vendedor", "COM", 4, 1'500'000, 1'900'000, 6, true},
    {"MER", "Analista de Mercadeo", "COM", 3, 3'000'000, 4'500'000, 1, false},
    {"ASC", "Asesor de Servicio al Cliente", "COM", 4, 1'600'000, 2'000'000, 3, false},
    {"SUP", "Supervisor de Planta", "PRO", 2, 3'800'000, 5'200'000, 0, false},
    {"ING", "Ingeniero de Procesos", "PRO", 3, 4'500'000, 6'500'000, 1, false},
    {"OPE", "Operario de Producción", "PRO", 5, 1'500'000, 1'800'000, 14, false},
    {"TEC", "Técnico de Mantenimiento", "PRO", 4, 2'100'000, 3'000'000, 3, false},
    {"INS", "Inspector de Calidad", "PRO", 4, 1'900'000, 2'600'000, 2, false},
    {"ALM", "Almacenista", "PRO", 4, 1'800'000, 2'300'000, 1, false},
    {"COL", "Coordinador Logístico", "LOG", 2, 3'500'000, 4'800'000, 0, false},
    {"CND", "Conductor", "LOG", 4, 1'800'000, 2'400'000, 4, false},
    {"AXB", "Auxiliar de Bodega", "LOG", 5, 1'500'000, 1'700'000, 6, false},
    {"MON", "Operador de Montacargas", "LOG", 5, 1'600'000, 1'900'000, 2, false},
};

const Job& job(std::string_view code) {
  for (const auto& j : kJobs)
    if (code == j.code) return j;
  return kJobs.front();
}

// Any family without a case of its own, ADM included, gets JEF.
const char* headOf(std::string_view family) {
  if (family == "COM") return "JEV";
  if (family == "PRO") return "SUP";
  if (family == "LOG") return "COL";
  return "JEF";
}

// Built by position as {nit, id, type}, so the order of the members matters to every braced Party
// below.
struct Party {
  std::string nit, id, type;  // MCN:NIT, MCN:IDTERCERO, MCN:TIPTERCERO
};

// A body that receives provisions or contributions. It is written to PPR once, and its accounts
// and third party are then used by accrue(), selfAssessment() and consolidation().
struct Entity {
  int id;
  const char* type;  // V provisions, P parafiscal and social-security contributions
  const char* name;
  const char* nit;
  const char* ess;  // social-security company code, "" when none
  // Text for the PPR row only. The amounts use the rates written in provisions() and
  // contributions(), such as 833 / 10000 for 8.33, so a changed rate has to be changed in both
  // places.
  const char* pct;
  const char* group;
  const char* debit;
  // The liability account: accrue() credits it, and selfAssessment() or consolidation() later
  // debits the same account to clear it.
  const char* credit;
  const char* partyType;
  std::string code() const { return std::to_string(id); }
  // The social-security code identifies the party when there is one, else the tax number: 101
  // gives EPS001, while 501 gives 899999239.
  Party party() const { return {nit, *ess ? ess : nit, partyType}; }
};

// The ids are used as literals further down. 201 to 203 and 701 to 703 run in parallel, because
// one draw picks an employee's pension fund and the severance fund at the same position. The first
// row is the fallback of entity().
const std::vector<Entity> kEntities = {
    {101, "P", "EPS Bienestar Total", "830045112", "EPS001", "8.5", "SAL", "510569", "237005",
     "02"},
    {102, "P", "Salud Integral del Valle EPS", "805001773", "EPS002", "8.5", "SAL", "510569",
     "237005", "02"},
    {103, "P", "EPS Vida Plena", "900287361", "EPS003", "8.5", "SAL", "510569", "237005", "02"},
    {201, "P", "Fondo de Pensiones Cordillera", "800138455", "AFP001", "12", "PEN", "510570",
     "238030", "02"},
    {202, "P", "Ahorro Pensional Andino", "800224807", "AFP002", "12", "PEN", "510570", "238030",
     "02"},
    {203, "P", "Administradora Pública de Pensiones", "900336104", "AFP003", "12", "PEN", "510570",
     "238030", "04"},
    {301, "P", "ARL Protección Laboral", "860011970", "ARL001", "0.522", "ARL", "510568", "237006",
     "02"},
    {401, "P", "Caja de Compensación Familiar Cordillera", "890303208", "CCF001", "4", "CAJ",
     "510572", "237010", "02"},
    {501, "P", "Instituto de Protección a la Niñez", "899999239", "", "3", "ICB", "510575",
     "237010", "04"},
    {601, "P", "Servicio de Aprendizaje Técnico", "899999034", "", "2", "SEN", "510578", "237010",
     "04"},
    {701, "V", "Fondo de Cesantías Cordillera", "800138455", "AFP001", "8.33", "CES", "510530",
     "261005", "02"},
    {702, "V", "Cesantías Ahorro Andino", "800224807", "AFP002", "8.33", "CES", "510530", "261005",
     "02"},
    {703, "V", "Fondo Público de Cesantías", "899999284", "", "8.33", "CES", "510530", "261005",
     "04"},
    {801, "V", "Intereses sobre Cesantías", kCompanyNit, "", "1", "INT", "510533", "261010", "05"},
    {802, "V", "Prima de Servicios", kCompanyNit, "", "8.33", "PRI", "510536", "261020", "05"},
    {803, "V", "Vacaciones", kCompanyNit, "", "4.17", "VAC", "510539", "261015", "05"},
};

const Entity& entity(int id) {
  for (const auto& e : kEntities)
    if (e.id == id) return e;
  // An id not in the list yields entity 101 without an error, so a mistyped id would show up only
  // as postings to the wrong body.
  return kEntities.front();
}

struct Creditor {
  const char* key;
  const char* nit;
  const char* name;
  const char* type;
};
const std::vector<Creditor> kCreditors = {
    {"DIAN", "800197268", "Autoridad Tributaria Nacional", "04"},
    {"BANCO", "860034313", "Banco Andino de Crédito S.A.", "03"},
    {"COOP", "805004567", "Cooperativa Multiactiva Los Andes", "06"},
    {"SIND", "805012345", "Sindicato de Trabajadores de Industrias Andinas", "05"},
    {"FONDO", "805023456", "Fondo de Empleados Industrias Andinas", "06"},
    {"JUZG", "800165862", "Juzgado Cuarto Civil Municipal de Cali", "04"},
    {"EXEQ", "805034567", "Previsión Exequial del Valle S.A.", "05"},
    {"CASINO", "900456789", "Servicios de Alimentación La Cosecha S.A.S.", "05"},
};

Party creditor(std::string_view key) {
  for (const auto& c : kCreditors)
    if (key == c.key) return {c.nit, c.nit, c.type};
  // An unknown key gives a Party with all three texts blank.
  return {};
}

struct Concept {
  const char* code;
  const char* name;
  const char* kind;  // D earning, E deduction, N net, P provision, A contribution, C, L, J
  // Posted directly for earnings, deductions, net pay, settlements, adjustments and the bank line,
  // and as the credit of a consolidation. Provisions and contributions take their two accounts
  // from the Entity instead, and so do the entity lines of a self-assessment payment.
  const char* account;
  const char* tipoPpr;
};

// Every code the vouchers use needs a row here, since conceptOf() answers an unknown one with the
// first row, 0001. Concept 0099 of plantFaults() is built on the spot precisely because it must be
// absent from this list.
const std::vector<Concept> kConcepts = {
    {"0001", "Sueldo Básico", "D", "510506", "N"},
    {"0002", "Salario Integral", "D", "510503", "N"},
    {"0005", "Auxilio de Transporte", "D", "510527", "N"},
    {"0010", "Horas Extras Diurnas", "D", "510515", "N"},
    {"0011", "Horas Extras Nocturnas", "D", "510515", "N"},
    {"0012", "Recargo Nocturno", "D", "510515", "N"},
    {"0013", "Horas Extras Dominicales y Festivas", "D", "510515", "N"},
    {"0014", "Recargo Dominical y Festivo", "D", "510515", "N"},
    {"0020", "Comisiones por Ventas", "D", "510518", "N"},
    {"0021", "Bonificación por Productividad", "D", "510548", "N"},
    {"0022", "Auxilio de Alimentación", "D", "510545", "N"},
    {"0025", "Incapacidad por Enfermedad General", "D", "510506", "N"},
    {"0026", "Licencia de Maternidad o Paternidad", "D", "510506", "N"},
    {"0030", "Vacaciones Disfrutadas", "D", "261015", "N"},
    {"0031", "Prima de Servicios", "D", "261020", "N"},
    {"0033", "Intereses sobre Cesantías Pagados", "D", "251505", "N"},
    {"0100", "Aporte Salud Empleado", "E", "237005", "N"},
    {"0101", "Aporte Pensión Empleado", "E", "238030", "N"},
    {"0102", "Fondo de Solidaridad Pensional", "E", "238030", "N"},
    {"0110", "Retención en la Fuente", "E", "236505", "N"},
    {"0120", "Libranza Banco Andino", "E", "237030", "N"},
    {"0121", "Cuota Sindical", "E", "237035", "N"},
    {"0122", "Aporte Cooperativa", "E", "237040", "N"},
    {"0123", "Embargo Judicial", "E", "237025", "N"},
    {"0124", "Préstamo a Empleados", "E", "136525", "N"},
    {"0125", "Fondo de Empleados", "E", "237045", "N"},
    {"0126", "Aporte Voluntario a Pensión", "E", "238030", "N"},
    {"0127", "Póliza Exequial", "E", "237095", "N"},
    {"0128", "Descuento Casino", "E", "237095", "N"},
    {"0190", "Neto a Pagar", "N", "250505", "N"},
    {"0200", "Provisión Cesantías", "P", "510530", "V"},
    {"0201", "Provisión Intereses sobre Cesantías", "P", "510533", "V"},
    {"0202", "Provisión Prima de Servicios", "P", "510536", "V"},
    {"0203", "Provisión Vacaciones", "P", "510539", "V"},
    {"0300", "Aporte Salud Empleador", "A", "510569", "P"},
    {"0301", "Aporte Pensión Empleador", "A", "510570", "P"},
    {"0302", "Aporte ARL", "A", "510568", "P"},
    {"0303", "Caja de Compensación Familiar", "A", "510572", "P"},
    {"0304", "Aporte ICBF", "A", "510575", "P"},
    {"0305", "Aporte SENA", "A", "510578", "P"},
    {"0400", "Consolidación Cesantías", "C", "251005", "C"},
    {"0401", "Consolidación Intereses sobre Cesantías", "C", "251505", "C"},
    {"0402", "Consolidación Prima de Servicios", "C", "252005", "C"},
    {"0403", "Consolidación Vacaciones", "C", "252505", "C"},
    {"0500", "Indemnización por Despido", "L", "510560", "D"},
    {"0501", "Liquidación Cesantías", "L", "261005", "D"},
    {"0502", "Liquidación Intereses sobre Cesantías", "L", "261010", "D"},
    {"0503", "Liquidación Prima de Servicios", "L", "261020", "D"},
    {"0504", "Liquidación Vacaciones", "L", "261015", "D"},
    {"0600", "Ajuste Retroactivo de Sueldo", "J", "510506", "A"},
    {"0601", "Ajuste Horas Extras", "J", "510515", "A"},
    // The monthly self-assessment payment of the contributions ("Autoliquidacion").
    {"0700", "Pago Autoliquidación Salud", "S", "237005", "L"},
    {"0701", "Pago Autoliquidación Pensión", "S", "238030", "L"},
    {"0702", "Pago Autoliquidación Riesgos Laborales", "S", "237006", "L"},
    {"0703", "Pago Autoliquidación Parafiscales", "S", "237010", "L"},
    {"0790", "Pago Planilla Integrada de Aportes", "S", "111005", "L"},
};

// The accounts of the national chart that the postings use.
const std::vector<std::pair<const char*, const char*>> kChart = {
    {"111005", "Bancos Moneda Nacional"},
    {"136525", "Préstamos a Trabajadores"},
    {"236505", "Retención en la Fuente - Salarios y Pagos Laborales"},
    {"237005", "Aportes a Entidades Promotoras de Salud, EPS"},
    {"237006", "Aportes a Administradoras de Riesgos Laborales, ARL"},
    {"237010", "Aportes al ICBF, SENA y Cajas de Compensación"},
    {"237025", "Embargos Judiciales"},
    {"237030", "Libranzas"},
    {"237035", "Sindicatos"},
    {"237040", "Cooperativas"},
    {"237045", "Fondos"},
    {"237095", "Otros Descuentos de Nómina"},
    {"238030", "Fondos de Cesantías y/o Pensiones"},
    {"250505", "Salarios por Pagar"},
    {"251005", "Cesantías Consolidadas"},
    {"251505", "Intereses sobre Cesantías"},
    {"252005", "Prima de Servicios"},
    {"252505", "Vacaciones Consolidadas"},
    {"261005", "Provisión Cesantías"},
    {"261010", "Provisión Intereses sobre Cesantías"},
    {"261015", "Provisión Vacaciones"},
    {"261020", "Provisión Prima de Servicios"},
    {"510503", "Salario Integral"},
    {"510506", "Sueldos"},
    {"510515", "Horas Extras y Recargos"},
    {"510518", "Comisiones"},
    {"510527", "Auxilio de Transporte"},
    {"510530", "Cesantías"},
    {"510533", "Intereses sobre Cesantías"},
    {"510536", "Prima de Servicios"},
    {"510539", "Vacaciones"},
    {"510545", "Auxilios"},
    {"510548", "Bonificaciones"},
    {"510560", "Indemnizaciones Laborales"},
    {"510568", "Aportes a Administradoras de Riesgos Laborales, ARL"},
    {"510569", "Aportes a Entidades Promotoras de Salud, EPS"},
    {"510570", "Aportes a Fondos de Pensiones y/o Cesantías"},
    {"510572", "Aportes Cajas de Compensación Familiar"},
    {"510575", "Aportes ICBF"},
    {"510578", "SENA"},
};

const Concept& conceptOf(std::string_view code) {
  for (const auto& c : kConcepts)
    if (code == c.code) return c;
  return kConcepts.front();
}

// A pick takes one draw whatever the length of the list, so adding a name changes what people are
// called for a given seed but not the draws that follow. The same goes for the two lists below.
const std::vector<const char*> kGivenMale = {
    "Juan",   "Carlos",  "Andrés", "Luis",    "Jorge",     "Diego",  "Santiago", "Felipe",
    "Miguel", "José",    "David",  "Camilo",  "Alejandro", "Óscar",  "Julián",   "Sebastián",
    "Fabián", "Hernán",  "Jaime",  "Ricardo", "Mauricio",  "Germán", "Iván",     "Wilson",
    "Édgar",  "Nicolás", "Mateo",  "Esteban", "Fernando",  "Álvaro"};
const std::vector<const char*> kGivenFemale = {
    "María",   "Luz",      "Ana",      "Carolina",  "Paola",   "Diana",   "Claudia", "Sandra",
    "Natalia", "Andrea",   "Laura",    "Valentina", "Daniela", "Juliana", "Gloria",  "Marcela",
    "Liliana", "Adriana",  "Patricia", "Yolanda",   "Ángela",  "Mónica",  "Lorena",  "Sofía",
    "Isabel",  "Catalina", "Viviana",  "Luisa",     "Tatiana", "Beatriz"};
const std::vector<const char*> kSurnames = {
    "García",    "Rodríguez", "Martínez", "López",    "González", "Hernández", "Pérez",
    "Sánchez",   "Ramírez",   "Torres",   "Díaz",     "Vargas",   "Moreno",    "Gómez",
    "Rojas",     "Jiménez",   "Muñoz",    "Castro",   "Ortiz",    "Rincón",    "Cárdenas",
    "Mejía",     "Osorio",    "Restrepo", "Quintero", "Valencia", "Zapata",    "Arango",
    "Cifuentes", "Mosquera",  "Caicedo",  "Palacios", "Salazar",  "Londoño",   "Patiño",
    "Benítez",   "Ospina",    "Correa",   "Hurtado",  "Bermúdez", "Escobar",   "Giraldo",
    "Montoya",   "Velásquez", "Aguirre",  "Cortés",   "Peña",     "Suárez",    "Navarro",
    "Ibarra",    "Lozano",    "Duque",    "Trujillo", "Cuéllar",  "Prado",     "Muñetón"};

// A voluntary or court-ordered deduction, fixed when the employee is created and tried in every
// payroll run by settle(). `fortnights` is a mask: 3 means both halves of the month.
struct Deduction {
  const char* code;
  int fortnights;        // bit 1: first fortnight, bit 2: second
  Cents amount;          // per fortnight it applies to
  std::string creditor;  // "" = the employee, "AFP" = the employee's pension fund
};

// A person's fixed data together with the running totals that link the vouchers. The month fields
// are reset by month(), filled by the payroll runs and read by provisions(), contributions() and
// selfAssessment(); the provision fields last until settlements() or the December consolidation().
struct Employee {
  std::string code, doc, surnames, givenNames, linked;
  const CostCentre* cc = nullptr;
  // Kept apart from `cc` because it can be blank or replaced in a copy, while the department and
  // family are still read through `cc`.
  std::string ccCode;  // blank for a few
  const Job* job = nullptr;
  Cents salary = 0;  // monthly
  bool integral = false;
  // The default 13 means the person does not leave during the year, since no month reaches it.
  int hireMonth = 1, retireMonth = 13;  // on the payroll in these months, both included
  int eps = 101, afp = 201, fund = 701;
  // Index into arlRate in contributions(); makeEmployees() gives values from 1 to 4.
  int riskClass = 1;
  std::string location, group, subgroup, section, branch, division, subdivision, level, kind,
      project, area;
  // The order is a priority: settle() tries them from first to last against what is left of the
  // pay.
  std::vector<Deduction> deductions;
  // Limits an employee to one holiday fortnight in the year.
  bool tookVacation = false;
  // Running provisions of the year and what was paid from them.
  Cents provCes = 0, provInt = 0, provPri = 0, provVac = 0, priPaid = 0, vacUsed = 0;
  // Of the month being paid.
  Cents monthEarn = 0, monthTransport = 0, monthBasic = 0, monthIbc = 0;
  // What the month's self-assessment pays to each entity: the employee's and the employer's
  // contributions.
  std::map<int, Cents> monthDue;

  // The month of leaving counts as worked: the leaver gets the ordinary payroll and provisions and
  // then the settlement.
  bool active(int month) const { return month >= hireMonth && month <= retireMonth; }
  Party party() const { return {doc, doc, "01"}; }
};

// The header data shared by all postings of a voucher. Seeder keeps them and writes them to CBT at
// the end.
struct VoucherInfo {
  std::string number, description, tipoNom, claseNom, periodoN, dia, doctoRef, tipoPpr;
  int month = 1;
};

// The columns of MCN that a posting fills, looked up once.
enum Column {
  // An enumerator is the position of its name in kColumnNames and of its field index in ix_, so
  // both lists must keep the same order. A new column goes before kColumns in the enum.
  TIPO_NOM,
  CLASE_NOM,
  ANO_N,
  MES_N,
  PERIODO_N,
  ANO,
  MES,
  DIA,
  COMPROBANTE,
  DOCTO_REF,
  DOCUMENTO,
  COD_CONTABLE,
  DESCRIPCION,
  NIT,
  IDTERCERO,
  TIPTERCERO,
  CCOSTO,
  EMPLEADO,
  DPTO,
  CONCEPTO,
  TIPO,
  VALOR,
  BASE,
  TIPO_PPR,
  CODIGO_PPR,
  GRUPO_PPR,
  AGRUPA_TRAPR,
  ID_PPR,
  AREA,
  OFICIO,
  UBICACION,
  GRUPO,
  SUBGRUPO,
  SECCION,
  SUCURSAL,
  DIVISION,
  SUBDIVISION,
  NIVEL,
  CLASEEMPLEADO,
  PROYECTO,
  kColumns
};
const char* const kColumnNames[kColumns] = {
    "TIPO_NOM",    "CLASE_NOM", "ANO_N",         "MES_N",      "PERIODO_N", "ANO",
    "MES",         "DIA",       "COMPROBANTE",   "DOCTO_REF",  "DOCUMENTO", "COD_CONTABLE",
    "DESCRIPCION", "NIT",       "IDTERCERO",     "TIPTERCERO", "CCOSTO",    "EMPLEADO",
    "DPTO",        "CONCEPTO",  "TIPO",          "VALOR",      "BASE",      "TIPO_PPR",
    "CODIGO_PPR",  "GRUPO_PPR", "AGRUPA_TRAPR",  "ID_PPR",     "AREA",      "OFICIO",
    "UBICACION",   "GRUPO",     "SUBGRUPO",      "SECCION",    "SUCURSAL",  "DIVISION",
    "SUBDIVISION", "NIVEL",     "CLASEEMPLEADO", "PROYECTO"};

// Holds the state that passes between the steps: the generator, the staff, the vouchers made so
// far and the current document number. It keeps references to the database and the options, which
// must outlive it, and run() is meant to be called once on each object.
class Seeder {
 public:
  // The field indexes are looked up here once, so that post() does not search for forty names on
  // every posting.
  Seeder(Database& db, const SeedOptions& o) : db_(db), o_(o), rng_(o.seed), mcn_(table("MCN")) {
    for (int c = 0; c < kColumns; ++c) ix_[c] = mcn_.index(kColumnNames[c]);
  }

  // The staff must exist before their tables and months are written. The CBT rows come last
  // because vouchers_ fills up as month() runs. employeeTables() draws hire dates, so moving it
  // would change every later amount for a seed.
  void run() {
    referenceTables();
    makeEmployees();
    employeeTables();
    for (int m = 1; m <= 12; ++m) month(m);
    for (const auto& v : vouchers_)
      row("CBT",
          {kCompany, v.number, v.description, kYearText, twoDigits(v.month), v.dia, v.tipoPpr});
    row("CBT", {"02", "009901", "Nómina Diciembre 2025", "2025", "12", "31", "N"});
  }

 private:
  // A row of any table, values in field order; missing ones keep their defaults.
  void row(const char* tableName, const std::vector<std::string>& values) {
    // The position in `values` is the field index, so inserting a field in the middle of a table's
    // definition shifts what the calls below write.
    Record r(table(tableName));
    for (std::size_t i = 0; i < values.size(); ++i) r.setFromText(static_cast<int>(i), values[i]);
    insertRecord(db_, r);
  }

  // Takes no random draws: rows can be added or removed here without changing the people and
  // amounts a seed gives.
  void referenceTables() {
    row("CIA", {kCompany, "Industrias Andinas del Valle S.A.S.", "900.123.456-7"});
    row("CIA", {"02", "Comercializadora del Pacífico Ltda.", "800.987.654-3"});
    for (int m = 1; m <= 12; ++m)
      row("CPC", {kCompany, kYearText, twoDigits(m),
                  std::string(kMonthNames[m - 1]) + " " + kYearText, m < 12 ? "C" : "A"});
    // The second company keeps its own periods, one of them unknown to the first.
    row("CPC", {"02", "2025", "11", "Noviembre 2025", "C"});
    row("CPC", {"02", "2025", "12", "Diciembre 2025", "C"});
    row("CPC", {"02", kYearText, "01", "Enero 2026", "A"});

    row("NOM", {"01", "01", "Nómina Quincenal Ordinaria"});
    row("NOM", {"01", "02", "Provisión de Prestaciones Sociales"});
    row("NOM", {"01", "03", "Aportes de Seguridad Social y Parafiscales"});
    row("NOM", {"02", "01", "Nómina Mensual Salario Integral"});
    row("NOM", {"03", "01", "Liquidación Definitiva de Contrato"});
    row("NOM", {"04", "01", "Ajustes de Nómina"});
    row("NOM", {"05", "01", "Consolidación de Prestaciones Sociales"});
    // Two fortnights for each month, the 1st to the 15th and the 16th to the last day; for
    // February the second runs from 2026-02-16 to 2026-02-28.
    for (int m = 1; m <= 12; ++m) {
      std::string mm = twoDigits(m), name = kMonthNames[m - 1];
      row("CPR", {kYearText, mm, "01", "Primera Quincena " + name + " " + kYearText,
                  kYearText + "-" + mm + "-01", kYearText + "-" + mm + "-15"});
      row("CPR",
          {kYearText, mm, "02", "Segunda Quincena " + name + " " + kYearText,
           kYearText + "-" + mm + "-16", kYearText + "-" + mm + "-" + twoDigits(lastDay(m))});
    }

    for (const auto& c : kCostCentres)
      if (*c.name) {
        row("CCO", {c.code, c.name, kCompany, "A"});
        row("DTX", {"CCosto", c.code, kCompany, c.name});
      }
    for (const auto& e : kEquivalences) row("TGE", {"Tge:CCoeq", e.code, "Tge:CCoeqDesc", e.name});

    for (const auto& c : kConcepts) row("CPT", {c.code, c.name, c.kind, c.account, c.tipoPpr});
    for (const auto& [code, name] : kChart) row("PUC", {code, name});

    const std::vector<std::pair<const char*, const char*>> depts = {
        {"01", "Administración"}, {"02", "Finanzas"},
        {"03", "Comercial"},      {"04", "Producción"},
        {"05", "Logística"},      {"06", "Tecnología"},
        {"07", "Talento Humano"}, {"08", "Calidad e Innovación"}};
    for (const auto& [code, name] : depts) {
      row("DPT", {code, name});
      row("DTS", {"Depto", code, name});
    }
    const std::vector<std::pair<const char*, const char*>> areas = {{"ADM", "Administrativa"},
                                                                    {"COM", "Comercial"},
                                                                    {"PRO", "Operativa"},
                                                                    {"LOG", "Logística"}};
    for (const auto& [code, name] : areas) {
      row("ARE", {code, name});
      row("DTS", {"Area", code, name});
    }
    for (const auto& j : kJobs) row("OFI", {j.code, j.title});

    // These are the codes makeEmployees() assigns as location, group, subgroup, section, division,
    // subdivision, level, kind and project. A code added there needs its row here, or postings
    // will carry one with no description in DTS.
    const std::vector<std::array<const char*, 3>> coded = {
        {"Ubicacion", "CAL", "Sede Administrativa Cali"},
        {"Ubicacion", "YUM", "Planta Yumbo"},
        {"Ubicacion", "PAL", "Planta Palmira"},
        {"Ubicacion", "BOG", "Oficina Comercial Bogotá"},
        {"Ubicacion", "BUG", "Centro de Distribución Buga"},
        {"Grupo", "G1", "Directivos"},
        {"Grupo", "G2", "Profesionales"},
        {"Grupo", "G3", "Técnicos"},
        {"Grupo", "G4", "Operativos"},
        {"Subgrupo", "S1", "Jornada Ordinaria"},
        {"Subgrupo", "S2", "Turnos Rotativos"},
        {"Seccion", "OFI", "Oficinas"},
        {"Seccion", "VEN", "Fuerza de Ventas"},
        {"Seccion", "MEZ", "Mezclas y Proceso"},
        {"Seccion", "ENV", "Envasado y Empaque"},
        {"Seccion", "DIS", "Distribución"},
        {"Division", "ALI", "División Alimentos"},
        {"Division", "BEB", "División Bebidas"},
        {"Division", "COR", "Corporativa"},
        {"SubDivision", "NAC", "Mercado Nacional"},
        {"SubDivision", "EXP", "Exportaciones"},
        {"Nivel", "1", "Directivo"},
        {"Nivel", "2", "Jefatura"},
        {"Nivel", "3", "Profesional"},
        {"Nivel", "4", "Técnico"},
        {"Nivel", "5", "Operativo"},
        {"ClaseEmpleado", "IND", "Término Indefinido"},
        {"ClaseEmpleado", "FIJ", "Término Fijo"},
        {"ClaseEmpleado", "INT", "Salario Integral"},
        {"Proyecto", "P000", "Operación Normal"},
        {"Proyecto", "P101", "Ampliación Planta Palmira"},
        {"Proyecto", "P102", "Centro de Distribución Buga"},
    };
    for (const auto& c : coded) row("DTS", {c[0], c[1], c[2]});
    // Branches are kept per company.
    row("DTX", {"Sucursal", "CAL", kCompany, "Sucursal Cali"});
    row("DTX", {"Sucursal", "BOG", kCompany, "Sucursal Bogotá"});
    // The same code as a branch of the first company, with another name: a lookup by code alone
    // would find two rows.
    row("DTX", {"Sucursal", "CAL", "02", "Sucursal Buenaventura"});
    // No definition for "Proyecto": its values exist, but it has no coded-value table.
    const std::vector<std::array<const char*, 3>> defs = {
        {"Area", "Áreas", "0"},
        {"Depto", "Departamentos", "0"},
        {"CCosto", "Centros de Costo", "1"},
        {"Ubicacion", "Ubicaciones", "0"},
        {"Grupo", "Grupos", "0"},
        {"Subgrupo", "Subgrupos", "0"},
        {"Seccion", "Secciones", "0"},
        {"Sucursal", "Sucursales", "1"},
        {"Division", "Divisiones", "0"},
        {"SubDivision", "Subdivisiones", "0"},
        {"Nivel", "Niveles", "0"},
        {"ClaseEmpleado", "Clases de Empleado", "0"}};
    // The last value is 1 for CCosto and Sucursal, whose codes are written to DTX with a company,
    // and 0 for the kinds written to DTS.
    for (const auto& d : defs) row("DTR", {d[0], d[1], d[2]});
    // General-table descriptions exist for some codes only, so the fallbacks show too.
    for (const auto& [code, name] :
         std::vector<std::pair<const char*, const char*>>{{"CAL", "Cali - Sede Principal"},
                                                          {"YUM", "Yumbo - Zona Industrial"},
                                                          {"PAL", "Palmira - Planta Nueva"}})
      row("TGE", {"Tge:Ubg", code, "Tge:UbgDescripcion", name});
    for (const auto& [code, name] :
         std::vector<std::pair<const char*, const char*>>{{"G1", "Personal Directivo"},
                                                          {"G2", "Personal Profesional"},
                                                          {"G3", "Personal Técnico"}})
      row("TGE", {"Tge:GrupoEmp", code, "Tge:GrupoEmpDesc", name});
    row("TGE", {"Tge:SubGrupoEmp", "S1", "Tge:SubGrupoEmpDesc", "Jornada Diurna Ordinaria"});
    row("TGE", {"Tge:SubGrupoEmp", "S2", "Tge:SubGrupoEmpDesc", "Turnos de 8 Horas"});
    for (int n = 1; n <= 5; ++n)
      row("TGE",
          {"Tge:Nivel", std::to_string(n), "Tge:NivelDesc", "Nivel Salarial " + std::to_string(n)});

    const std::vector<std::pair<const char*, const char*>> partyTypes = {
        {"01", "Empleado"},           {"02", "Entidad de Seguridad Social"},
        {"03", "Entidad Financiera"}, {"04", "Entidad del Estado"},
        {"05", "Otros Acreedores"},   {"06", "Cooperativas y Fondos"}};
    for (const auto& [code, name] : partyTypes) row("TRC", {code, name});

    // The company is the entity of the provisions it pays out itself (interest, bonus, holidays).
    std::set<std::string> nits = {kCompanyNit};
    row("PRO", {kCompanyNit, "7", "Industrias Andinas del Valle S.A.S.", "05",
                "Calle 15 # 26-101, Acopi", "Yumbo", "6026901234"});
    for (const auto& e : kEntities) {
      row("PPR", {std::to_string(e.id), e.type, e.code(), e.name, e.nit, e.pct, e.group, e.debit,
                  e.credit});
      // Several entities can share a tax number but PRO gets one row for each: 701 has the number
      // of 201, so only its PPR row is new. The set starts with the company's own number for the
      // same reason.
      if (nits.insert(e.nit).second)
        row("PRO", {e.nit, checkDigit(e.nit), e.name, e.partyType, "", "Cali", ""});
      if (*e.ess && essSeen_.insert(e.ess).second) {
        std::string_view g = e.group;
        // CES, the severance group, falls into AFP together with PEN. ICB and SEN do not reach
        // this line because their social-security code is blank.
        const char* kind = g == "SAL" ? "EPS" : g == "ARL" ? "ARL" : g == "CAJ" ? "CCF" : "AFP";
        row("ESS", {e.ess, e.name, e.nit, kind});
      }
    }
    for (const auto& c : kCreditors)
      if (nits.insert(c.nit).second)
        row("PRO", {c.nit, checkDigit(c.nit), c.name, c.type, "", "Cali", ""});

    row("AGR", {"NOM", "Agrupación Nómina"});
    row("AGR", {"PRV", "Agrupación Provisiones"});
    row("MPP", {"NOM", "250505", "Salarios por Pagar"});
    row("WAD", {"01", "Estructura Administrativa Principal"});
    row("PLT", {"01", "Plantilla Contable de Nómina"});
    row("PLX", {"01", "1", "Devengos"});
    row("PLX", {"01", "2", "Deducciones"});

    // The system table drives some reports once per row: it holds exactly one.
    row("VSY", {"KAPOR", "1.0", "Informes Contables de Nómina"});
    row("VSV", {"NomEstruAdm", "Alfanumerica", "Estructura Administrativa", "N"});
    row("VSV", {"Tnlg:GenEmpss", "Alfanumerica", "Generacion de seguridad social empleados", "N"});
    row("VSV",
        {"Kapo:DiaFiltro", "Alfanumerica", "Filtra para Un comprobante por Dia Dato = S", "S"});
    row("VSV",
        {"Kapo:RptMcnSinCon", "Alfanumerica", "Informe de Prov/Par Totalizado con Contar", "S"});
    row("VCP", {"KAPO:ImpRep", "0201", "N"});
    row("VCP", {"KAPO:ImpRep", "0305", "N"});
    row("VCP", {"KAPO:ImpRep", "0200", "S"});

    if (!o_.user.empty()) row("KRIGHTS", {"KAPOR", o_.user, "*"});
    // A user who may open the main window and one report only.
    if (o_.user != "consulta") {
      // Left out when the seeding user is itself called consulta, who would otherwise hold these
      // two rows beside the "*" row above.
      row("KRIGHTS", {"KAPOR", "consulta", "Tnlg:winMCN"});
      row("KRIGHTS", {"KAPOR", "consulta", "tnlg:RptMCNCCo"});
    }
    row("MAILDEST", {kCompany, "contabilidad@industrias-andinas.example"});
    row("MAILDEST", {kCompany, "revisoria.fiscal@industrias-andinas.example"});
  }

  // DIAN's modulo-11 check digit of a tax number.
  static std::string checkDigit(const std::string& nit) {
    // The weights apply from the rightmost digit leftwards, at most fifteen of them, and
    // characters that are not digits use up no weight. For "123" the sum is 3*3 + 2*7 + 1*13 = 36,
    // the remainder modulo 11 is 3 and the check digit 8.
    static const int w[] = {3, 7, 13, 17, 19, 23, 29, 37, 41, 43, 47, 53, 59, 67, 71};
    int sum = 0, k = 0;
    for (auto it = nit.rbegin(); it != nit.rend() && k < 15; ++it)
      if (*it >= '0' && *it <= '9') sum += (*it - '0') * w[k++];
    int r = sum % 11;
    // Remainders 0 and 1 are the digit themselves, since 11 - r would give 11 or 10, which are not
    // single digits.
    return std::to_string(r > 1 ? 11 - r : r);
  }

  // Creates the posts of every cost centre, blanks two cost-centre codes, then picks the leavers
  // and adds the joiners. Most attributes cost a draw, and some only in certain branches, so a
  // change in the middle shifts everything drawn after it.
  void makeEmployees() {
    std::set<std::string> docs;
    // Codes run without gaps: 378 posts from the headcounts and 8 joiners take 1001 to 1386. That
    // stays clear of 9999 and 9001, used below as codes that belong to nobody.
    int next = 1001;
    auto newEmployee = [&](const CostCentre& cc, const Job& j) {
      Employee e;
      e.code = std::to_string(next++);
      // Draws again while the number is already taken, because a document number identifies one
      // person in PRO and as the third party of postings.
      do {
        e.doc = std::to_string(rng_.chance(70) ? rng_.between(1'000'000'000, 1'144'999'999)
                                               : rng_.between(14'000'000, 94'999'999));
      } while (!docs.insert(e.doc).second);
      bool female = rng_.chance(48);
      const auto& given = female ? kGivenFemale : kGivenMale;
      e.givenNames = rng_.pick(given);
      if (rng_.chance(45)) {
        std::string second = rng_.pick(given);
        // A second name equal to the first is dropped, but its draw has been spent all the same,
        // so the sequence does not depend on the outcome.
        if (second != e.givenNames) e.givenNames += " " + second;
      }
      // One draw per statement: the order of operands is not fixed, the sequence must be.
      e.surnames = rng_.pick(kSurnames);
      e.surnames += " ";
      e.surnames += rng_.pick(kSurnames);
      e.cc = &cc;
      e.ccCode = cc.code;
      e.job = &j;
      e.integral = j.level == 1;
      e.salary = pesos(rng_.between(j.minPesos, j.maxPesos));
      e.eps = 101 + static_cast<int>(rng_.below(3));
      // One draw serves both funds: position 0 gives pension fund 201 with severance fund 701,
      // position 2 gives 203 with 703.
      int fundIx = static_cast<int>(rng_.below(3));
      e.afp = 201 + fundIx;
      e.fund = 701 + fundIx;
      std::string_view fam = cc.family;
      e.area = cc.family;
      e.riskClass = fam == "PRO"   ? (std::string_view(j.code) == "TEC" ? 4 : 3)
                    : fam == "LOG" ? 4
                                   : (std::string_view(j.code) == "VEN" ? 2 : 1);
      // Cost centre 900 is placed in PAL without a draw because the test stops at its first half;
      // the other PRO centres draw, and go to PAL 35 times in 100.
      e.location = fam == "PRO"
                       ? (std::string_view(cc.code) == "900" || rng_.chance(35) ? "PAL" : "YUM")
                   : fam == "LOG" ? (std::string_view(cc.code) == "920" ? "BUG" : "CAL")
                   : fam == "COM" ? (rng_.chance(40) ? "BOG" : "CAL")
                                  : "CAL";
      e.group = j.level <= 1 ? "G1" : j.level <= 3 ? "G2" : j.level == 4 ? "G3" : "G4";
      e.subgroup = fam == "PRO" && j.level >= 4 ? "S2" : "S1";
      e.section = fam == "ADM"   ? "OFI"
                  : fam == "COM" ? "VEN"
                  : fam == "LOG" ? "DIS"
                                 : (rng_.chance(50) ? "MEZ" : "ENV");
      // Only BOG has a branch of its own; YUM, PAL and BUG belong to CAL, in line with the two
      // branches the company has in DTX.
      e.branch = e.location == "BOG" ? "BOG" : "CAL";
      e.division = std::string_view(cc.code) == "310" ? "BEB"
                   : fam == "PRO"                     ? "ALI"
                   : fam == "ADM"                     ? "COR"
                                                      : (rng_.chance(50) ? "ALI" : "BEB");
      e.subdivision = fam == "COM" && rng_.chance(20) ? "EXP" : "NAC";
      e.level = std::to_string(j.level);
      e.kind = e.integral ? "INT" : rng_.chance(75) ? "IND" : "FIJ";
      e.project = std::string_view(cc.code) == "900"   ? "P101"
                  : std::string_view(cc.code) == "920" ? "P102"
                                                       : "P000";
      // Voluntary deductions, fixed for the year.
      auto add = [&](const char* c, int when, Cents amount, std::string who) {
        e.deductions.push_back({c, when, amount, std::move(who)});
      };
      // The sequence of these calls sets the order in which settle() tries the deductions, so the
      // bank loan comes before the union fee and the rest.
      if (rng_.chance(15)) add("0120", 3, pesos(rng_.between(50, 350) * 1000), "BANCO");
      if ((fam == "PRO" || fam == "LOG") && rng_.chance(30))
        add("0121", 1, share(e.salary, 1, 100), "SIND");
      if (rng_.chance(20)) add("0122", 2, pesos(rng_.between(20, 120) * 1000), "COOP");
      // 10 / 200 of the monthly salary is 5% in each fortnight, that is a tenth of a fortnight's
      // basic pay.
      if (rng_.chance(2)) add("0123", 3, share(e.salary, 10, 200), "JUZG");
      if (rng_.chance(8)) add("0124", 2, pesos(rng_.between(40, 200) * 1000), "");
      if (rng_.chance(35)) add("0125", 3, share(e.salary, 1, 100), "FONDO");
      if (e.salary >= pesos(6'000'000) && rng_.chance(30))
        add("0126", 1, pesos(rng_.between(100, 500) * 1000), "AFP");
      if (rng_.chance(40)) add("0127", 1, pesos(9'800), "EXEQ");
      if (fam == "PRO" && rng_.chance(50)) add("0128", 2, pesos(28'000), "CASINO");
      employees_.push_back(std::move(e));
    };

    // Weighted choice within a family: r falls in 0..total-1 and each weight is subtracted until
    // it goes below zero. COM has weights 4, 6, 1 and 3, total 14, so r = 0..3 gives EJV, 4..9
    // VEN, 10 MER and 11..13 ASC.
    auto regularJob = [&](std::string_view family) -> const Job& {
      int total = 0;
      for (const auto& j : kJobs)
        if (family == j.family) total += j.weight;
      int r = static_cast<int>(rng_.below(static_cast<std::uint32_t>(total)));
      for (const auto& j : kJobs)
        if (family == j.family && (r -= j.weight) < 0) return j;
      return kJobs.front();
    };

    for (const auto& cc : kCostCentres) {
      for (int i = 0; i < cc.headcount; ++i) {
        std::string_view code = cc.code;
        const Job* j;
        // The first post may be the general manager or a director, and a centre of eight or more
        // also gets a head, in the first post left free. Centre 110 starts DIR, JEF; 140, without
        // a director, starts with JEF; 220 has only 7 people, so DIR is followed by regular posts.
        if (code == "100" && i == 0)
          j = &job("GER");
        else if (cc.director && i == 0)
          j = &job("DIR");
        else if (i == (cc.director ? 1 : 0) && cc.headcount >= 8)
          j = &job(headOf(cc.family));
        else
          j = &regularJob(cc.family);
        newEmployee(cc, *j);
      }
    }
    // Two posts of general services carry no cost centre at all.
    for (auto& e : employees_)
      if (e.ccCode == "140" && blankCc_ < 2 && e.job->level >= 4) {
        // Only the code is cleared. The pointer `cc` stays, so department, family and allowances
        // are worked out as before.
        e.ccCode.clear();
        ++blankCc_;
      }

    // Staff turnover: some leave during the year and others join.
    std::vector<std::size_t> leavers;
    while (leavers.size() < 8) {
      std::size_t i = rng_.below(static_cast<std::uint32_t>(employees_.size()));
      Employee& e = employees_[i];
      // Directors and heads stay all year, and the test for 13 keeps one person from being chosen
      // twice. The loop repeats until eight have passed, so at least eight employees must qualify.
      if (e.integral || e.job->level <= 2 || e.retireMonth != 13) continue;
      e.retireMonth = static_cast<int>(rng_.between(3, 11));
      // Indexes rather than pointers, because newEmployee() below appends to employees_ and may
      // move its elements.
      leavers.push_back(i);
    }
    for (int k = 0; k < 8; ++k) {
      // The joiners go to index 10 or 11 of kCostCentres, the production centres 300 and 310. They
      // are added after the leavers are chosen, so nobody joins and leaves in the same year.
      const CostCentre& cc = kCostCentres[static_cast<std::size_t>(rng_.below(2)) + 10];
      newEmployee(cc, regularJob(cc.family));
      employees_.back().hireMonth = static_cast<int>(rng_.between(2, 10));
    }
    // A rehired person is linked to the earlier employee record; one link points nowhere.
    employees_[employees_.size() - 1].linked = employees_[leavers[0]].code;
    employees_[employees_.size() - 2].linked = employees_[leavers[1]].code;
    employees_[employees_.size() - 3].linked = "9999";
  }

  void employeeTables() {
    for (const auto& e : employees_) {
      std::string hired = kYearText + "-" + twoDigits(e.hireMonth) + "-01";
      if (e.hireMonth == 1) {
        // Whoever is there in January was hired in an earlier year, 2008 to 2025. Days stop at 28
        // so that the date exists in every month, and each part is drawn in its own statement to
        // fix the order.
        hired = std::to_string(2008 + rng_.below(18));
        hired += "-" + twoDigits(1 + static_cast<int>(rng_.below(12)));
        hired += "-" + twoDigits(1 + static_cast<int>(rng_.below(28)));
      }
      std::string retired = e.retireMonth < 13 ? kYearText + "-" + twoDigits(e.retireMonth) + "-" +
                                                     twoDigits(lastDay(e.retireMonth))
                                               : "";
      char salary[32];
      // Written from the integer cents, without passing through a double: 150000050 cents become
      // "1500000.50".
      std::snprintf(salary, sizeof salary, "%lld.%02lld", static_cast<long long>(e.salary / 100),
                    static_cast<long long>(e.salary % 100));
      row("EMP", {e.code,
                  e.doc,
                  e.surnames,
                  e.givenNames,
                  e.linked,
                  kCompany,
                  e.ccCode,
                  e.cc->dept,
                  e.area,
                  e.job->code,
                  e.location,
                  e.group,
                  e.subgroup,
                  e.section,
                  e.branch,
                  e.division,
                  e.subdivision,
                  e.level,
                  e.kind,
                  e.project,
                  salary,
                  hired,
                  retired,
                  e.integral ? "02" : "01",
                  "01",
                  entity(e.eps).code(),
                  entity(e.afp).code(),
                  e.retireMonth < 13 ? "R" : "A"});
      // Every employee is also a third party. The document numbers drawn end at 94,999,999 or
      // start at 1,000,000,000, so they cannot meet the tax numbers of entities and creditors,
      // which lie between 800 and 901 million, and no person repeats a PRO row.
      row("PRO", {e.doc, checkDigit(e.doc), e.givenNames + " " + e.surnames, "01", "", "Cali", ""});
    }
  }

  VoucherInfo& voucher(int month, int run, std::string description, const char* tipoNom,
                       const char* claseNom, const char* periodo, int day, const char* prefix,
                       const char* tipoPpr) {
    VoucherInfo v;
    v.month = month;
    // "00", the month and the run: run 2 of March is 000302. month() and plantFaults() name
    // vouchers by this literal form, so a new layout has to be carried over to them.
    v.number = twoDigits(0) + twoDigits(month) + twoDigits(run);
    v.description = std::move(description);
    v.tipoNom = tipoNom;
    v.claseNom = claseNom;
    v.periodoN = periodo;
    v.dia = twoDigits(day);
    v.doctoRef = std::string(prefix) + "-" + kYearText + "-" + twoDigits(month);
    v.tipoPpr = tipoPpr;
    vouchers_.push_back(std::move(v));
    // The reference stays good while more vouchers are added, because appending to a deque does
    // not move its elements; with a vector the callers' references could dangle.
    return vouchers_.back();
  }

  // One posting. Value and base in cents; the nature comes from the side, except for the few
  // rows that carry an odd spelling of it.
  void post(const VoucherInfo& v, const Employee& e, const Concept& c, std::string_view account,
            bool debit, Cents value, const Party& p, bool withCostCentre, Cents base = 0,
            const Entity* ent = nullptr, const std::string& day = {}) {
    Record& r = mcn_;
    // One record serves all postings. Without this, the entity columns of a provision would remain
    // in the next posting that has no entity.
    r.clear();
    auto set = [&](Column f, std::string_view s) { r.setText(ix_[f], s); };
    set(TIPO_NOM, v.tipoNom);
    set(CLASE_NOM, v.claseNom);
    set(ANO_N, kYearText);
    set(MES_N, twoDigits(v.month));
    set(PERIODO_N, v.periodoN);
    set(ANO, kYearText);
    set(MES, twoDigits(v.month));
    set(DIA, day.empty() ? v.dia : day);
    set(COMPROBANTE, v.number);
    set(DOCTO_REF, v.doctoRef);
    set(DOCUMENTO, document_);
    set(COD_CONTABLE, account);
    set(DESCRIPCION, c.name);
    set(NIT, p.nit);
    set(IDTERCERO, p.id);
    set(TIPTERCERO, p.type);
    set(CCOSTO, withCostCentre ? std::string_view(e.ccCode) : std::string_view());
    set(EMPLEADO, e.code);
    set(DPTO, e.cc->dept);
    set(CONCEPTO, c.code);
    std::string nature = debit ? "DB" : "CR";
    // An odd spelling is used once, by the first posting on its side of the voucher, and then
    // forgotten. For 000302 the entry waits through the debits and gives "cr" to the first credit.
    auto odd = oddNatures_.find(v.number);
    if (odd != oddNatures_.end() && odd->second.second == debit) {
      nature = odd->second.first;
      oddNatures_.erase(odd);
    }
    set(TIPO, nature);
    // The only step where a posting's cents become doubles; all sums before it are on integers.
    r.setReal(ix_[VALOR], static_cast<double>(value) / 100.0);
    r.setReal(ix_[BASE], static_cast<double>(base) / 100.0);
    set(TIPO_PPR, v.tipoPpr);
    // Postings without an entity leave these columns as clear() set them.
    if (ent) {
      set(CODIGO_PPR, ent->code());
      set(GRUPO_PPR, ent->group);
      set(AGRUPA_TRAPR, *ent->type == 'P' ? "01" : "02");
      r.setReal(ix_[ID_PPR], ent->id);
    }
    set(AREA, e.area);
    set(OFICIO, e.job->code);
    set(UBICACION, e.location);
    set(GRUPO, e.group);
    set(SUBGRUPO, e.subgroup);
    set(SECCION, e.section);
    set(SUCURSAL, e.branch);
    set(DIVISION, e.division);
    set(SUBDIVISION, e.subdivision);
    set(NIVEL, e.level);
    set(CLASEEMPLEADO, e.kind);
    set(PROYECTO, e.project);
    // Has to come before the insert, so that in a partitioned MCN the partition of the row's year
    // and month is there to receive it.
    periods_.ensure(r.text(ix_[ANO]), r.text(ix_[MES]));
    insertRecord(db_, r);
  }

  // Starts a new document, whose number post() puts on every row until the next call. The voucher
  // methods call it once per employee before posting, so a document groups one person's lines in
  // one voucher.
  void nextDocument() {
    char b[16];
    std::snprintf(b, sizeof b, "%08d", ++documentNo_);
    document_ = b;
  }

  // Pension solidarity fund rate, per thousand of the monthly contribution base.
  static int solidarityRate(Cents monthlyIbc) {
    // Counts whole minimum wages, cutting the fraction. A base of 18.5 wages gives n = 18 and a
    // rate of 12 + 2 * 2 = 16 per thousand; below 4 nothing is due, and from 20 upwards the rate
    // stays at 20.
    Cents n = monthlyIbc / kMinimumWage;
    if (n < 4) return 0;
    if (n < 16) return 10;
    if (n >= 20) return 20;
    return 12 + 2 * static_cast<int>(n - 16);
  }

  struct Line {
    const char* code;
    Cents value;
  };

  // Deductions and the net payable of one employee's run; every earning is a debit.
  void settle(const VoucherInfo& v, Employee& e, const std::vector<Line>& earnings, Cents ibc,
              Cents monthlyIbc, Cents withholding, int fortnight) {
    // Debits the earnings, credits the statutory deductions and then the voluntary ones that fit,
    // and credits the remainder as net pay. The order matters, since the limit on voluntary
    // deductions depends on what was already taken.
    Cents earned = 0;
    for (const auto& l : earnings) {
      const Concept& c = conceptOf(l.code);
      post(v, e, c, c.account, true, l.value, e.party(), true);
      earned += l.value;
    }
    Cents deducted = 0;
    auto deduct = [&](const char* code, Cents value, const Party& p, int owedTo = 0) {
      if (value <= 0) return;
      const Concept& c = conceptOf(code);
      post(v, e, c, c.account, false, value, p, true);
      deducted += value;
      // Remembers the employee's part by entity, to be paid by selfAssessment(). Only the health,
      // pension and solidarity calls name an entity here.
      if (owedTo) e.monthDue[owedTo] += value;
    };
    deduct("0100", share(ibc, 4, 100), entity(e.eps).party(), e.eps);
    deduct("0101", share(ibc, 4, 100), entity(e.afp).party(), e.afp);
    // The rate follows the whole month's base, while the amount is taken on the base of this run
    // only.
    deduct("0102", share(ibc, solidarityRate(monthlyIbc), 1000), entity(e.afp).party(), e.afp);
    deduct("0110", withholding, creditor("DIAN"));
    for (const auto& d : e.deductions) {
      if (!(d.fortnights & fortnight)) continue;
      // Voluntary deductions never take more than what leaves a fifth of the pay.
      if (earned - deducted - d.amount < earned / 5) continue;
      Party p = d.creditor.empty()    ? e.party()
                : d.creditor == "AFP" ? entity(e.afp).party()
                                      : creditor(d.creditor);
      deduct(d.code, d.amount, p);
    }
    const Concept& net = conceptOf("0190");
    // The net is the difference of the amounts already posted, not a figure worked out apart, so
    // debits and credits agree to the cent whatever was rounded above.
    post(v, e, net, net.account, false, earned - deducted, e.party(), false);
  }

  // Pays everyone not on an integral salary for half of month `m`. `q` is 1 or 2, which is both
  // the fortnight's number and its bit in Deduction::fortnights.
  void fortnight(const VoucherInfo& v, int m, int q) {
    for (auto& e : employees_) {
      if (e.integral || !e.active(m)) continue;
      nextDocument();
      std::vector<Line> lines;
      // Exact, because salaries are drawn in whole pesos and so are an even number of cents.
      Cents half = e.salary / 2;
      Cents ibc = 0;
      bool vacation = !e.tookVacation && m > 1 && e.hireMonth < m && rng_.chance(4);
      if (vacation) {
        e.tookVacation = true;
        lines.push_back({"0030", half});
        // Half a month's pay set against a provision that grows by 4.17% of basic pay a month.
        // Twelve months reach 50.04%, but eleven only 45.87%, so a leaver who took holidays has a
        // negative balance and settlements() posts no holiday line.
        e.vacUsed += half;
        e.monthBasic += half;
        ibc += half;
      } else {
        Cents basic = half;
        if (rng_.chance(2)) {
          Cents days = rng_.between(1, 5);
          // For a salary of 1,500,000 and 3 days, 150,000 leaves the fortnight's 750,000 as
          // 600,000 of basic pay, and two thirds of the absence, 100,000, is paid as sick leave.
          // The contribution base becomes 700,000.
          Cents absent = share(e.salary * days, 1, 30);
          basic -= absent;
          lines.push_back({"0001", basic});
          lines.push_back({"0025", share(absent * 2, 1, 3)});
          ibc += share(absent * 2, 1, 3);
        } else {
          lines.push_back({"0001", basic});
        }
        ibc += basic;
        // Takes the full half even when days were lost, so an absence does not lower the base of
        // the holiday provision.
        e.monthBasic += half;
        if (e.salary <= 2 * kMinimumWage) {
          lines.push_back({"0005", kTransport / 2});
          // The allowance stays out of `ibc`, so no contributions fall on it, and is kept
          // separately because provisions() adds it to the base of severance and service bonus.
          e.monthTransport += kTransport / 2;
        }
        std::string_view fam = e.cc->family;
        if ((fam == "PRO" || fam == "LOG") && e.job->level >= 4 && rng_.chance(45)) {
          static const std::vector<std::pair<const char*, int>> overtime = {
              {"0010", 125}, {"0011", 175}, {"0012", 35}, {"0013", 200}, {"0014", 75}};
          int kinds = 1 + static_cast<int>(rng_.below(2));
          for (int k = 0; k < kinds; ++k) {
            const auto& [code, factor] = rng_.pick(overtime);
            Cents hours = rng_.between(2, 16);
            // The hour is the monthly salary over 220 and the factor a percentage of it, hence 220
            // * 100. Ten hours at 125 on a salary of 1,500,000 come to 85,227.27. The whole
            // product is divided once, so it is rounded once.
            Cents value = share(e.salary * hours, factor, 220 * 100);
            lines.push_back({code, value});
            ibc += value;
          }
        }
        if (e.job->commission && q == 2) {
          Cents value = pesos(rng_.between(150, 2'200) * 1000);
          value += rng_.between(0, 99);
          lines.push_back({"0020", value});
          ibc += value;
        }
        // This bonus and the food allowance below are paid but not added to `ibc`, so they carry
        // no contributions and no provisions.
        if (rng_.chance(3)) lines.push_back({"0021", pesos(rng_.between(10, 60) * 10'000)});
        if (fam == "PRO" && q == 1) lines.push_back({"0022", pesos(90'000)});
        if (fam == "ADM" && rng_.chance(1)) {
          lines.push_back({"0026", share(e.salary, 1, 10)});
          ibc += share(e.salary, 1, 10);
        }
      }
      // Service bonus in June and December, interest on severance in January.
      if (q == 2 && (m == 6 || m == 12)) {
        // June pays for months 1 to 6 and December for 7 to 12, counted from the month of hiring
        // if that is later: someone hired in September gets 12 - 9 + 1 = 4 twelfths of the salary
        // in December.
        int first = m == 6 ? 1 : 7;
        int months = m - std::max(first, e.hireMonth) + 1;
        Cents value = share(e.salary * months, 1, 12);
        lines.push_back({"0031", value});
        // Kept so that settlements() and consolidation() move only the part of the provision not
        // yet paid.
        e.priPaid += value;
      }
      if (q == 2 && m == 1) lines.push_back({"0033", share(e.salary, 12, 100)});

      // What is salary is also the base of severance and service bonus.
      e.monthEarn += ibc;
      // Both fortnights add to the month's base that contributions() uses.
      e.monthIbc += ibc;

      Cents withholding = 0;
      if (e.salary > pesos(5'500'000)) {
        // A percentage of 2 plus one for each whole million above 5,500,000, at most 19. A salary
        // of 8,200,000 exceeds it by 2.7 million and pays 4%, on the base less the 8% of health
        // and pension.
        Cents rate = std::min<Cents>(19, 2 + (e.salary - pesos(5'500'000)) / pesos(1'000'000));
        withholding = share(ibc - share(ibc, 8, 100), rate, 100);
      }
      // Twice the fortnight's base stands in for the month's when the solidarity rate is chosen,
      // as the other fortnight is not looked at.
      settle(v, e, lines, ibc, ibc * 2, withholding, q);
    }
  }

  void integralPayroll(const VoucherInfo& v, int m) {
    for (auto& e : employees_) {
      if (!e.integral || !e.active(m)) continue;
      nextDocument();
      Cents ibc = share(e.salary, 70, 100);
      e.monthIbc = ibc;
      Cents taxable = e.salary - share(ibc, 8, 100) - share(ibc, solidarityRate(ibc), 1000);
      // For a salary of 20,000,000 the base is 14,000,000 and the taxable amount 20,000,000 -
      // 1,120,000 - 140,000 = 18,740,000; 15% of three quarters of it is 2,108,250. The final 3
      // sets both fortnight bits, so each deduction is tried once in this monthly run.
      settle(v, e, {{"0002", e.salary}}, ibc, ibc, share(taxable * 3 / 4, 15, 100), 3);
    }
  }

  // A debit to the expense and a credit to the liability, both with the entity and the base.
  void accrue(const VoucherInfo& v, const Employee& e, const char* code, const Entity& ent,
              Cents value, Cents base, const Party& p) {
    // Nothing due means no pair of rows at all. owe() in contributions() applies the same test
    // before adding to monthDue, so the two stay in step.
    if (value <= 0) return;
    const Concept& c = conceptOf(code);
    post(v, e, c, ent.debit, true, value, p, true, base, &ent);
    post(v, e, c, ent.credit, false, value, p, false, base, &ent);
  }

  // Reads what the payroll runs left in the month fields, so it has to follow them in month(). An
  // integral salary gets the holiday provision only.
  void provisions(const VoucherInfo& v, int m) {
    for (auto& e : employees_) {
      if (!e.active(m)) continue;
      nextDocument();
      if (e.integral) {
        Cents vac = share(e.salary, 417, 10000);
        accrue(v, e, "0203", entity(803), vac, e.salary, e.party());
        e.provVac += vac;
        continue;
      }
      Cents base = e.monthEarn + e.monthTransport;
      // With 1,500,000 earned plus 210,000 of transport the base is 1,710,000: severance
      // 142,443.00, interest at 12% of that 17,093.16, service bonus 142,443.00. Holidays are
      // taken on basic pay alone, 62,550.00.
      Cents ces = share(base, 833, 10000), inte = share(ces, 12, 100),
            pri = share(base, 833, 10000), vac = share(e.monthBasic, 417, 10000);
      accrue(v, e, "0200", entity(e.fund), ces, base, entity(e.fund).party());
      accrue(v, e, "0201", entity(801), inte, ces, e.party());
      accrue(v, e, "0202", entity(802), pri, base, e.party());
      accrue(v, e, "0203", entity(803), vac, e.monthBasic, e.party());
      e.provCes += ces;
      e.provInt += inte;
      e.provPri += pri;
      e.provVac += vac;
    }
  }

  void contributions(const VoucherInfo& v, int m) {
    // Indexed by risk class; 2436 for class 3 is 2.436% of the base. Position 0 only makes the
    // classes start at 1.
    static const int arlRate[] = {0, 522, 1044, 2436, 4350, 6960};  // per 100,000
    for (auto& e : employees_) {
      if (!e.active(m)) continue;
      nextDocument();
      // The employer's part is never computed on less than one minimum wage, even when absences
      // made the month's base smaller.
      Cents ibc = std::max(e.monthIbc, kMinimumWage);
      auto owe = [&](const char* code, const Entity& ent, Cents value) {
        accrue(v, e, code, ent, value, ibc, ent.party());
        if (value > 0) e.monthDue[ent.id] += value;
      };
      owe("0301", entity(e.afp), share(ibc, 12, 100));
      owe("0302", entity(301), share(ibc, arlRate[e.riskClass], 100000));
      owe("0303", entity(401), share(ibc, 4, 100));
      // Employers pay health, ICBF and SENA only for those earning ten minimum wages or more.
      if (e.integral || e.salary >= 10 * kMinimumWage) {
        owe("0300", entity(e.eps), share(ibc, 85, 1000));
        owe("0304", entity(501), share(ibc, 3, 100));
        owe("0305", entity(601), share(ibc, 2, 100));
      }
    }
  }

  // The integrated contributions form paid from the bank: each entity's liability is settled
  // with the employee's and the employer's part, on the base the contributions were computed.
  void selfAssessment(const VoucherInfo& v, int m) {
    for (auto& e : employees_) {
      if (!e.active(m) || e.monthDue.empty()) continue;
      nextDocument();
      const Cents ibc = std::max(e.monthIbc, kMinimumWage);
      Cents total = 0;
      // Each amount holds the employee's and the employer's part, and one debit clears both:
      // concepts 0100 to 0102 were credited to the same accounts, 237005 and 238030, as the
      // entities' own. The map gives the entities in order of id, so the rows come out in a fixed
      // order.
      for (const auto& [id, due] : e.monthDue) {
        const Entity& ent = entity(id);
        std::string_view g = ent.group;
        // The family fund, ICBF and SENA share concept 0703 and are told apart by the entity
        // columns.
        const char* code = g == "SAL" ? "0700" : g == "PEN" ? "0701" : g == "ARL" ? "0702" : "0703";
        post(v, e, conceptOf(code), ent.credit, true, due, ent.party(), true, ibc, &ent);
        total += due;
      }
      const Concept& bank = conceptOf("0790");
      post(v, e, bank, bank.account, false, total, creditor("BANCO"), false);
    }
  }

  void adjustments(const VoucherInfo& v, int m) {
    std::vector<Employee*> pool;
    for (auto& e : employees_)
      if (!e.integral && e.active(m)) pool.push_back(&e);
    std::set<Employee*> chosen;
    // Repeated draws of the same person do not count, so the loop ends only if the pool holds at
    // least fifteen employees.
    while (chosen.size() < 15)
      chosen.insert(pool[rng_.below(static_cast<std::uint32_t>(pool.size()))]);
    // Walks the pool and not the set: the set is ordered by memory address, which changes between
    // runs and would change the order of the postings and of the draws below.
    for (Employee* pe : pool) {
      if (!chosen.count(pe)) continue;
      Employee& e = *pe;
      nextDocument();
      // One day for the whole document of an employee, so the voucher has postings on the 20th and
      // the 22nd and each day balances by itself.
      std::string day = rng_.chance(50) ? "20" : "22";
      Cents total = 0;
      const Concept& retro = conceptOf("0600");
      Cents r = share(e.salary, 3, 100);
      post(v, e, retro, retro.account, true, r, e.party(), true, 0, nullptr, day);
      total += r;
      if (rng_.chance(40)) {
        // An overtime correction reverses part of what was paid: a negative debit.
        const Concept& fix = conceptOf("0601");
        Cents back = -pesos(rng_.between(10, 90) * 1000);
        post(v, e, fix, fix.account, true, back, e.party(), true, 0, nullptr, day);
        // The net may turn negative: 45,000 of back pay with a correction of -60,000 leaves
        // -15,000, posted as a negative credit, and the document still balances.
        total += back;
      }
      const Concept& net = conceptOf("0190");
      post(v, e, net, net.account, false, total, e.party(), false, 0, nullptr, day);
    }
  }

  void settlements(const VoucherInfo& v, int m) {
    for (auto& e : employees_) {
      if (e.retireMonth != m) continue;
      nextDocument();
      // What was provided during the year less what was already paid from it. month() calls this
      // after provisions(), so the month of leaving is included.
      std::vector<std::pair<const char*, Cents>> items = {{"0501", e.provCes},
                                                          {"0502", e.provInt},
                                                          {"0503", e.provPri - e.priPaid},
                                                          {"0504", e.provVac - e.vacUsed}};
      if (rng_.chance(40)) items.push_back({"0500", e.salary});
      Cents total = 0;
      for (const auto& [code, value] : items) {
        if (value <= 0) continue;
        const Concept& c = conceptOf(code);
        // Only the dismissal compensation carries a cost centre, being an expense; the other lines
        // cancel liabilities.
        post(v, e, c, c.account, true, value, e.party(), std::string_view(code) == "0500");
        total += value;
      }
      const Concept& net = conceptOf("0190");
      post(v, e, net, net.account, false, total, e.party(), false);
      e.provCes = e.provInt = e.provPri = e.provVac = e.priPaid = e.vacUsed = 0;
    }
  }

  void consolidation(const VoucherInfo& v) {
    for (auto& e : employees_) {
      if (!e.active(12)) continue;
      nextDocument();
      auto move = [&](const char* code, const Entity& ent, Cents value) {
        if (value <= 0) return;
        const Concept& c = conceptOf(code);
        // Moves the balance from the provision account to the consolidated one, for severance from
        // 261005 to 251005. Balances at or below zero are left alone, so an integral salary gets
        // at most the holiday pair.
        post(v, e, c, ent.credit, true, value, e.party(), false, 0, &ent);
        post(v, e, c, c.account, false, value, e.party(), false, 0, &ent);
      };
      move("0400", entity(e.fund), e.provCes);
      move("0401", entity(801), e.provInt);
      move("0402", entity(802), e.provPri - e.priPaid);
      move("0403", entity(803), e.provVac - e.vacUsed);
    }
  }

  // Runs the month's vouchers in order of dependence: payroll first, then provisions and
  // contributions on its bases, then the payment of what both made due. Settlements and
  // consolidation follow, once the month's provisions are in the running totals.
  void month(int m) {
    const std::string name = kMonthNames[m - 1];
    const std::string period = name + " " + kYearText;
    const int last = lastDay(m);
    for (auto& e : employees_) {
      e.monthEarn = e.monthTransport = e.monthBasic = e.monthIbc = 0;
      e.monthDue.clear();
    }

    // A few postings of the month with the planted faults carry odd spellings of their nature
    // ("Db", "cr", a blank).
    if (m == kFaultMonth) {
      // Keyed by voucher number: the spelling to use, and the side it applies to, true for a
      // debit. Set before the vouchers are posted, since post() looks here at each row.
      oddNatures_["000301"] = {"Db", true};
      oddNatures_["000302"] = {"cr", false};
      oddNatures_["000304"] = {" ", false};
    }

    fortnight(voucher(m, 1, "Nómina Primera Quincena " + period, "01", "01", "01", 15, "NQ1", "N"),
              m, 1);
    fortnight(
        voucher(m, 2, "Nómina Segunda Quincena " + period, "01", "01", "02", last, "NQ2", "N"), m,
        2);
    integralPayroll(
        voucher(m, 3, "Nómina Salario Integral " + period, "02", "01", "02", last, "NMI", "N"), m);
    provisions(voucher(m, 4, "Provisión Prestaciones Sociales " + period, "01", "02", "02", last,
                       "PRV", "V"),
               m);
    contributions(voucher(m, 5, "Aportes Seguridad Social y Parafiscales " + period, "01", "03",
                          "02", last, "APO", "P"),
                  m);
    selfAssessment(
        voucher(m, 9, "Autoliquidación de Aportes " + period, "01", "03", "02", 28, "PIL", "L"), m);
    if (m == 4 || m == 8)
      adjustments(voucher(m, 6, "Ajustes de Nómina " + period, "04", "01", "02", 20, "AJU", "A"),
                  m);
    bool leaving = false;
    for (const auto& e : employees_) leaving = leaving || e.retireMonth == m;
    // The voucher is created only when someone leaves, because voucher() records a header for CBT
    // even if nothing is posted to it.
    if (leaving)
      settlements(
          voucher(m, 7, "Liquidaciones Definitivas " + period, "03", "01", "02", last, "LIQ", "D"),
          m);
    if (m == 12)
      consolidation(voucher(m, 8, "Consolidación de Prestaciones " + kYearText, "05", "01", "02",
                            31, "CON", "C"));
    // Comes last, when the four vouchers it adds to exist and the month's bases and dues have
    // already been used, so the faults do not spread into other vouchers.
    if (m == kFaultMonth) plantFaults(m);
  }

  VoucherInfo& voucherNumbered(const std::string& number) {
    for (auto& v : vouchers_)
      if (v.number == number) return v;
    // Ends the whole seeding: seedDemo() rolls back everything written so far.
    throw DataError("the demo has no voucher " + number);
  }

  // What "Cuadre del Periodo" is there to find, in one month only: a bonus posted without its
  // counterpart (voucher 000303 out by 250,000.00), and postings naming a cost centre, a
  // concept, an account, a third party, an employee and an entity that no table holds, each
  // pair balanced within its voucher.
  void plantFaults(int m) {
    // The first regular employee with a cost centre and the first one on an integral salary, both
    // on the payroll in month `m`; without both, nothing can be planted.
    const Employee* paid = nullptr;
    const Employee* director = nullptr;
    for (const auto& e : employees_) {
      if (!e.active(m)) continue;
      if (!e.integral && !paid && !e.ccCode.empty()) paid = &e;
      if (e.integral && !director) director = &e;
    }
    if (!paid || !director) throw DataError("the demo has nobody to plant its faults on");
    nextDocument();
    const Concept& bonus = conceptOf("0021");
    post(voucherNumbered("000303"), *director, bonus, bonus.account, true, pesos(250'000),
         director->party(), true);

    const Concept& basic = conceptOf("0001");
    const Concept& net = conceptOf("0190");
    VoucherInfo& first = voucherNumbered("000301");
    nextDocument();
    // A copy, so the false code goes into the postings and the real employee keeps his own. The
    // same is done for `stranger` below.
    Employee elsewhere = *paid;
    elsewhere.ccCode = "990";
    post(first, elsewhere, basic, basic.account, true, pesos(180'000), paid->party(), true);
    post(first, *paid, net, net.account, false, pesos(180'000), paid->party(), false);
    nextDocument();
    const Concept unknownConcept{"0099", "Prima Extralegal", "D", "510599", "N"};
    post(first, *paid, unknownConcept, unknownConcept.account, true, pesos(95'000), paid->party(),
         true);
    // Balances the 95,000 debit, but for a third party with no row in PRO.
    post(first, *paid, net, net.account, false, pesos(95'000), {"900999999", "900999999", "05"},
         false);

    nextDocument();
    Employee stranger = *paid;
    stranger.code = "9001";
    VoucherInfo& second = voucherNumbered("000302");
    post(second, stranger, basic, basic.account, true, pesos(120'000), paid->party(), true);
    post(second, stranger, net, net.account, false, pesos(120'000), paid->party(), false);

    nextDocument();
    // A severance fund of the kind of 701, under a number no PPR row has.
    Entity closedFund = entity(701);
    // Only the number and name change. The accounts are still those of 701, so accrue() posts a
    // balanced pair whose sole fault is the entity.
    closedFund.id = 999;
    closedFund.name = "Fondo de Cesantías Liquidado";
    accrue(voucherNumbered("000304"), *paid, "0200", closedFund, pesos(45'000), pesos(540'000),
           paid->party());
  }

  Database& db_;
  const SeedOptions& o_;
  Rng rng_;
  Record mcn_;
  // Its initializer uses db_, which therefore has to be declared before it.
  PeriodPartitions periods_{db_};  // with MCN partitioned by period, one per month seeded
  std::array<int, kColumns> ix_{};
  std::vector<Employee> employees_;
  std::deque<VoucherInfo> vouchers_;
  std::set<std::string> essSeen_;
  std::map<std::string, std::pair<std::string, bool>> oddNatures_;
  std::string document_;
  int documentNo_ = 0;
  int blankCc_ = 0;
};

}  // namespace

// Either the whole demo is stored or nothing: any error rolls the transaction back and is passed
// on to the caller.
void seedDemo(Database& db, const SeedOptions& o) {
  {
    // The block closes this cursor before the transaction begins. A count above zero stops a
    // second run, which would add the same company and codes again.
    auto c = db.query("SELECT COUNT(*) FROM CIA");
    if (c->next() && c->real(0) > 0)
      throw DataError(
          "la base de datos ya tiene una compañía: cargue la demostración en una base vacía");
  }
  db.begin();
  try {
    Seeder(db, o).run();
    db.commit();
  } catch (...) {
    db.rollback();
    throw;
  }
}

}  // namespace kapor::data
