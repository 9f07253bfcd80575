// Walking the queues and the store through the public interface.
#include "common/queue_walk.h"

#include "common/job_views.h"
#include "common/names.h"
#include "dyx/dyx.h"

namespace dyxviews {
namespace {

// CollectQueues and CollectStore both take owner and title from here, so a job is named alike in
// both listings.
JobNames RecordNames(const DYXJobRecord &r) {
  return NamesOf(FieldText(r.UserDescriptor, sizeof r.UserDescriptor),
                 FieldText(r.JobDescriptor, sizeof r.JobDescriptor),
                 FieldText(r.LPDMachineName, sizeof r.LPDMachineName),
                 FieldText(r.SubmittedBy, sizeof r.SubmittedBy));
}

}  // namespace


std::vector<int32_t> QueueJobs(int32_t queue, std::optional<int32_t> *brokenAt) {
  std::vector<int32_t> jobs;
  // Indexed by job number, which is why the range test in the loop must come before the lookup.
  std::vector<bool> seen(DYX_MAX_JOBS, false);
  for (int32_t job = DYXGetHead(queue); job != -1; job = DYXGetNextJob(job)) {
    if (job < 0 || job >= DYX_MAX_JOBS || seen[static_cast<size_t>(job)] ||
        jobs.size() >= static_cast<size_t>(kWalkLimit)) {
      // Jobs gathered before the break are still returned: links 4, 9, 4 give {4, 9} and brokenAt
      // 4. A walk that ends at -1 leaves brokenAt untouched, so the caller should pass it empty.
      if (brokenAt != nullptr) *brokenAt = job;
      break;
    }
    seen[static_cast<size_t>(job)] = true;
    jobs.push_back(job);
  }
  return jobs;
}

std::vector<int32_t> ValidQueues() {
  std::vector<int32_t> queues;
  for (int32_t q = 0; q < DYX_NUM_QUEUES; ++q)
    if (DYXIsValidQueue(q) == 1) queues.push_back(q);
  return queues;
}

std::vector<QueueListing> CollectQueues(const std::vector<int32_t> &queues) {
  std::vector<QueueListing> listings;
  for (const int32_t q : queues) {
    QueueListing listing{q, {}};
    int32_t rank = 0;
    for (const int32_t job : QueueJobs(q)) {
      DYXJobRecord record{};
      // The entry starts with state -1 and empty fields, and ranks count from 1. A job whose
      // record can't be read keeps these values and is still listed, so later ranks don't shift.
      QueueEntry e{++rank, job, -1, {}, 0, {}, {}, 0, 0};
      if (DYXReadJobRecord(job, &record) == 0) {
        e.state = record.JobState;
        e.name = FieldText(record.UserDescriptor, sizeof record.UserDescriptor);
        e.size = record.JobSize64;
        const JobNames names = RecordNames(record);
        e.owner = names.owner;
        e.title = names.title;
        e.pages = record.numPages;
        e.arrived = record.JobArrivedTime;
      }
      listing.entries.push_back(e);
    }
    listings.push_back(std::move(listing));
  }
  return listings;
}

std::vector<StoreEntry> CollectStore(const std::optional<int32_t> &queue) {
  std::vector<StoreEntry> entries;
  DYXJobRecord r{};
  // A failed read ends the scan, while an unused record is merely skipped. The queue filter
  // compares the number in the record and follows no links, so the result can differ from
  // QueueJobs in both order and members.
  for (int32_t job = 0; job < DYX_MAX_JOBS && DYXReadJobRecord(job, &r) == 0; ++job) {
    if (r.JobState == DYX_STATE_UNUSED) continue;
    if (queue && r.QueueNumber != *queue) continue;
    const JobNames names = RecordNames(r);
    entries.push_back({job, r.JobState, r.QueueNumber,
                       FieldText(r.UserDescriptor, sizeof r.UserDescriptor), r.JobSize64,
                       r.jobPrintTime > 0 ? r.jobPrintTime : 0, names.owner, names.title});
  }
  return entries;
}

}  // namespace dyxviews
