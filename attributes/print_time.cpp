// Print-time scheduling: a job given a print time waits in a hold queue until
// the scheduler's one-shot alert for that time moves it to the first normal
// queue.
#include "attributes/print_time.h"

#include <atomic>
#include <cstring>

#include "attributes/record_edit.h"
#include "core/frame.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"

using namespace dyx;

namespace {

// The configuration manager's feature that allows print times on this server.
constexpr int32_t kPrintTimeFeature = 34;

// Asked once; the answer holds for the life of the process.
bool SchedulingAvailable() {
  static const bool available = cfgQueryFeature(kPrintTimeFeature) != 0;
  return available;
}

// The first valid normal queue, found at the first alert that can find one.
std::atomic<int32_t> firstNormalQueue{-1};

int32_t FirstNormalQueue() {
  int32_t queue = firstNormalQueue.load();
  if (queue != -1) return queue;
  for (int32_t q = 0; q < kNumQueues; ++q) {
    if (DYXIsValidQueue(q) == 1 && DYXGetQueueType(q) == DYX_QTYPE_NORMAL) {
      firstNormalQueue.store(q);
      return q;
    }
  }
  return -1;
}

// The alert function. It runs on the scheduler's task without the library
// lock; each step is a framed export, so another task may change the job
// between the steps.
void PrintTimeDue(void *data) {
  if (data == nullptr) return;
  int32_t job;
  std::memcpy(&job, data, sizeof job);
  const int32_t queue = FirstNormalQueue();
  if (queue == -1) return;  // nowhere to print yet: the next alert looks again
  DYXJobAttributeResetMask(job, DYX_ATTR_PRINT_TIME_SET);
  DYXJobRecord r;
  if (DYXReadJobRecord(job, &r) != 0) return;
  // A job taken out of the hold queue meanwhile stays where it is. A destroyed
  // job still names the queue it was in, so its state is what tells.
  if (r.JobState == DYX_STATE_UNUSED || DYXGetQueueType(r.QueueNumber) != DYX_QTYPE_HOLD) return;
  DYXInsertJob(job, queue, 9999);
  // Wake the component that waits for queued work.
  const int32_t sem = S_KvSemGet("dqWaitSem", 0, 0);
  if (sem != -1) {
    S_KvSemGive(sem);
    S_KvSemDestroy(sem);  // drops the user this get added; the semaphore lives on
  }
}

// Arms a one-shot alert for the job at `time`: 0 with its identifier in `id`,
// or -7 when the scheduler cannot take it.
int32_t ArmAlert(int32_t job, int32_t time, int32_t &id) {
  CronAlert *alert = cronAllocAlertStruct();
  if (alert == nullptr) return DYX_E_NO_MEM;
  // The scheduler keeps its own copy of the job number.
  const int32_t data = job;
  if (cronSetAlertTimeOnce(alert, time) != 0 ||
      cronSetAlertFunction(alert, PrintTimeDue, &data, sizeof data) != 0 ||
      cronActivate(alert, &id) != 0) {
    // A description that was never activated cannot be given back to the
    // scheduler; it is lost, which only happens when memory has run out.
    id = -1;
    return DYX_E_NO_MEM;
  }
  return 0;
}

}  // namespace

namespace dyx {

int32_t ArmPrintTime(int32_t job, int32_t time) {
  if (!SchedulingAvailable()) return DYX_E_NOT_SUPPORTED;
  RecordStore &store = RecordStore::Instance();
  JobRecord r;
  if (store.Read(job, r) == 0 && r.cronId != -1) cronCancelAlert(r.cronId);
  int32_t id = -1;
  const int32_t rc = time > 0 ? ArmAlert(job, time, id) : 0;
  // A job that cannot be read keeps no identifier; its alert still fires.
  if (store.Read(job, r) == 0) {
    r.cronId = id;
    store.Write(job, r);
  }
  return rc;
}

int32_t SetPrintTime(int32_t job, int32_t time) {
  if (!SchedulingAvailable()) return DYX_E_NOT_SUPPORTED;
  return ChangeRecord(job, [&](JobRecord &r) {
    if (time > 0) {
      r.JobAttribute |= DYX_ATTR_PRINT_TIME_SET;
      r.jobPrintTime = time;
    } else {
      r.JobAttribute &= ~DYX_ATTR_PRINT_TIME_SET;
      r.jobPrintTime = 0;
    }
  });
}

}  // namespace dyx

extern "C" DYX_EXPORT int32_t DYXSetJobPrintTime(int32_t job, int32_t time) {
  // The alert is armed by the caller's DYXActivateJobCron that follows.
  return FramedCode(DYX_E_SHUT_DOWN, [&] { return SetPrintTime(job, time); });
}

extern "C" DYX_EXPORT int32_t DYXGetJobPrintTime(int32_t job) {
  return FramedCode(0, [&]() -> int32_t {
    JobRecord r;
    if (RecordStore::Instance().Read(job, r) != 0) return -1;
    return r.jobPrintTime;
  });
}

extern "C" DYX_EXPORT int32_t DYXActivateJobCron(int32_t job, int32_t time) {
  return FramedCode(DYX_E_SHUT_DOWN, [&] { return ArmPrintTime(job, time); });
}

extern "C" DYX_EXPORT int32_t DYXGetJobCronId(int32_t job, int32_t *cronId) {
  if (cronId == nullptr) return DYX_E_PARAM;
  *cronId = -1;
  return FramedCode(DYX_E_SHUT_DOWN, [&]() -> int32_t {
    return WithRecord(job, [&](const JobRecord &r) -> int32_t {
      *cronId = r.cronId;
      return 0;
    });
  });
}
