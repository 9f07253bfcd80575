// Where a job stands as a print client sees it (the IPP job states: pending,
// pending-held, processing, completed, canceled, aborted) and why, derived
// from its record and its queue in this one place for IPP, the status page
// and dyxq alike.
#pragma once

#include <cstdint>
#include <string>

namespace dyxviews {

enum class Phase {
  Pending = 3,      // queued where it may print
  PendingHeld = 4,  // in a hold queue, a queue that does not print, or waiting for its time
  Processing = 5,   // ripping or printing
  Completed = 9,    // printed
  Canceled = 7,     // removed before it printed (known from the history only)
  Aborted = 8,      // its print failed
};

struct JobPhase {
  Phase phase = Phase::Pending;
  const char *reason = "none";  // the job-state-reasons keyword
};

// The phase of a job from its record's state, queue, attribute bits and print
// time, `now` on the runtime clock; `inPrint` when the print pipeline holds it.
JobPhase PhaseOf(int32_t state, int32_t queue, uint32_t attributes, int32_t printTime, int32_t now,
                 bool inPrint);
// "pending", "pending-held", ... as IPP names the states.
const char *PhaseName(Phase phase);
// Ended: completed, canceled or aborted.
bool Ended(Phase phase);

}  // namespace dyxviews
