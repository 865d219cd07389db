/*
 * Reads the mail settings, checks them and sends one message with attachments over SMTP through
 * libcurl. Settings come from the INI file and the password from the environment or a credentials
 * file; the server and login checks run when settings are loaded and again before sending. Sending
 * then fills one curl handle with the envelope, the headers and the MIME parts, and performs the
 * transfer last. Owning pointers free the curl objects on every exit, including throws, and the
 * password is cut out of a failed transfer's error text.
 */
#include "output/mail.hpp"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "base/text.hpp"

namespace kapor::runtime {

namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// libcurl copies the string, so a temporary may be passed. A null list starts a new one; on
// failure the old list still belongs to `list` and is freed there.
void append(Slist& list, const std::string& item) {
  curl_slist* l = curl_slist_append(list.get(), item.c_str());
  if (!l) throw OutputError("sin memoria al armar el correo");
  // The list grew in place (l is its head): keep owning it once, through l.
  (void)list.release();
  list.reset(l);
}

// Each three bytes become four characters of six bits. The casts keep bytes above 127 from being
// sign-extended into the other bits.
std::string base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                 (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += t[v & 63];
  }
  // One or two bytes remain and are padded with '='. "Hi" is 0x48 0x69, so v is 0x486900 and the
  // indexes 18, 6 and 36 give "SGk=".
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Header texts outside ASCII go as RFC 2047 words; line breaks never reach a header.
std::string headerText(const std::string& s) {
  // Line breaks become spaces before the encoding is chosen, so both results are built from the
  // cleaned text. "Año" comes out as "=?UTF-8?B?QcOxbw==?=".
  std::string clean;
  for (char c : s) clean += (c == '\r' || c == '\n') ? ' ' : c;
  for (unsigned char c : clean)
    if (c >= 0x80) return "=?UTF-8?B?" + base64(clean) + "?=";
  return clean;
}

// The refused characters are those that would end the angle brackets of the envelope, split the
// comma-separated To header or start another header line.
bool plainAddress(const std::string& a) {
  if (a.empty() || a.find('@') == std::string::npos) return false;
  for (char c : a)
    if (c == '<' || c == '>' || c == '\r' || c == '\n' || c == ' ' || c == ',') return false;
  return true;
}

// A host name, an IPv4 address or a bracketed IPv6 address: nothing that could carry a user,
// a password, a port or a path into the address of the server.
bool plainHost(const std::string& h) {
  if (h.empty()) return false;
  // "[::1]" passes; "[]" is too short. Inside the brackets only hex digits, colons and dots may
  // stand.
  if (h.front() == '[') {
    if (h.size() < 3 || h.back() != ']') return false;
    for (std::size_t i = 1; i + 1 < h.size(); ++i) {
      const char c = h[i];
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    return true;
  }
  // A colon, slash or at sign fails here, so "mail:25" is refused and the port has to come from
  // its own setting.
  for (char c : h)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
      return false;
  return h.front() != '-' && h.front() != '.';
}

// What may leave as a message: never the password, whatever a library quoted back.
std::string withoutPassword(std::string text, const std::string& password) {
  // An empty password would match at every position, and the loop below would insert stars without
  // end.
  if (password.empty()) return text;
  // The search resumes after the three stars, so a password that is itself "*" does not match its
  // own replacement.
  for (auto at = text.find(password); at != std::string::npos; at = text.find(password, at + 3))
    text.replace(at, password.size(), "***");
  return text;
}

// The checks sendMail repeats for settings made by hand; `where` names their source.
void checkSettings(const MailSettings& s, const std::string& where) {
  // The server's text is never quoted back: it may hold the very password refused here.
  if (s.server.find('@') != std::string::npos)
    throw OutputError("el servidor de correo " + where +
                      " lleva usuario o clave (\"usuario:clave@\"): indique solo el nombre "
                      "del servidor, el usuario en user= y la clave por KAPOR_SMTP_PASSWORD o "
                      "un archivo de credenciales");
  if (!plainHost(s.server))
    throw OutputError("el servidor de correo " + where +
                      " no es un nombre ni una dirección de servidor (el puerto va en port=)");
  if (!s.user.empty() && !s.starttls)
    throw OutputError("un inicio de sesión SMTP necesita STARTTLS: la clave del usuario " + s.user +
                      " viajaría sin cifrar; ponga starttls=yes " + where);
}

// The extension is lowered first, so ".PDF" and ".pdf" give the same type; unlisted extensions go
// as plain bytes.
const char* contentType(const std::string& path) {
  std::string ext = lower(std::filesystem::path(path).extension().string());
  if (ext == ".wmf") return "image/wmf";
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".xlsx") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  return "application/octet-stream";
}

}  // namespace

std::string readCredentialsFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw OutputError("no se pudo leer el archivo de credenciales SMTP " + path + ": " +
                      std::strerror(errno));
  // Any permission bit for group or others is enough to refuse: 0640 fails, 0600 and 0400 pass.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    throw OutputError("el archivo de credenciales SMTP " + path +
                      " lo pueden leer otros: déjelo solo a su dueño (chmod 600)");
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line))
    throw OutputError("no se pudo leer el archivo de credenciales SMTP " + path);
  // getline leaves the carriage return of a file with Windows line ends, and it would otherwise
  // become part of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

