// Runs a command and tells its wall time and its peak private memory: the resident anonymous
// pages (heap, stacks), sampled from /proc every millisecond. The peak resident set that
// /usr/bin/time reports counts the pages of files the process maps, so a report reading its
// database through a memory map would seem to hold the whole file.
//
//   peak_private -o FILE COMMAND [ARG...]
//
// FILE gets one line, "SECONDS PEAK_KB", as /usr/bin/time -f "%e %M" but to the millisecond (the
// floors of many reports are a few hundredths of a second); the exit status is the
// command's.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

// RssAnon of a running process, in KiB; -1 once it cannot be read.
long rssAnon(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[1], "-o") != 0) {
    std::fprintf(stderr, "usage: peak_private -o FILE COMMAND [ARG...]\n");
    return 2;
  }
  const char* out = argv[2];
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("peak_private: fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[3], argv + 3);
    std::perror("peak_private: exec");
    _exit(127);
  }
  long peak = 0;
  int status = 0;
  while (true) {
    // Sampled before reaping: a process that has exited but is not reaped still shows its
    // status, with nothing resident.
    peak = std::max(peak, rssAnon(pid));
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) {
      std::perror("peak_private: waitpid");
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (FILE* f = std::fopen(out, "w")) {
    std::fprintf(f, "%.3f %ld\n", seconds, peak);
    std::fclose(f);
  } else {
    std::perror("peak_private: output file");
    return 2;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
