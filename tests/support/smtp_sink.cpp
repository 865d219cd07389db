/*
 * Runs a local mail server as a child process for tests that send mail. The constructor prepares
 * the mail folders, starts the server and waits until it accepts connections; ini() gives the
 * settings that point at it, messages() reads what arrived, and the destructor stops it.
 */
#include "support/smtp_sink.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace kapor::test {

namespace fs = std::filesystem;

int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port is left at zero, so bind lets the system choose a free one and getsockname reads it
  // back.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

SmtpSink::SmtpSink() {
  const fs::path mail = dir_.path() / "mail";
  for (const char* sub : {"tmp", "new", "cur"}) fs::create_directories(mail / sub);
  // Everything the child needs is made before the fork.
  const std::string listen = "127.0.0.1:" + std::to_string(port_);
  const std::string where = mail.string();
  pid_ = ::fork();
  // execl returns only on failure; _exit then ends the child without running the parent's exit
  // handlers.
  if (pid_ == 0) {
    ::execl("/usr/bin/python3", "python3", "-m", "aiosmtpd", "-n", "-l", listen.c_str(), "-c",
            "aiosmtpd.handlers.Mailbox", where.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Up to 100 tries, 100 ms apart, so about ten seconds at most.
  for (int i = 0; i < 100 && !accepts(port_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

SmtpSink::~SmtpSink() {
  // A failed fork leaves -1, which kill would take as every process it may signal. Waiting reaps
  // the child before the folder is removed.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::vector<std::string> SmtpSink::messages() const {
  std::vector<std::string> out;
  const fs::path fresh = dir_.path() / "mail" / "new";
  if (!fs::exists(fresh)) return out;
  // The files come in no particular order, so messages are not sorted by arrival.
  for (const auto& e : fs::directory_iterator(fresh)) {
    std::ifstream in(e.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

std::string SmtpSink::ini() const {
  return "[mail]\nserver=127.0.0.1\nport=" + std::to_string(port_) +
         "\nstarttls=no\nsender=kapor@example.com\n";
}

}  // namespace kapor::test
