/*
 * Implements the suite's services on top of the database and the user interface: rights, settings
 * and dictionary reads, keyed lookups, the control-security editor, and the mail and spreadsheet
 * outputs. The small readers turn one query into one string and answer a missing row with a fixed
 * value, not an error. All lookups share one routine driven by a table of services, which loads
 * the rows, shows them and copies the chosen one into the caller's record. Values go to the
 * database as bound parameters, while table and field names in built SQL come from the table
 * definitions. Wrong calls and outputs that cannot be made are raised as exceptions; a user's
 * cancel is an ordinary return value.
 */
#include "services/db_suite.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/text.hpp"
#include "output/export_writers.hpp"
#include "output/mail.hpp"
#include "output/page_files.hpp"
#include "state/globals.hpp"

namespace kapor {

namespace {
// Returns the first column of the first row. No row and an empty value both give an empty string,
// so a caller that must tell them apart needs its own query, as LEERVSV does.
std::string firstText(data::Database& db, const std::string& sql,
                      const std::vector<data::Param>& params) {
  auto c = db.query(sql, params);
  if (c->next()) return std::string(c->text(0));
  return {};
}
}  // namespace

// Grants only when three tests pass in turn: the session name fits the rights column, the user
// asked about is the session's, and a matching row exists. A blank user is refused without a
// message; the other refusals tell the user.
bool DbSuite::O_VERIFI(const std::string& procedure, const std::string& application,
                       const std::string& user) {
  // Deny by default: only a row of the rights table grants. The rights belong to the
  // session's own user, whole: ZUL:USUARIO holds 30 characters, and a longer name cut to 30
  // would borrow the rights of another user whose name it begins with.
  if (clip(user).empty()) return false;
  const std::string sessionUser = clip(db_.sessionUser());
  // The limit is read from the table definition, so the check follows the column if its width
  // changes.
  const auto width = static_cast<std::size_t>(
      data::table("KRIGHTS").field(data::table("KRIGHTS").fieldIndex("USUARIO")).width);
  // Counts characters, not bytes, so accented letters in a UTF-8 name do not use up the width
  // twice.
  if (charCount(sessionUser) > width) {
    ui().message("El usuario " + sessionUser + " tiene un nombre de " +
                     std::to_string(charCount(sessionUser)) + " caracteres, más de los " +
                     std::to_string(width) + " que admiten los derechos: no puede ejecutar " +
                     clip(procedure),
                 "Seguridad", Icon::Hand, static_cast<int>(Button::Ok));
    return false;
  }
  // The user asked about is the session's: ZUL:USUARIO is never typed.
  bool allowed = clip(user) == sessionUser;
  if (allowed) {
    // A row whose process is "*" grants every procedure of that application, but none of another.
    // Application and procedure are compared in upper case; the user name is compared as it
    // stands.
    auto c = db_.query(
        "SELECT COUNT(*) FROM KRIGHTS WHERE UPPER(APLICACION) = UPPER(?) AND USUARIO = ? "
        "AND (PROCESO = '*' OR UPPER(PROCESO) = UPPER(?))",
        {clip(application), sessionUser, clip(procedure)});
    // A count of zero, or a query that yields no row, leaves the answer at refused.
    allowed = c->next() && c->real(0) > 0;
  }
  if (!allowed)
    ui().message("El usuario " + sessionUser + " no tiene derecho a ejecutar " + clip(procedure),
                 "Seguridad", Icon::Hand, static_cast<int>(Button::Ok));
  return allowed;
}

// Works on a copy of the settings: the dialog edits the copy, and a cancel returns before anything
// is written back. Text is cut to the width of its setting on the way back.
bool DbSuite::O_GETDEV(SessionSettings& s) {
  DeviceChoice c;
  c.destination = s.DESTINO;
  c.printer = s.GENPRINT;
  c.copies = s.NCOPIAS;
  c.fileBase = s.TMPFILE;
  c.landscape = s.LANDSCAPE != 0;
  c.useFont = s.SLCFONT != 0;
  c.typeface = s.TYPEFACE;
  c.fontSize = s.FONTSIZE;
  c.fontColor = s.FONTCOLOR;
  c.fontStyle = s.FONTSTYLE;
  c.report = clip(s.PROCESO);
  if (!ui().deviceDialog(c)) return false;
  s.DESTINO = fitChars(clip(c.destination), 9);
  s.GENPRINT = fitChars(clip(c.printer), 30);
  // At least one copy is always asked for: 0 or -2 becomes 1, while 3 stays 3.
  s.NCOPIAS = c.copies < 1 ? 1 : c.copies;
  s.TMPFILE = clip(c.fileBase);  // a path is never cut
  s.LANDSCAPE = c.landscape ? 1 : 0;
  s.SLCFONT = c.useFont ? 1 : 0;
  s.TYPEFACE = fitChars(clip(c.typeface), 20);
  s.FONTSIZE = c.fontSize;
  s.FONTCOLOR = c.fontColor;
  s.FONTSTYLE = c.fontStyle;
  return true;
}

// Only the document reaches the help display; the other three arguments have no effect.
void DbSuite::O_TRAERTF(const std::string& document, const std::string&, const std::string&,
                        const std::string&) {
  ui().showHelp(document);
}

// Gives a one-character flag. A missing row and an empty value both read as "0", so ZUL045 takes
// control security as in force only when the stored value begins with "1".
std::string DbSuite::LEERSPR(const std::string& procedure, const std::string& application) {
  std::string v = firstText(db_,
                            "SELECT VALOR FROM SPR WHERE UPPER(APLICACION) = UPPER(?) AND "
                            "UPPER(PROCESO) = UPPER(?)",
                            {clip(application), clip(procedure)});
  return v.empty() ? "0" : v.substr(0, 1);
}

// Packs two columns into one string by position: the mode first, then the option. Each empty
// column is padded to a blank, so a mode X without an option gives "X " and callers can index both
// places. A missing row gives two blanks, the same as a row with both empty.
std::string DbSuite::LEERSCC(const std::string& group, const std::string& control,
                             const std::string& procedure, const std::string& application) {
  auto c = db_.query(
      "SELECT MODO, OPCION FROM SCC WHERE UPPER(APLICACION) = UPPER(?) AND GRUPO = ? AND "
      "UPPER(PROCESO) = UPPER(?) AND UPPER(CONTROL) = UPPER(?)",
      {clip(application), clip(group), clip(procedure), clip(control)});
  if (!c->next()) return "  ";
  return padRight(c->text(0), 1) + padRight(c->text(1), 1);
}

// The fallback is used only when there is no row; a row with an empty value returns that empty
// value. The second and third arguments do not affect the result.
std::string DbSuite::LEERVSV(const std::string& id, const std::string&, const std::string&,
                             const std::string& fallback) {
  auto c = db_.query("SELECT VALOR FROM VSV WHERE UPPER(ID) = UPPER(?)", {clip(id)});
  if (c->next()) return std::string(c->text(0));
  return fallback;
}

std::string DbSuite::FNSQLFMT(const std::string& value) {
  // A standard literal: quotes doubled, so nothing typed can end the literal early.
  std::string out = "'";
  for (char ch : value) {
    if (ch == '\'') out += '\'';
    // Null characters are dropped. For the rest, a value such as a'b comes out as 'a''b', and an
    // empty one as two quotes with nothing between them.
    if (ch == '\0') continue;
    out += ch;
  }
  out += '\'';
  return out;
}

// Looks in the cache before the database. Misses are stored too, as empty strings, so a code that
// does not exist costs one query and not one per call. A value changed in the table after its
// first read is not seen while its entry stays in the cache.
std::string DbSuite::VERTGE(const std::string& table, const std::string& code,
                            const std::string& field) {
  // The separator keeps table and field apart in the joined key: without it, "AB" with "C" and "A"
  // with "BC" would share one entry.
  auto key = std::make_pair(table + '\x1f' + field, clip(code));
  auto it = tgeCache_.find(key);
  if (it != tgeCache_.end()) return it->second;
  std::string v = firstText(db_,
                            "SELECT VALOR FROM TGE WHERE UPPER(TABLA) = UPPER(?) AND CODIGO = ? "
                            "AND UPPER(CAMPO) = UPPER(?)",
                            {clip(table), clip(code), clip(field)});
  tgeCache_.emplace(key, v);
  return v;
}

std::string DbSuite::VERDTR(const std::string& table) {
  return firstText(db_, "SELECT CAPTION FROM DTR WHERE UPPER(NOMBRE) = UPPER(?)", {clip(table)});
}

std::string DbSuite::VERDTR(const std::string& table, data::Record& definition) {
  // Cleared before the read, so a table that is not found leaves a blank definition and not the
  // one of an earlier call.
  definition.clear();
  auto c = data::readTable(db_, definition.def(), "UPPER(NOMBRE) = UPPER(?)", {clip(table)},
                           "NOMBRE");
  if (!c->next()) return {};
  data::loadRecord(*c, definition);
  return definition.text("CAPTION");
}

// Only the variable and the concept code select the value; the two arguments between them are not
// used.
std::string DbSuite::VARCPTGEN(const std::string& variable, const std::string&,
                               const std::string&, const std::string& conceptCode) {
  return firstText(db_,
                   "SELECT VALOR FROM VCP WHERE UPPER(VARIABLE) = UPPER(?) AND CONCEPTO = ?",
                   {clip(variable), clip(conceptCode)});
}

// --- Lookups and the control-security editor ---
namespace {
// Ties a service name to the table it lists and the window title. The table also fixes the kind of
// record the caller must pass to lookup.
struct LookupDef {
  const char* service;
  const char* table;
  const char* title;
};
// A new lookup needs a row here; lookup refuses a service it does not find. Names are matched
// exactly, including case.
const LookupDef kLookups[] = {
    {"NOM:SLCNOM", "NOM", "Tipos de Nómina"},
    {"NOM:SLCCPRN", "CPR", "Periodos de Nómina"},
    {"CO2:BRWCPC", "CPC", "Periodos Contables"},
    {"QORBC:BRWCBT", "CBT", "Comprobantes"},
    {"CO2:SLCEMP", "EMP", "Empleados"},
    {"COMUN:BRWOFI", "OFI", "Oficios"},
    {"QORB0:BRWDTS", "DTS", "Tablas de Datos"},
    {"QORB0:BRWDTX", "DTX", "Tablas de Datos por Compañía"},
    {"QORB0:BRWPRO", "PRO", "Terceros"},
    {"PELU01:BRWESS", "ESS", "Entidades de Seguridad Social"},
    {"TNLG:BRWPPR", "PPR", "Entidades de Provisiones y Parafiscales"},
};

// Column headings as a person reads them.
std::string headingOf(const std::string& field) {
  static const std::pair<const char*, const char*> names[] = {{"COMPANIA", "Compañía"},
                                                              {"ANO", "Año"},
                                                              {"MES", "Mes"},
                                                              {"DIA", "Día"},
                                                              {"PERIODO", "Periodo"},
                                                              {"DESCRIPCION", "Descripción"},
                                                              {"ESTADO", "Estado"},
                                                              {"COMPROBANTE", "Comprobante"},
                                                              {"FECHA_DESDE", "Desde"},
                                                              {"FECHA_HASTA", "Hasta"},
                                                              {"TIPO_NOM", "Tipo"},
                                                              {"CLASE_NOM", "Clase"},
                                                              {"NOMBRE", "Nombre"},
                                                              {"CODIGO", "Código"},
                                                              {"TIPO_PPR", "Tipo"},
                                                              {"EMPLEADO", "Empleado"},
                                                              {"CCOSTO", "Centro de Costo"},
                                                              {"TABLA", "Tabla"},
                                                              {"NIT", "NIT"},
                                                              {"CAPTION", "Título"},
                                                              {"APELLIDOS", "Apellidos"},
                                                              {"NOMBRES", "Nombres"},
                                                              {"CIUDAD", "Ciudad"},
                                                              {"DIRECCION", "Dirección"}};
  // The match is exact, so a field name in another case falls through to the general rule below.
  for (const auto& [f, h] : names)
    if (field == f) return h;
  // Any other: its words, first letter in capitals ("COD_CONTABLE" -> "Cod contable").
  std::string h = lower(field);
  for (char& c : h)
    if (c == '_') c = ' ';
  // Raises only a plain a to z, where 32 is the distance between the ASCII cases; a name starting
  // with another character is left as it is.
  if (!h.empty() && h[0] >= 'a' && h[0] <= 'z') h[0] = static_cast<char>(h[0] - 32);
  return h;
}

// A state code in words, as the table means it.
std::string stateText(const std::string& table, const std::string& code) {
  // The code is compared clipped and in upper case, but an unknown one is returned exactly as
  // stored. The table matters because the same "A" reads "Abierto" for periods and vouchers and
  // "Activo" elsewhere.
  const std::string c = upper(clip(code));
  if (table == "CPC" || table == "CBT") {
    if (c == "A") return "Abierto";
    if (c == "C") return "Cerrado";
  } else {
    if (c == "A") return "Activo";
    if (c == "I") return "Inactivo";
  }
  return code;
}

// A cell as the list shows it: numbers without decimals they do not have, dates as the pages
// print them (day/month/year), states in words.
std::string cellText(const data::Record& r, int f) {
  const std::string& name = r.def().field(f).name;
  if (!r.isNumeric(f)) {
    std::string t = r.text(f);
    if (name == "ESTADO") return stateText(r.def().name, t);
    const std::string c = clip(t);
    // Recognises a date by its shape alone: ten characters, dashes in the fifth and eighth places
    // and otherwise only digits or dashes. "2024-03-15" is shown as "15/03/2024"; anything else is
    // shown as stored.
    if (c.size() == 10 && c[4] == '-' && c[7] == '-' &&
        c.find_first_not_of("0123456789-") == std::string::npos)
      return c.substr(8, 2) + "/" + c.substr(5, 2) + "/" + c.substr(0, 4);
    return t;
  }
  const double v = r.real(f);
  // A whole number survives the round trip through an integer, so 3.0 shows as "3" while 2.5 keeps
  // the six decimals of to_string and shows as "2.500000".
  if (v == static_cast<double>(static_cast<long long>(v)))
    return std::to_string(static_cast<long long>(v));
  return std::to_string(v);
}

// Key parts that compare in key order: numbers fixed width, so 9 stands before 10.
std::vector<std::string> keyOf(const data::Record& r) {
  std::vector<std::string> k;
  for (const auto& name : r.def().key) {
    const int f = r.index(name);
    if (r.isNumeric(f)) {
      char buf[32];
      // Adding 1e12 keeps negatives in order as text: -5 becomes "0999999999995.000000" and 9
      // becomes "1000000000009.000000", both 20 characters wide. This holds for values above -1e12
      // and below 9e12; outside that range the width or the sign would break the text order.
      std::snprintf(buf, sizeof buf, "%020.6f", r.real(f) + 1e12);
      k.push_back(buf);
    } else {
      k.push_back(clip(r.text(f)));
    }
  }
  return k;
}
}  // namespace

// Shows the rows of the service's table and returns 1 when one was picked, 2 otherwise. On 1 the
// whole of row is replaced by the picked record; on 2 it is untouched, so callers still have what
// they passed in. Request 6 is for viewing only and returns 2 whatever the window answers.
int DbSuite::lookup(const std::string& service, data::Record& row, int request,
                    const LookupLimit& limit) {
  const LookupDef* def = nullptr;
  for (const auto& d : kLookups)
    if (service == d.service) def = &d;
  if (!def) throw SuiteError("lista desconocida " + service);
  const data::TableDef& t = data::table(def->table);
  // Checked before any query, because the picked record is assigned over row and its fields must
  // be those the caller expects.
  if (row.def().name != t.name)
    throw SuiteError(service + " leaves a row of " + t.name + ", not of " +
                                row.def().name);

  std::string order;
  for (const auto& f : t.key) order += (order.empty() ? "" : ",") + f;
  // Each limit adds one equality joined by AND; no limits leave the condition empty and list the
  // whole table. The field name is written from the definition after it was found there, and the
  // value goes in as a parameter.
  std::string where;
  std::vector<data::Param> params;
  for (const auto& [field, value] : limit) {
    const int f = t.fieldIndex(field);
    if (f < 0) throw std::invalid_argument(service + " has no field " + field + " to limit by");
    where += (where.empty() ? "" : " AND ") + t.field(f).name + " = ?";
    params.push_back(clip(value));
  }
  // All rows are loaded before the window opens. Their position in this vector is also their
  // position in the list, and the index the window returns is used on it directly, so rows must
  // not be skipped or reordered in one and not the other.
  std::vector<data::Record> records;
  auto c = data::readTable(db_, t, where, params, order);
  while (c->next()) {
    data::Record r(t);
    data::loadRecord(*c, r);
    records.push_back(std::move(r));
  }

  LookupList list;
  list.title = def->title;
  list.selectable = request != 6;
  // The key first, then the other text fields, as far as a list stays readable.
  std::vector<int> shown;
  for (const auto& f : t.key) shown.push_back(t.fieldIndex(f));
  // Fills up to six columns in definition order. A two-field key leaves room for four text fields;
  // a key of six or more fields is still shown whole, with nothing after it. Numeric fields
  // outside the key are not listed.
  for (int i = 0; i < static_cast<int>(t.fields.size()) && shown.size() < 6; ++i)
    if (t.field(i).type == data::FieldType::Text &&
        std::find(shown.begin(), shown.end(), i) == shown.end())
      shown.push_back(i);
  for (int i : shown) list.columns.push_back(headingOf(t.field(i).name));
  // Positioned on the first row at or after the buffer's key, as a keyed browse opens.
  const auto want = keyOf(row);
  // Starts on the last row, which stands when every key is lower than the one wanted; an empty
  // list starts at 0.
  list.initial = records.empty() ? 0 : static_cast<int>(records.size()) - 1;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::vector<std::string> cells;
    for (int f : shown) cells.push_back(cellText(records[i], f));
    list.rows.push_back(std::move(cells));
  }
  // Key vectors compare part by part, so a later part counts only when the earlier ones are equal.
  // With keys 01, 03 and 05 and 02 wanted, the list opens on 03. A blank buffer normally falls on
  // the first row.
  for (std::size_t i = 0; i < records.size(); ++i)
    if (keyOf(records[i]) >= want) {
      list.initial = static_cast<int>(i);
      break;
    }

