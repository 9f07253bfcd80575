// Start-ups in processes of their own: the library's state initialises once
// per process, so a test that starts it many times forks a child for each
// start. The parent must not have started the runtime itself.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace dyxtest {

struct Child {
  pid_t pid = -1;
  int report = -1;  // read end: the child's report, ended by a NUL byte
};

// Forks; the child runs body(write end) and exits with 0 when it returns.
inline Child StartChild(const std::function<void(int report)> &body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    body(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return {};
  }
  return {pid, fds[0]};
}

// Sends a report from the child: the text and its NUL.
inline void SendReport(int fd, const std::string &text) {
  const std::string bytes = text + '\0';
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) _exit(3);
    at += static_cast<size_t>(n);
  }
}

// The child's report, or nothing when it did not come within the time (the
// child died, or hangs).
inline std::optional<std::string> ReadReport(const Child &child, int timeoutMs) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{child.report, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    const ssize_t n = read(child.report, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    text.append(buffer, static_cast<size_t>(n));
    const size_t end = text.find('\0');
    if (end != std::string::npos) return text.substr(0, end);
  }
}

// Kills the child (if it still runs) and reaps it; its wait status.
inline int EndChild(Child &child, bool kill = true) {
  if (child.pid <= 0) return -1;
  if (kill) ::kill(child.pid, SIGKILL);
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.report);
  child = {};
  return status;
}

// Runs body in a child and returns its report; a child that dies or hangs
// gives a text that says so.
inline std::string InChild(const std::function<std::string()> &body, int timeoutMs = 60000) {
  Child child = StartChild([&](int fd) { SendReport(fd, body()); });
  if (child.pid <= 0) return "fork failed";
  std::optional<std::string> report = ReadReport(child, timeoutMs);
  // The report is all that is wanted: the child is not waited for (a
  // sanitizer's exit can take a second).
  const int status = EndChild(child);
  if (report) return *report;
  if (WIFSIGNALED(status)) return "the child died by signal " + std::to_string(WTERMSIG(status));
  return "the child gave no report (exit " + std::to_string(WEXITSTATUS(status)) + ")";
}

}  // namespace dyxtest
