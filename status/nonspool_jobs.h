// The jobs that the print pipeline is processing without a spooled record.
// The status service sees them as job numbers from 10000 up (10000 plus the
// pipeline's tracking key), behind the spooled jobs 0..9999.
#pragma once

#include <cstdint>

#include "core/job_record.h"

namespace dyx {

constexpr int32_t kNonSpoolBase = kMaxJobs;  // 10000 + tracking key
// The largest tracking key that still has a job number of its own.
constexpr int32_t kMaxNonSpoolKey = INT32_MAX - kNonSpoolBase;

// The stages of the pipeline as the monitor's stage lists give them.
constexpr int32_t kStageRipping = 0;   // 1 pair
constexpr int32_t kStageWaiting = 1;   // 32 pairs
constexpr int32_t kStagePrinting = 2;  // 16 pairs
constexpr int32_t kStageSelected = 3;  // 1 pair
constexpr int32_t kStageJobSet = 4;    // 8 pairs
constexpr int32_t kStagePairsRoom = 64;  // what every caller gives the runtime

// A pipeline entry without a job number: a tracking key that can be shown as
// a job number, and the state of the stage it was found in.
struct NonSpoolJob {
  int32_t key;
  int32_t state;
};

constexpr int32_t kMaxNonSpoolJobs = 1 + 32 + 16;

struct NonSpoolJobs {
  int32_t count = 0;
  NonSpoolJob jobs[kMaxNonSpoolJobs];

  // The index of the key in ripping, waiting, printing order, or -1.
  int32_t Find(int32_t key) const;
};

// True when the key can be shown as a job number above the spooled ones.
inline bool PresentableKey(int32_t key) { return key >= 0 && key <= kMaxNonSpoolKey; }

// One stage list from the monitor (kind 0..4) into `pairs` (room for 64
// pairs, preset to (-1, -1)). False when no monitor answered.
bool ReadStageList(int32_t kind, int32_t (&pairs)[2 * kStagePairsRoom]);

// The non-spool jobs of the ripping slot, the waiting list and the printing
// table, each key once (its first stage wins). False when no monitor answered:
// the caller then knows of no non-spool jobs, and `out` is empty.
bool CollectNonSpoolJobs(NonSpoolJobs &out);

// The queue of the direct type, which non-spool jobs are shown in; -1 while
// there is none. Once a queue has been found it stays the answer.
int32_t NonSpoolQueue();

// A non-spool job's record, built from the monitor's 164-byte tracking record.
void BuildNonSpoolRecord(const NonSpoolJob &job, const unsigned char *info, int32_t queue,
                         JobRecord &out);

}  // namespace dyx
