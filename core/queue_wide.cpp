// Operations over many jobs: walks over the whole store or one queue, and the
// clearing of queues. Most are built from framed exports and take the library
// lock once per step, so other callers interleave with a long walk.
#include <cstring>
#include <vector>

#include "core/frame.h"
#include "core/job_lifecycle.h"
#include "core/queue_table.h"
#include "core/queue_wide.h"
#include "core/record_store.h"

namespace dyx {

int32_t WalkQueueLocked(int32_t q, const std::function<int32_t(JobRecord &, int32_t)> &visit) {
  QueueTable &table = QueueTable::Instance();
  if (!table.Valid(q)) return 0;
  // Each job is visited once: a job parked again at the tail of the same
  // queue (a referenced job in the invisible queue) must not be met twice.
  std::vector<bool> seen(kMaxJobs, false);
  JobRecord r;
  int32_t count = 0;
  for (int32_t job = table.Head(q); ValidJobNumber(job) && !seen[job];) {
    seen[job] = true;
    if (RecordStore::Instance().Read(job, r) != 0) break;
    const int32_t next = r.NextJob;
    ++count;
    if (visit && visit(r, count) != 0) break;
    job = next;
  }
  return count;
}

}  // namespace dyx

using namespace dyx;

namespace {

// The walk over all records, step by step through the framed read.
int32_t ForAll(const std::function<int32_t(DYXJobRecord &, int32_t)> &visit) {
  DYXJobRecord r;
  int32_t count = 0;
  for (int32_t job = 0; job < kMaxJobs; ++job) {
    const int32_t rc = DYXReadJobRecord(job, &r);
    if (rc == DYX_E_SHUT_DOWN) return -1;
    if (rc != 0) break;
    if (r.JobState == DYX_STATE_UNUSED) continue;
    ++count;
    if (visit && visit(r, count) != 0) break;
  }
  return count;
}

void DestroyEvery(int32_t queue, const char *deviceName) {
  const bool anyDevice = deviceName == nullptr || deviceName[0] == '\0';
  ForAll([&](DYXJobRecord &r, int32_t) {
    if (queue != -1 && r.QueueNumber != queue) return 0;
    if (anyDevice || std::strcmp(deviceName, r.outputDevName) == 0)
      DYXDestroyJob(r.LocalJobNumber);
    return 0;
  });
}

}  // namespace

extern "C" DYX_EXPORT int32_t DYXForAllJobs(DYXJobCallback callback, int32_t argument) {
  return ForAll([&](DYXJobRecord &r, int32_t count) {
    return callback ? callback(&r, argument, count) : 0;
  });
}

extern "C" DYX_EXPORT int32_t DYXForJobsInQueue(int32_t queue, int32_t state,
                                                DYXJobCallback callback, int32_t argument) {
  if (DYXIsValidQueue(queue) == 0) return -1;
  DYXJobRecord r;
  int32_t count = 0;
  if (state == DYX_STATE_QUEUED) {
    // The next job is taken before the callback runs, so the callback may
    // move or destroy the job it is given. A damaged, cyclic list ends.
    for (int32_t job = DYXGetHead(queue); job != kNoJob && count < kMaxJobs;) {
      if (DYXReadJobRecord(job, &r) != 0) break;
      job = r.NextJob;
      ++count;
      if (callback && callback(&r, argument, count) != 0) break;
    }
    return count;
  }
  for (int32_t job = 0; job < kMaxJobs; ++job) {
    if (DYXReadJobRecord(job, &r) != 0) break;
    if (r.JobState != state) continue;
    ++count;
    if (callback && callback(&r, argument, count) != 0) break;
  }
  return count;
}

extern "C" DYX_EXPORT void DYXDeleteJobsInQueue(int32_t queue) {
  FramedCode(0, [&] {
    const int32_t last = QueueTable::Instance().numQueues;
    auto clear = [](int32_t q) {
      WalkQueueLocked(q, [](JobRecord &r, int32_t) {
        DestroyJob(r.LocalJobNumber);
        return 0;
      });
    };
    if (queue == -1) {
      for (int32_t q = 1; q <= last; ++q) clear(q);
    } else if (queue >= 1 && queue <= last) {
      clear(queue);
    }
    return 0;
  });
}

extern "C" DYX_EXPORT int32_t DYXWipeQueue(int32_t) {
  return FramedCode(DYX_E_SHUT_DOWN, [] { return 0; });
}

extern "C" DYX_EXPORT int32_t DYXQClearAllJobs(void) {
  if (DYXInitialize() != 0) return -1;
  DestroyEvery(-1, nullptr);
  return 0;
}

extern "C" DYX_EXPORT int32_t DYXQClearAllJobsFromQNumAndDevName(int32_t queue,
                                                                 const char *deviceName) {
  if (DYXInitialize() != 0) return -1;
  DestroyEvery(queue, deviceName);
  return 0;
}

extern "C" DYX_EXPORT int32_t DYXGetQueueNumFromType(int32_t type) {
  if (DYXInitialize() != 0) return -1;
  const int32_t last = DYXNumQueues();
  if (last < 1) return -1;
  // The last configured queue is searched too: it is as much a queue of its
  // type as any other.
  for (int32_t q = 0; q <= last; ++q)
    if (DYXGetQueueType(q) == type) return q;
  return -1;
}

extern "C" DYX_EXPORT int32_t DYXQClearAllJobsFromQType(int32_t type, const char *deviceName) {
  const int32_t q = DYXGetQueueNumFromType(type);
  if (q < 0) return -1;
  return DYXQClearAllJobsFromQNumAndDevName(q, deviceName);
}

extern "C" DYX_EXPORT int32_t DYXGetJobInfoWithQueueType(int32_t type, int32_t *head,
                                                         int32_t *tail, int32_t *count) {
  int32_t h = kNoJob, t = kNoJob, n = 0;
  const int32_t q = DYXGetQueueNumFromType(type);
  const int32_t first = q < 0 ? kNoJob : DYXGetHead(q);
  if (first >= 0) {
    h = first;
    for (int32_t job = first; job >= 0 && n < kMaxJobs; job = DYXGetNextJob(job)) {
      t = job;
      ++n;
    }
  }
  if (head) *head = h;
  if (tail) *tail = t;
  if (count) *count = n;
  return 0;
}
