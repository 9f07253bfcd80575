/*
 * Raises SIGKILL when the step equals the one name read from the environment at the first call;
 * unset or empty matches nothing.
 */
#include "server/crash_point.h"

#include <signal.h>

#include <cstdlib>
#include <string>

namespace dyxd {

void CrashPoint(const char *step) {
  static const std::string chosen = [] {
    const char *v = std::getenv("DYXD_CRASH_AT");
    return std::string(v != nullptr ? v : "");
  }();
  if (!chosen.empty() && chosen == step) raise(SIGKILL);
}

}  // namespace dyxd
