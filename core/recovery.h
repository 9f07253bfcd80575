// Bringing the queues back at start-up from what the record file holds.
#pragma once

#include <cstdint>

namespace dyx {

class RecordImage;
class SpoolListing;

// Reads the record file into `image` (its journal applied), then checks and
// repairs the queue links in the image and in the file, before the record
// store opens it. 1 when the file was changed, 0 when not, -1 when it could
// not be read.
int32_t CheckRecordLinks(RecordImage &image);

// Decides for every job found in the store whether it is destroyed, left as
// it is or linked into a queue again, and re-arms print times of held jobs.
// Returns 0, or -1 when "dqWaitSem" cannot be had (the start-up fails).
int32_t RecoverJobs(SpoolListing &listing);

// Clears Ripped on the printed queue's jobs, trims it to its limit, and
// switches it off when the printed queue is not enabled.
void FixUpPrintedQueue();

// Sets every real job's NumJobPointers to the number of jobs in use that
// print from its files, and destroys a job parked in the invisible queue
// until its last user was gone when no user is left.
void RecountRealJobUsers();

// Checks, after all of the above, that every configured queue is one clean
// list (links match both ways, each job in one list, its queue that list's,
// every Queued job of the queue in it) and links a queue again where it is
// not. True when anything was repaired.
bool RepairQueueLists();

}  // namespace dyx
