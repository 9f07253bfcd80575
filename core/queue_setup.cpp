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
    RecordStore &store = RecordStore::Instance();
    for (int32_t j = 0; j < kMaxJobs; ++j) {
      int32_t state = DYX_STATE_UNUSED, queue = 0;
      if (store.Peek(j, [&](const JobRecord &r) {
            state = r.JobState;
            queue = r.QueueNumber;
          }) != 0)
        break;
      if (state == DYX_STATE_QUEUED) Saw(j, queue);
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
  // Each step takes the links it follows from the record in the store; the
  // record is copied only when the job has to be made Queued.
  int32_t previous = kNoJob, next = kNoJob;
  bool adopted = false;
  auto step = [&](int32_t job) {
    adopted = false;
    return store.Peek(job, [&](const JobRecord &record) {
      previous = record.PreviousJob;
      next = record.NextJob;
      if (record.JobState != DYX_STATE_QUEUED) {
        r = record;
        adopted = true;
      }
    }) == 0;
  };
  auto adopt = [&](int32_t job) {
    if (adopted) {
      r.JobState = DYX_STATE_QUEUED;
      store.Write(job, r);
      First().Saw(job, r.QueueNumber);
    }
  };
  int32_t head = first;
  if (!step(head)) return -6;
  for (int32_t steps = 0; previous != kNoJob && steps < kMaxJobs; ++steps) {
    const int32_t before = previous;
    if (!step(before)) return -6;
    head = before;
    adopt(head);
  }
  int32_t tail = head;
  if (!step(tail)) return -7;
  for (int32_t steps = 0; next != kNoJob && steps < kMaxJobs; ++steps) {
    const int32_t after = next;
    if (!step(after)) return -7;
    tail = after;
    adopt(tail);
  }
  d.head = head;
  d.tail = tail;
  table.Touch(q);
  return 0;
}

}  // namespace dyx
