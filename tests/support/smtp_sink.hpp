#pragma once
// E-mail in tests: a local SMTP server on loopback that keeps each message it takes, and ports
// for a server nobody answers.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/database.hpp"

namespace kapor::test {

// A loopback port nobody listens on (at the moment it is asked).
int freePort();
// Whether something accepts connections on the loopback port.
bool accepts(int port);

// An SMTP sink (python3's aiosmtpd) on a free loopback port, keeping every message in a maildir
// of its own; stopped when it goes. Whether it started is `accepts(port)`.
class SmtpSink {
 public:
  SmtpSink();
  ~SmtpSink();
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int port() const { return port_; }
  // The messages taken so far, whole, in no particular order.
  std::vector<std::string> messages() const;
  // The [mail] section of a KAPOR.INI that sends to this sink without a login.
  std::string ini() const;

 private:
  TempDir dir_{"smtp_sink"};
  int port_ = freePort();
  pid_t pid_ = -1;
};

}  // namespace kapor::test
