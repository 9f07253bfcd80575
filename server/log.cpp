// One write per line, so lines of several threads never mix.
#include "server/log.h"

#include <unistd.h>

namespace dyxd {

void Log(const std::string &line) {
  std::string text = "dyxd: ";
  for (const char c : line) text += (c == '\n' || c == '\r') ? ' ' : c;
  text += '\n';
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + at, text.size() - at);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

}  // namespace dyxd
