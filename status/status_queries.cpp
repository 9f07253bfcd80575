// The status service's view of the jobs: the spooled jobs 0..9999 and, above
// them, the pipeline's jobs that have no spooled record. These calls take no
// lock of their own; each library call they make is framed by itself, so a
// walk simply follows whatever the queues and the pipeline hold at each step.
#include <cstring>

#include "core/frame.h"
#include "core/job_record.h"
#include "core/record_store.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "status/nonspool_jobs.h"

using namespace dyx;

namespace {

// The smallest spooled job number greater than `after`, or -1: what a walk
// over every record (DYXForAllJobs) would find, answered by the record store
// from memory in one framed call, so that a status walk over all jobs costs
// one step per job instead of a pass over the store per job.
int32_t NextSpooledJob(int32_t after) {
  int32_t next = kNoJob;
  const int32_t rc = FramedCode(DYX_E_SHUT_DOWN, [&] {
    return RecordStore::Instance().NextInUseAfter(after, next);
  });
  return rc == 0 ? next : kNoJob;
}

// Fills `record` (already zeroed) for the non-spool job number `job`. 0, or -1.
int32_t NonSpoolRecord(int32_t job, DYXJobRecord *record) {
  NonSpoolJobs jobs;
  if (!CollectNonSpoolJobs(jobs) || jobs.count == 0) return -1;
  const int32_t queue = NonSpoolQueue();
  auto *records = static_cast<DYXJobRecord *>(S_Calloc(jobs.count, sizeof(DYXJobRecord)));
  if (records == nullptr) return -1;
  unsigned char info[DYX_TRACKING_RECORD];
  int32_t found = -1;
  for (int32_t i = 0; i < jobs.count; ++i) {
    std::memset(info, 0, sizeof info);
    // The monitor went away since the stage lists were read: it knows of no
    // pipeline jobs any more, and asking on for each key would only wait.
    if (getNonSpoolJobIsInfo(jobs.jobs[i].key, info) < 0) {
      found = -1;
      break;
    }
    BuildNonSpoolRecord(jobs.jobs[i], info, queue, records[i]);
    if (found < 0 && records[i].LocalJobNumber == job) found = i;
  }
  if (found >= 0) std::memcpy(record, &records[found], sizeof *record);
  S_Free(records);
  return found >= 0 ? 0 : -1;
}

}  // namespace

extern "C" DYX_EXPORT int32_t DYXGetSNMPJobRecord(int32_t job, DYXJobRecord *record) {
  if (record == nullptr || job < -1) return -1;
  std::memset(record, 0, sizeof *record);
  if (job < kNonSpoolBase) return DYXReadJobRecord(job, record) == 0 ? 0 : -1;
  return NonSpoolRecord(job, record);
}

extern "C" DYX_EXPORT int32_t DYXGetSNMPJobPosInQueue(int32_t job) {
  if (job < -1) return -1;
  if (job < kNonSpoolBase) return DYXGetJobPosInQueue(job);
  NonSpoolJobs jobs;
  if (!CollectNonSpoolJobs(jobs)) return -1;
  return jobs.Find(job - kNonSpoolBase);
}

extern "C" DYX_EXPORT int32_t DYXGetSNMPJobRecordInternalJobNum(int32_t key, int32_t job,
                                                                DYXJobRecord *record) {
  if (job < 0) {
    if (key < 0 || key > kMaxNonSpoolKey) return -1;
    job = kNonSpoolBase + key;
  }
  return DYXGetSNMPJobRecord(job, record);
}

extern "C" DYX_EXPORT int32_t DYXGetProcessingJobInfo(int32_t stage, int32_t index, int32_t *job) {
  static const struct {
    int32_t kind, pairs;
  } kStages[] = {{kStageRipping, 1}, {kStageWaiting, 32}, {kStagePrinting, 16},
                 {kStageSelected, 1}, {kStageJobSet, 8}};
  if (job == nullptr || stage < 1 || stage > 5) return -1;
  const auto &s = kStages[stage - 1];
  if (index < 0 || index >= s.pairs) return -1;
  int32_t pairs[2 * kStagePairsRoom];
  if (!ReadStageList(s.kind, pairs)) return -1;
  const int32_t key = pairs[2 * index], number = pairs[2 * index + 1];
  if (key == -1) return -1;
  if (number != -1) {
    *job = number;
    return 0;
  }
  if (!PresentableKey(key)) return -1;  // no job number can show it
  *job = kNonSpoolBase + key;
  return 0;
}

extern "C" DYX_EXPORT int32_t DYXGetNextValidJobId(int32_t job, int32_t *next) {
  if (next == nullptr) return -1;
  if (job < kNonSpoolBase) {
    if (const int32_t spooled = NextSpooledJob(job); spooled != kNoJob) {
      *next = spooled;
      return 0;
    }
  }
  NonSpoolJobs jobs;
  if (!CollectNonSpoolJobs(jobs)) return -1;
  int64_t best = -1;
  for (int32_t i = 0; i < jobs.count; ++i) {
    const int64_t number = int64_t{kNonSpoolBase} + jobs.jobs[i].key;
    if (number > job && (best < 0 || number < best)) best = number;
  }
  if (best < 0) return -1;
  *next = static_cast<int32_t>(best);
  return 0;
}
