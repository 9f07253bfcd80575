#include "core/queue_setup.h"

#include "core/queue_table.h"
#include "core/record_store.h"

namespace dyx {

int32_t SetUpQueue(int32_t q) {
  RecordStore &store = RecordStore::Instance();
  QueueTable &table = QueueTable::Instance();
  QueueDescriptor &d = table.Queue(q);
  d.head = d.tail = kNoJob;

  JobRecord r;
  int32_t first = kNoJob;
  for (int32_t job = 0; job < kMaxJobs; ++job) {
    if (store.Read(job, r) != 0) break;
    if (r.QueueNumber == q && r.JobState == DYX_STATE_QUEUED) {
      first = job;
      break;
    }
  }
  if (first == kNoJob) {
    table.Touch(q);
    return 0;
  }

  // Every job met on the way belongs to the list, so it is made Queued. The
  // walks are bounded: a damaged, cyclic list must not hang the start-up.
  auto adopt = [&](int32_t job) {
    if (r.JobState != DYX_STATE_QUEUED) {
      r.JobState = DYX_STATE_QUEUED;
      store.Write(job, r);
    }
  };
  int32_t head = first;
  if (store.Read(head, r) != 0) return -6;
  for (int32_t steps = 0; r.PreviousJob != kNoJob && steps < kMaxJobs; ++steps) {
    const int32_t previous = r.PreviousJob;
    if (store.Read(previous, r) != 0) return -6;
    head = previous;
    adopt(head);
  }
  int32_t tail = head;
  if (store.Read(tail, r) != 0) return -7;
  for (int32_t steps = 0; r.NextJob != kNoJob && steps < kMaxJobs; ++steps) {
    const int32_t next = r.NextJob;
    if (store.Read(next, r) != 0) return -7;
    tail = next;
    adopt(tail);
  }
  d.head = head;
  d.tail = tail;
  table.Touch(q);
  return 0;
}

}  // namespace dyx