MailSettings mailSettings(const IniFile& ini) {
  MailSettings s;
  s.server = trim(ini.get("mail", "server"));
  if (s.server.empty())
    throw OutputError("no hay servidor de correo: ponga server en la sección [mail] de " +
                      ini.path());
  std::string port = trim(ini.get("mail", "port", "25"));
  // `end` stops at the first character that is not part of the number, so "25x" is refused. A
  // number too large for long is clamped to its limit and fails the range check.
  char* end = nullptr;
  long p = std::strtol(port.c_str(), &end, 10);
  if (port.empty() || *end != '\0' || p < 1 || p > 65535)
    throw OutputError("el puerto de correo de " + ini.path() + " no es un puerto: " + port);
  s.port = static_cast<int>(p);
  std::string tls = lower(trim(ini.get("mail", "starttls", "yes")));
  // Only these four words turn STARTTLS off; a misspelled value leaves it required.
  s.starttls = !(tls == "no" || tls == "0" || tls == "false" || tls == "off");
  s.sender = trim(ini.get("mail", "sender"));
  if (!plainAddress(s.sender))
    throw OutputError("no hay una dirección de remitente válida en la sección [mail] de " +
                      ini.path());
  s.user = trim(ini.get("mail", "user"));
  // The key's mere presence is an error, even when the environment supplies a password.
  if (ini.has("mail", "password"))
    throw OutputError("la clave escrita en " + ini.path() +
                      " no se usa: quítela y use KAPOR_SMTP_PASSWORD o un archivo de "
                      "credenciales");
  // An empty variable counts as unset and falls through to the file. When the variable has a
  // value, the file is not opened at all.
  if (const char* env = std::getenv("KAPOR_SMTP_PASSWORD"); env && *env) {
    s.password = env;
  } else if (std::string file = trim(ini.get("mail", "credentials")); !file.empty()) {
    s.password = readCredentialsFile(file);
  }
  if (!s.user.empty() && s.password.empty())
    throw OutputError("no hay clave SMTP para el usuario " + s.user +
                      ": use KAPOR_SMTP_PASSWORD o credentials en [mail]");
  checkSettings(s, "de la sección [mail] de " + ini.path());
  return s;
}

void sendMail(const MailSettings& s, const MailMessage& msg) {
  checkSettings(s, "de la configuración del correo");
  if (msg.to.empty()) throw OutputError("el correo no tiene destinatario");
  for (const auto& a : msg.to)
    if (!plainAddress(a)) throw OutputError("no es una dirección de correo: " + a);
  // Initialized once, on the first call that gets this far; a failure is remembered and makes each
  // later call throw.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) throw OutputError("no arrancó la biblioteca de correo");
  // The handle writes into its error buffer until it is cleaned up: the buffer outlives it.
  char error[CURL_ERROR_SIZE] = {};
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw OutputError("no arrancó la biblioteca de correo");
  CURL* c = curl.get();
  const std::string where = s.server + ":" + std::to_string(s.port);
  const std::string url = "smtp://" + where;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
  // CURLUSESSL_ALL makes the transfer fail if the server does not offer TLS, instead of going on
  // in clear text. CURLUSESSL_NONE gets here only without a user, since checkSettings refuses a
  // login without STARTTLS.
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   static_cast<long>(s.starttls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  // Both limits are in seconds: 20 to connect and 300 for the whole transfer, attachments
  // included.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 300L);
  // Keeps libcurl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (!s.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, s.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, s.password.c_str());
  }
  const std::string from = "<" + s.sender + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  // libcurl keeps pointers to these lists instead of copying them, so they must live until the
  // transfer is over.
  Slist rcpt, headers;
  std::string toHeader;
  // Each recipient goes in twice: bracketed in the envelope, which decides delivery, and in the To
  // header, which is what readers see.
  for (const auto& a : msg.to) {
    append(rcpt, "<" + a + ">");
    toHeader += (toHeader.empty() ? "" : ", ") + a;
  }
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  append(headers, "From: " + s.sender);
  append(headers, "To: " + toHeader);
  append(headers, "Subject: " + headerText(msg.subject));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  // Declared after the handle, so it is freed before it.
  std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(c));
  curl_mimepart* body = curl_mime_addpart(mime.get());
  curl_mime_data(body, msg.body.c_str(), CURL_ZERO_TERMINATED);
  curl_mime_type(body, "text/plain; charset=UTF-8");
  for (const auto& file : msg.attachments) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    // The content is read during the transfer, so the file must stay in place until
    // curl_easy_perform returns. A file that cannot be read throws here, before anything is sent.
    if (curl_mime_filedata(part, file.c_str()) != CURLE_OK)
      throw OutputError("no se pudo adjuntar " + file + ": no se puede leer");
    // Gives the recipient the bare file name, without the local directories.
    curl_mime_filename(part, std::filesystem::path(file).filename().string().c_str());
    curl_mime_type(part, contentType(file));
    curl_mime_encoder(part, "base64");
  }
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    // The error buffer can stay empty on some failures; the generic text for the code then stands
    // in.
    std::string reason = error[0] ? error : curl_easy_strerror(rc);
    if (code > 0) reason += " (the server answered " + std::to_string(code) + ")";
    // The password is removed from the finished text, so a server reply quoted in the reason is
    // covered as well.
    throw OutputError(withoutPassword(
        "the e-mail could not be sent through " + where + ": " + reason, s.password));
  }
}

}  // namespace kapor::runtime
