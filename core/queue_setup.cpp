#include "core/queue_setup.h"

#include <algorithm>
#include <iterator>

#include "core/queue_table.h"
#include "core/record_store.h"

namespace dyx {
namespace {

// The lowest Queued job of every queue, found in one pass over the records at
// the first set-up (the records end at the first that cannot be read) and kept
// up to date as set-ups make further jobs Queued, so that each queue's set-up
// answers from it instead of reading the store once more.
struct FirstQueued {
  bool scanned = false;
  int32_t job[kNumQueues];

  void Scan() {
    scanned = true;
    std::fill(std::begin(job), std::end(job), kNoJob);
    JobRecord r;
    for (int32_t j = 0; j < kMaxJobs; ++j) {
      if (RecordStore::Instance().Read(j, r) != 0) break;
      if (r.JobState == DYX_STATE_QUEUED) Saw(j, r.QueueNumber);
    }
  }
  void Saw(int32_t j, int32_t q) {
    if (QueueInRange(q) && (job[q] == kNoJob || j < job[q])) job[q] = j;
  }
};

FirstQueued &First() {
  static FirstQueued *first = new FirstQueued();
  return *first;
}

}  // namespace

void KnowFirstQueued(const int32_t (&first)[8]) {
  First().scanned = true;
  std::copy(std::begin(first), std::end(first), std::begin(First().job));
}

int32_t SetUpQueue(int32_t q) {
  RecordStore &store = RecordStore::Instance();
  QueueTable &table = QueueTable::Instance();
  QueueDescriptor &d = table.Queue(q);
  d.head = d.tail = kNoJob;

  if (!First().scanned) First().Scan();
  JobRecord r;
  const int32_t first = First().job[q];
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
      First().Saw(job, r.QueueNumber);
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
