#pragma once
// E-mail of the page files through SMTP. The password never comes from the INI file, never
// rides in the server's name, never leaves without TLS and is never written to a message.
#include <string>
#include <vector>

#include "base/ini.hpp"
#include "output/error.hpp"

namespace kapor::runtime {

struct MailSettings {
  std::string server;  // host name or address only; the message goes to smtp://server:port
  int port = 25;
  bool starttls = true;  // require STARTTLS before anything is sent
  std::string sender;
  std::string user;      // empty = no login
  std::string password;  // from KAPOR_SMTP_PASSWORD or the credentials file
};

struct MailMessage {
  std::vector<std::string> to;
  std::string subject;
  std::string body;
  std::vector<std::string> attachments;  // file paths
};

// [mail] of the module's INI: server, port, starttls (yes/no), sender, user, credentials (the
// path of a file whose first line is the password). KAPOR_SMTP_PASSWORD wins over the file.
// Throws OutputError when the settings cannot be used.
MailSettings mailSettings(const IniFile& ini);
// The first line of a credentials file; refused when the group or others may read it.
std::string readCredentialsFile(const std::string& path);

// Sends one message; throws OutputError with the server's reason when it fails, and before
// anything is sent when the settings would put a login in clear text.
void sendMail(const MailSettings& settings, const MailMessage& message);

}  // namespace kapor::runtime