  auto chosen = ui().lookup(list);
  // The index is checked against the loaded rows before use, so an empty list or an answer out of
  // range counts as nothing picked.
  if (request == 6 || !chosen || *chosen < 0 || *chosen >= static_cast<int>(records.size()))
    return 2;
  row = records[static_cast<std::size_t>(*chosen)];
  return 1;
}

// Collects the flag and the mode and option of each control, lets the user edit them, and writes
// the result in one transaction. A cancelled edit returns false before the transaction begins, so
// nothing is stored.
bool DbSuite::ZUL045(const std::string& procedure, const std::string& application,
                     const std::string& group, const std::vector<std::string>& controls) {
  ControlSecurityEdit edit;
  edit.procedure = clip(procedure);
  edit.application = clip(application);
  edit.group = clip(group);
  edit.inForce = LEERSPR(procedure, application) == "1";
  for (const auto& name : controls) {
    // The two characters are split by position as LEERSCC packs them; clipping turns a blank into
    // an empty string for the editor.
    std::string mo = LEERSCC(group, name, procedure, application);
    edit.entries.push_back({name, clip(mo.substr(0, 1)), clip(mo.substr(1, 1))});
  }
  if (!ui().editControlSecurity(edit)) return false;

  // The editor may have changed the group; rows are written for the group it hands back.
  db_.begin();
  try {
    // Deleting before inserting leaves one row for the procedure. The delete ignores case, so a
    // row stored earlier with other capitals is replaced and not doubled.
    db_.exec("DELETE FROM SPR WHERE UPPER(APLICACION) = UPPER(?) AND UPPER(PROCESO) = UPPER(?)",
             {edit.application, edit.procedure});
    db_.exec("INSERT INTO SPR (APLICACION, PROCESO, VALOR) VALUES (?, ?, ?)",
             {edit.application, edit.procedure, std::string(edit.inForce ? "1" : "0")});
    for (const auto& e : edit.entries) {
      // Only the controls the editor hands back are rewritten; rows of other controls or other
      // groups stay as they are.
      db_.exec("DELETE FROM SCC WHERE UPPER(APLICACION) = UPPER(?) AND GRUPO = ? AND "
               "UPPER(PROCESO) = UPPER(?) AND UPPER(CONTROL) = UPPER(?)",
               {edit.application, clip(edit.group), edit.procedure, clip(e.control)});
      // A control without a mode keeps no row: the delete above has already removed the old one,
      // and LEERSCC then answers two blanks.
      if (clip(e.mode).empty()) continue;
      db_.exec("INSERT INTO SCC (APLICACION, GRUPO, PROCESO, CONTROL, MODO, OPCION) "
               "VALUES (?, ?, ?, ?, ?, ?)",
               {edit.application, clip(edit.group), edit.procedure, clip(e.control),
                fitChars(clip(e.mode), 1), fitChars(clip(e.option), 1)});
    }
    db_.commit();
  } catch (...) {
    // Undoes the deletes as well as the inserts, so a failure halfway leaves the earlier settings
    // in force; the error then goes on to the caller.
    db_.rollback();
    throw;
  }
  return true;
}
// --- end of lookups ---

