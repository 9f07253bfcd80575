// The start-up's count of the users of every real job. A duplication and a
// destruction each change two records, the pointer job's and its real
// job's, and a hard stop can bring back one without the other: a count that
// is too low would let the real job's files go while a pointer job still
// prints from them, one that is too high would keep a parked job for ever.
// So the count is taken again from the jobs that use each job's data.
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

// The end of the job's real-job chain in the records; -1 when the chain
// leaves the file or does not end.
template <typename Records>
int32_t RealJobIn(const Records &records, int32_t job) {
  for (int32_t steps = 0; steps <= kMaxJobs; ++steps) {
    if (job < 0 || job >= records.Size()) return kNoJob;
    if (records[job].RealJobNumber == kNoJob) return job;
    job = records[job].RealJobNumber;
  }
  return kNoJob;
}

// What the count changes of one job that has its own data.
struct Fix {
  int32_t job, users;
  bool count, destroy;
};

// Every change the count calls for, in job order, decided from the records
// as they are before any of them is made. The users of each real job are
// counted from the sorted list of the real jobs used (most jobs are nobody's
// real job: no count per job number is kept).
template <typename Records>
std::vector<Fix> FixesOf(const Records &records, int32_t invisible) {
  std::vector<int32_t> used;
  for (int32_t job = 0; job < records.Size(); ++job) {
    const JobRecord &r = records[job];
    if (r.JobState == DYX_STATE_UNUSED || r.RealJobNumber == kNoJob) continue;
    const int32_t real = RealJobIn(records, job);
    if (real != kNoJob && records[real].JobState != DYX_STATE_UNUSED) used.push_back(real);
  }
  std::sort(used.begin(), used.end());
  std::vector<Fix> fixes;
  for (int32_t job = 0; job < records.Size(); ++job) {
    const JobRecord &r = records[job];
    if (r.JobState == DYX_STATE_UNUSED || r.RealJobNumber != kNoJob) continue;
    const auto range = std::equal_range(used.begin(), used.end(), job);
    const auto users = static_cast<int32_t>(range.second - range.first);
    // Parked in the invisible queue until its last user was gone, and that
    // user is gone.
    const bool destroy = users == 0 && (r.JobAttribute & DYX_ATTR_DESTROY_WHEN_UNREFERENCED) &&
                         r.JobState == DYX_STATE_QUEUED && r.QueueNumber == invisible &&
                         invisible != kNoJob;
    const bool count = r.NumJobPointers != users;
    if (count || destroy) fixes.push_back({job, users, count, destroy});
  }
  return fixes;
}

}  // namespace

void RecountRealJobUsers() {
  RecordStore &store = RecordStore::Instance();
  const int32_t invisible = QueueTable::Instance().invisibleQueue;
  // The records as the file holds them once everything is written back:
  // the start-up's image, or a read of the file where there is none.
  std::vector<Fix> fixes;
  if (!store.SeeImage([&](const RecordImage &image) { fixes = FixesOf(image, invisible); })) {
    store.Flush();
    RecordFileCopy copy;
    if (!copy.Read(Settings().recordPath)) return;
    fixes = FixesOf(copy, invisible);
  }
  JobRecord r;
  for (const Fix &fix : fixes) {
    if (fix.count && store.Read(fix.job, r) == 0) {
      r.NumJobPointers = fix.users;
      store.Write(fix.job, r);
    }
    if (fix.destroy) DestroyJob(fix.job);
  }
}

}  // namespace dyx
