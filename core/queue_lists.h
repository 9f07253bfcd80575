// The queue lists: doubly linked through the job records (NextJob,
// PreviousJob), with head and tail in the queue table. Every operation here
// runs under the library lock.
#pragma once

#include <cstdint>

namespace dyx {

// Takes a Queued job out of its list: Ripping, or Waiting when ripped. 0; -5
// when the job is not Queued; a record store code.
int32_t RemoveFromList(int32_t job);
// Links a Queued or Relinking job at the head of q. 0; -12; -2; a store code.
int32_t LinkAtHead(int32_t job, int32_t q);
// Appends the job at the tail of q and keeps the printed queue to its limit.
int32_t AppendToQueue(int32_t job, int32_t q);
// Places a Queued job behind the first `position` jobs of q.
int32_t InsertAtPosition(int32_t job, int32_t q, int32_t position);
// Number of jobs in q's list (a damaged, cyclic list counts at most 10000).
int32_t ListLength(int32_t q);

}  // namespace dyx
