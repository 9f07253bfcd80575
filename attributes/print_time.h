// Print-time scheduling inside the library: arming a job's alert when the
// library lock is already held (start-up recovery re-arms held jobs).
#pragma once

#include <cstdint>

namespace dyx {

// Cancels the job's armed alert, if any, and arms a new one for `time` when it
// is greater than 0 (otherwise the job is left without one); the new alert's
// identifier is stored in the job's cronId. The caller holds the library lock.
// 0; -6 when print-time scheduling is not available on this server; -7 when
// the scheduler could not arm the alert.
int32_t ArmPrintTime(int32_t job, int32_t time);

// Stores the print time (time > 0, PrintTimeSet on) or takes it away (both
// cleared), as DYXSetJobPrintTime does, without arming anything. The caller
// holds the library lock. 0; -6 when scheduling is not available (nothing
// changes); a record store code.
int32_t SetPrintTime(int32_t job, int32_t time);

}  // namespace dyx
