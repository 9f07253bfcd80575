// Rebuilding a queue's head and tail from the records at start-up.
#pragma once

#include <cstdint>

namespace dyx {

// Finds the queue's list in the records and sets its head and tail; the first
// queue rebuilt initialises the record store. 0; -6 when a record cannot be
// read walking back, -7 walking forward.
int32_t SetUpQueue(int32_t q);

}  // namespace dyx
