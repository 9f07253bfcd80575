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
#include "core/record_file_scan.h"
#include "core/record_store.h"
#include "core/recovery.h"
#include "core/settings.h"

namespace dyx {
namespace {

struct Placed {
  int32_t state, queue, next, previous, arrival;
};

// The records as the store now holds them, with the store's own reading of
// links to self (cut): the start-up's image once everything is written back
// (the file as it is then), or a read of the file where there is no image.
bool ReadImage(std::vector<Placed> &image) {
  image.reserve(kMaxJobs);  // grown in place: its pages are made once
  auto place = [&](int32_t job, const JobRecord &r) {
    const bool self = r.NextJob == job || r.PreviousJob == job;
    image.push_back({r.JobState, r.QueueNumber, self ? kNoJob : r.NextJob,
                     self ? kNoJob : r.PreviousJob, r.JobArrivedTime});
  };
  RecordStore &store = RecordStore::Instance();
  if (store.VisitImage(place)) return true;
  store.Flush();
  return ScanRecordFile(Settings().recordPath, place);
}

class ListCheck {
 public:
  explicit ListCheck(const std::vector<Placed> &image)
      : image_(image), listedIn_(image.size(), -1) {}

  // Walks q from its head: the jobs reached while the list is clean, in order.
  // False when the walk meets a fault or does not end at the queue's tail.
  bool Walk(int32_t q, std::vector<int32_t> &reached) {
    QueueTable &table = QueueTable::Instance();
    int32_t previous = kNoJob;
    for (int32_t at = table.Head(q); at != kNoJob; at = image_[at].next) {
      if (at < 0 || at >= size() || listedIn_[at] != -1) return false;
      const Placed &p = image_[at];
      if (p.state != DYX_STATE_QUEUED || p.queue != q || p.previous != previous) return false;
      listedIn_[at] = q;
      reached.push_back(at);
      previous = at;
    }
    return table.Tail(q) == previous;
  }
  bool Listed(int32_t job, int32_t q) const { return listedIn_[job] == q; }
  int32_t size() const { return static_cast<int32_t>(image_.size()); }

 private:
  const std::vector<Placed> &image_;
  std::vector<int32_t> listedIn_;
};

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
  std::vector<Placed> image;
  if (!ReadImage(image)) return false;
  QueueTable &table = QueueTable::Instance();
  ListCheck check(image);
  std::vector<int32_t> reached[kNumQueues];
  bool clean[kNumQueues];
  for (int32_t q = 0; q < kNumQueues; ++q)
    clean[q] = !table.Valid(q) || check.Walk(q, reached[q]);

  // Jobs in other states (Preproc, Limbo) are left as they are, links and all.
  std::vector<int32_t> unplaceable;
  for (int32_t job = 0; job < check.size(); ++job) {
    const Placed &p = image[job];
    if (p.state != DYX_STATE_QUEUED) continue;
    if (!QueueInRange(p.queue)) unplaceable.push_back(job);
    else if (table.Valid(p.queue) && !check.Listed(job, p.queue)) clean[p.queue] = false;
  }

  bool repaired = !unplaceable.empty();
  for (int32_t q = 0; q < kNumQueues; ++q) {
    if (clean[q]) continue;
    repaired = true;
    // The part of the list that was clean keeps its order; the jobs that
    // belong to q but were not reached follow by arrival.
    std::vector<int32_t> order = reached[q], rest;
    for (int32_t job = 0; job < check.size(); ++job)
      if (image[job].state == DYX_STATE_QUEUED && image[job].queue == q && !check.Listed(job, q))
        rest.push_back(job);
    std::stable_sort(rest.begin(), rest.end(),
                     [&](int32_t a, int32_t b) { return image[a].arrival < image[b].arrival; });
    order.insert(order.end(), rest.begin(), rest.end());
    Relink(q, order);
  }
  // A Queued job of no queue in the table cannot be linked anywhere: it goes,
  // its links cut first so that its destruction unlinks nothing.
  for (int32_t job : unplaceable) {
    CutLinks(job);
    DestroyJob(job);
  }
  return repaired;
}

}  // namespace dyx
