// The last step of the start-up: whatever the record file held, every queue
// leaves it as one clean list. The link check repairs the file before the
// store opens it, but the steps after it (queue set-up, recovery, the printed
// queue's trim) act on records that may still be damaged in other ways (a
// queue number outside the table, links into another queue). So the result
// is checked as a whole, from one read of the file once the store has written
// everything back, and a queue that is not one clean list is linked again.
#include <algorithm>
#include <vector>

#include "core/job_lifecycle.h"
#include "core/queue_table.h"
#include "core/record_image.h"
#include "core/record_file_scan.h"
#include "core/record_store.h"
#include "core/recovery.h"
#include "core/settings.h"

namespace dyx {
namespace {

struct Placed {
  int32_t state, queue, next, previous, arrival;
};

// A record as the store reads it: links to itself cut.
Placed PlacedOf(int32_t job, const JobRecord &r) {
  const bool self = r.NextJob == job || r.PreviousJob == job;
  return {r.JobState, r.QueueNumber, self ? kNoJob : r.NextJob, self ? kNoJob : r.PreviousJob,
          r.JobArrivedTime};
}

template <typename Records>
class ListCheck {
 public:
  explicit ListCheck(const Records &records)
      : records_(records), listedIn_(static_cast<size_t>(records.Size()), -1) {}

  Placed operator[](int32_t job) const { return PlacedOf(job, records_[job]); }
  // Walks q from its head: the jobs reached while the list is clean, in order.
  // False when the walk meets a fault or does not end at the queue's tail.
  bool Walk(int32_t q, std::vector<int32_t> &reached) {
    QueueTable &table = QueueTable::Instance();
    int32_t previous = kNoJob;
    for (int32_t at = table.Head(q); at != kNoJob; at = (*this)[at].next) {
      if (at < 0 || at >= size() || listedIn_[at] != -1) return false;
      const Placed p = (*this)[at];
      if (p.state != DYX_STATE_QUEUED || p.queue != q || p.previous != previous) return false;
      listedIn_[at] = static_cast<int8_t>(q);
      reached.push_back(at);
      previous = at;
    }
    return table.Tail(q) == previous;
  }
  bool Listed(int32_t job, int32_t q) const { return listedIn_[job] == q; }
  int32_t size() const { return records_.Size(); }

 private:
  const Records &records_;
  std::vector<int8_t> listedIn_;  // the queue whose walk reached the job, or -1
};

// What the check calls for, decided from the records as they are before any
// of it is done: each queue to link again with its order, and the Queued
// jobs of no queue in the table.
struct Repairs {
  std::vector<std::pair<int32_t, std::vector<int32_t>>> relink;
  std::vector<int32_t> unplaceable;
};

template <typename Records>
Repairs RepairsOf(const Records &records) {
  QueueTable &table = QueueTable::Instance();
  ListCheck<Records> check(records);
  std::vector<int32_t> reached[kNumQueues];
  bool clean[kNumQueues];
  for (int32_t q = 0; q < kNumQueues; ++q)
    clean[q] = !table.Valid(q) || check.Walk(q, reached[q]);

  // Jobs in other states (Preproc, Limbo) are left as they are, links and all.
  Repairs repairs;
  for (int32_t job = 0; job < check.size(); ++job) {
    const Placed p = check[job];
    if (p.state != DYX_STATE_QUEUED) continue;
    if (!QueueInRange(p.queue)) repairs.unplaceable.push_back(job);
    else if (table.Valid(p.queue) && !check.Listed(job, p.queue)) clean[p.queue] = false;
  }

  for (int32_t q = 0; q < kNumQueues; ++q) {
    if (clean[q]) continue;
    // The part of the list that was clean keeps its order; the jobs that
    // belong to q but were not reached follow by arrival.
    std::vector<int32_t> order = reached[q], rest;
    for (int32_t job = 0; job < check.size(); ++job) {
      const Placed p = check[job];
      if (p.state == DYX_STATE_QUEUED && p.queue == q && !check.Listed(job, q)) rest.push_back(job);
    }
    std::stable_sort(rest.begin(), rest.end(),
                     [&](int32_t a, int32_t b) { return check[a].arrival < check[b].arrival; });
    order.insert(order.end(), rest.begin(), rest.end());
    repairs.relink.emplace_back(q, std::move(order));
  }
  return repairs;
}

// Links the jobs of q in the given order and sets head and tail.
void Relink(int32_t q, const std::vector<int32_t> &order) {
  RecordStore &store = RecordStore::Instance();
  JobRecord r;
  for (size_t k = 0; k < order.size(); ++k) {
    if (store.Read(order[k], r) != 0) continue;
    r.PreviousJob = k == 0 ? kNoJob : order[k - 1];
    r.NextJob = k + 1 == order.size() ? kNoJob : order[k + 1];
    store.Write(order[k], r);
  }
  QueueTable &table = QueueTable::Instance();
  table.SetHead(q, order.empty() ? kNoJob : order.front());
  table.SetTail(q, order.empty() ? kNoJob : order.back());
  table.Touch(q);
}

void CutLinks(int32_t job) {
  RecordStore &store = RecordStore::Instance();
  JobRecord r;
  if (store.Read(job, r) != 0) return;
  r.NextJob = r.PreviousJob = kNoJob;
  store.Write(job, r);
}

}  // namespace

bool RepairQueueLists() {
  // The records as the store now holds them: the start-up's image once
  // everything is written back (the file as it is then), or a read of the
  // file where there is no image.
  RecordStore &store = RecordStore::Instance();
  Repairs repairs;
  if (!store.SeeImage([&](const RecordImage &image) { repairs = RepairsOf(image); })) {
    store.Flush();
    RecordFileCopy copy;
    if (!copy.Read(Settings().recordPath)) return false;
    repairs = RepairsOf(copy);
  }
  for (const auto &[q, order] : repairs.relink) Relink(q, order);
  // A Queued job of no queue in the table cannot be linked anywhere: it goes,
  // its links cut first so that its destruction unlinks nothing.
  for (int32_t job : repairs.unplaceable) {
    CutLinks(job);
    DestroyJob(job);
  }
  return !repairs.relink.empty() || !repairs.unplaceable.empty();
}

}  // namespace dyx
