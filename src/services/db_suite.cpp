#include "services/db_suite.hpp"

#include "base/text.hpp"
#include "frame/globals.hpp"

namespace kapor {

namespace {
std::string firstText(data::Database& db, const std::string& sql,
                      const std::vector<data::Param>& params) {
  auto c = db.query(sql, params);
  if (c->next()) return std::string(c->text(0));
  return {};
}
}  // namespace

bool DbSuite::O_VERIFI(const std::string& procedure, const std::string& application,
                       const std::string& user) {
  // Deny by default: only a row of the rights table grants.
  if (clip(user).empty()) return false;
  auto c = db_.query(
      "SELECT COUNT(*) FROM KRIGHTS WHERE UPPER(APLICACION) = UPPER(?) AND USUARIO = ? "
      "AND (PROCESO = '*' OR UPPER(PROCESO) = UPPER(?))",
      {clip(application), clip(user), clip(procedure)});
  bool allowed = c->next() && c->real(0) > 0;
  if (!allowed)
    ui_.message("El usuario " + clip(user) + " no tiene derecho a ejecutar " + clip(procedure),
                "Seguridad", Icon::Hand, static_cast<int>(Button::Ok));
  return allowed;
}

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
  if (!ui_.deviceDialog(c)) return false;
  s.DESTINO = fitChars(clip(c.destination), 9);
  s.GENPRINT = fitChars(clip(c.printer), 30);
  s.NCOPIAS = c.copies < 1 ? 1 : c.copies;
  s.TMPFILE = fitChars(clip(c.fileBase), 60);
  s.LANDSCAPE = c.landscape ? 1 : 0;
  s.SLCFONT = c.useFont ? 1 : 0;
  s.TYPEFACE = fitChars(clip(c.typeface), 20);
  s.FONTSIZE = c.fontSize;
  s.FONTCOLOR = c.fontColor;
  s.FONTSTYLE = c.fontStyle;
  return true;
}

void DbSuite::O_TRAERTF(const std::string& document, const std::string&, const std::string&,
                        const std::string&) {
  ui_.showHelp(document);
}

std::string DbSuite::LEERSPR(const std::string& procedure, const std::string& application) {
  std::string v = firstText(db_,
                            "SELECT VALOR FROM SPR WHERE UPPER(APLICACION) = UPPER(?) AND "
                            "UPPER(PROCESO) = UPPER(?)",
                            {clip(application), clip(procedure)});
  return v.empty() ? "0" : v.substr(0, 1);
}

std::string DbSuite::LEERSCC(const std::string& group, const std::string& control,
                             const std::string& procedure, const std::string& application) {
  auto c = db_.query(
      "SELECT MODO, OPCION FROM SCC WHERE UPPER(APLICACION) = UPPER(?) AND GRUPO = ? AND "
      "UPPER(PROCESO) = UPPER(?) AND UPPER(CONTROL) = UPPER(?)",
      {clip(application), clip(group), clip(procedure), clip(control)});
  if (!c->next()) return "  ";
  return padRight(c->text(0), 1) + padRight(c->text(1), 1);
}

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
    if (ch == '\0') continue;
    out += ch;
  }
  out += '\'';
  return out;
}

std::string DbSuite::VERTGE(const std::string& table, const std::string& code,
                            const std::string& field) {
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

std::string DbSuite::VARCPTGEN(const std::string& variable, const std::string&,
                               const std::string&, const std::string& conceptCode) {
  return firstText(db_,
                   "SELECT VALOR FROM VCP WHERE UPPER(VARIABLE) = UPPER(?) AND CONCEPTO = ?",
                   {clip(variable), clip(conceptCode)});
}

}  // namespace kapor