// --- Outputs: page counting, e-mail, spreadsheet export ---
void DbSuite::CONTEOPAGINAS(const std::string& pageFile, int pageCount, int pageNumber) {
  runtime::markPageNumber(pageFile, pageCount, pageNumber);
}

// Builds one message from a page list, the extra attachments and the company's recipients. An
// unreadable list or a company without recipients throws before anything is sent.
void DbSuite::O_ENVIARMAIL(const std::string& pageList, const std::string& process,
                           const std::string& company, const std::vector<std::string>& attachments,
                           const IniFile& settings, int) {
  std::ifstream in(pageList);
  if (!in) throw SuiteError("no se pudo leer la lista de páginas " + pageList);
  runtime::MailMessage msg;
  std::string line;
  // Has to be read and dropped, or the geometry would be attached as if it were a page file. Blank
  // lines after it are skipped.
  std::getline(in, line);  // the geometry line
  while (std::getline(in, line))
    if (!clip(line).empty()) msg.attachments.push_back(clip(line));
  // Counted before the extra attachments are added, so the body gives the number of pages only:
  // three pages and two extras are announced as 3.
  const std::size_t pages = msg.attachments.size();
  for (const auto& a : attachments) msg.attachments.push_back(a);
  auto c = db_.query("SELECT EMAIL FROM MAILDEST WHERE COMPANIA = ? ORDER BY EMAIL",
                     {clip(company)});
  while (c->next())
    if (std::string to = trim(c->text(0)); !to.empty()) msg.to.push_back(to);
  if (msg.to.empty())
    throw SuiteError("la compañía " + clip(company) +
                     " no tiene destinatarios de correo (tabla MAILDEST)");
  msg.subject = clip(process);
  msg.body = "Informe " + clip(process) + ": " + std::to_string(pages) + " página(s) adjunta(s).";
  runtime::sendMail(runtime::mailSettings(settings), msg);
}

