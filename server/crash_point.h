// Named steps where a test may have dyxd killed, to prove that a stop at any
// of them loses no job and prints none twice: DYXD_CRASH_AT=STEP in dyxd's
// environment makes the process SIGKILL itself when it reaches STEP.
#pragma once

namespace dyxd {

void CrashPoint(const char *step);

}  // namespace dyxd
