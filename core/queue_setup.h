// Rebuilding a queue's head and tail from the records at start-up.
#pragma once

#include <cstdint>

namespace dyx {

// Finds the queue's list in the records and sets its head and tail; the first
// queue rebuilt initialises the record store. 0; -6 when a record cannot be
// read walking back, -7 walking forward.
int32_t SetUpQueue(int32_t q);

// The lowest Queued job of every queue as the link check found them in the
// record file (kNoJob for none), so that the set-ups need not read every
// record once more. Without it the first set-up finds them itself.
void KnowFirstQueued(const int32_t (&first)[8]);

}  // namespace dyx