// Asks for a format and a file name and writes the export. False means the user cancelled and no
// file was written; a format outside the list offered throws.
bool DbSuite::ZUL55_WINEXPEXCEL(const std::vector<runtime::ExportColumn>& columns,
                                const std::vector<runtime::ExportRow>& data,
                                const std::vector<std::string>& parameters,
                                const std::string& fileName, const std::string& title, int,
                                const runtime::ExportHeading& heading) {
  ExportRequest req;
  req.title = title;
  req.file = fileName;
  // The eighth parameter row lists the formats offered: "HTML|EXCEL|...|".
  std::string offered = parameters.size() > 7 ? parameters[7] : std::string();
  // Splits at the bars and drops empty pieces, so a trailing or doubled bar adds nothing:
  // "HTML|EXCEL||" gives two formats. Names are trimmed and put in upper case to match the
  // comparison made on the choice below.
  for (std::size_t at = 0; at < offered.size();) {
    std::size_t bar = offered.find('|', at);
    if (bar == std::string::npos) bar = offered.size();
    if (bar > at) req.formats.push_back(upper(trim(offered.substr(at, bar - at))));
    at = bar + 1;
  }
  // With no formats in the parameters, all those the writer lists are offered.
  if (req.formats.empty()) req.formats = runtime::exportFormats();
  auto choice = ui().exportWindow(req);
  if (!choice) return false;
  std::string format = upper(trim(choice->format));
  if (std::find(req.formats.begin(), req.formats.end(), format) == req.formats.end())
    throw SuiteError("el formato de exportación \"" + choice->format +
                     "\" no se ofrece; los formatos son HTML, EXCEL, WORD, ASCII y XML");
  // An empty name from the window means the one the caller proposed.
  std::string file = choice->file.empty() ? fileName : choice->file;
  // A name without extension gets the format's, unless it names a device or a link: those
  // are written as named (the link's target, the device itself).
  std::error_code ec;
  // symlink_status looks at the link itself and not at its target, so a link is seen as something
  // other than a regular file. A path that does not exist yet is not "named" and gets its
  // extension, as does an existing regular file without one.
  const auto st = std::filesystem::symlink_status(file, ec);
  const bool named = !ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st);
  if (std::filesystem::path(file).extension().empty() && !named)
    file += runtime::exportExtension(format);
  runtime::writeExport(format, columns, data, title, file, heading);
  return true;
}
// --- end of outputs ---

}  // namespace kapor
