// One write per line, so lines of several threads never mix.
#include "server/log.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace dyxd {

std::string LogTime() {
  // Both parts come from this one reading, so seconds and milliseconds cannot disagree across a
  // second boundary.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  // The fraction overwrites strftime's terminating null at text[19]; 7 ms gives ".007Z".
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
  return text;
}

void Log(const std::string &line) {
  std::string text = LogTime() + " dyxd: ";
  // Each CR or LF becomes one space, so a message cannot split into two entries.
  for (const char c : line) text += (c == '\n' || c == '\r') ? ' ' : c;
  text += '\n';
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + at, text.size() - at);
    // A short write loops for the rest; an error drops what is left, unreported.
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

}  // namespace dyxd
