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
  // Each step takes the link it follows from the record in the store, the
  // steps that change nothing under one take of the store lock; the record
  // is copied only when the job has to be made Queued. A walk starts with a
  // look at `from` (never made Queued here) and ends at the last job it
  // reached, in `end`; false when a step finds no record.
  auto walk = [&](int32_t from, bool backward, int32_t &end) {
    end = from;
    bool start = true;
    int32_t steps = 0, link = kNoJob;
    for (int32_t at = from;;) {
      bool adopt = false;
      const int32_t rc = store.PeekEach(at, [&](int32_t job, const JobRecord &record) {
        link = backward ? record.PreviousJob : record.NextJob;
        if (!start) {
          end = job;
          ++steps;
          if (record.JobState != DYX_STATE_QUEUED) {
            r = record;
            adopt = true;
          }
        }
        start = false;
        return adopt || link == kNoJob || steps >= kMaxJobs ? kNoJob : link;
      });
      if (rc != 0) return false;
      if (adopt) {
        r.JobState = DYX_STATE_QUEUED;
        store.Write(end, r);
        First().Saw(end, r.QueueNumber);
      }
      if (link == kNoJob || steps >= kMaxJobs) return true;
      at = link;
    }
  };
  int32_t head = kNoJob, tail = kNoJob;
  if (!walk(first, true, head)) return -6;
  if (!walk(head, false, tail)) return -7;
  d.head = head;
  d.tail = tail;
  table.Touch(q);
  return 0;
}

}  // namespace dyx
