// The start-up's count of the users of every real job. A duplication and a
// destruction each change two records, the pointer job's and its real
// job's, and a hard stop can bring back one without the other: a count that
// is too low would let the real job's files go while a pointer job still
// prints from them, one that is too high would keep a parked job for ever.
// So the count is taken again from the jobs that use each job's data.
#include <vector>

#include "core/job_lifecycle.h"
#include "core/queue_table.h"
#include "core/record_file_scan.h"
#include "core/record_store.h"
#include "core/recovery.h"
#include "core/settings.h"

namespace dyx {
namespace {

struct Use {
  int32_t state, queue, real, pointers;
  uint32_t attributes;
};

// The end of the job's real-job chain in the image; -1 when the chain leaves
// the file or does not end.
int32_t RealJobIn(const std::vector<Use> &image, int32_t job) {
  const int32_t size = static_cast<int32_t>(image.size());
  for (int32_t steps = 0; steps <= kMaxJobs; ++steps) {
    if (job < 0 || job >= size) return kNoJob;
    if (image[job].real == kNoJob) return job;
    job = image[job].real;
  }
  return kNoJob;
}

}  // namespace

void RecountRealJobUsers() {
  RecordStore &store = RecordStore::Instance();
  std::vector<Use> image;
  image.reserve(kMaxJobs);  // grown in place: its pages are made once
  // The records as the file holds them once everything is written back:
  // the start-up's image, or a read of the file where there is none.
  auto use = [&](int32_t, const JobRecord &r) {
    image.push_back({r.JobState, r.QueueNumber, r.RealJobNumber, r.NumJobPointers, r.JobAttribute});
  };
  if (!store.VisitImage(use)) {
    store.Flush();
    if (!ScanRecordFile(Settings().recordPath, use)) return;
  }
  std::vector<int32_t> users(image.size(), 0);
  for (int32_t job = 0; job < static_cast<int32_t>(image.size()); ++job) {
    if (image[job].state == DYX_STATE_UNUSED || image[job].real == kNoJob) continue;
    const int32_t real = RealJobIn(image, job);
    if (real != kNoJob && image[real].state != DYX_STATE_UNUSED) ++users[real];
  }
  const int32_t invisible = QueueTable::Instance().invisibleQueue;
  JobRecord r;
  for (int32_t job = 0; job < static_cast<int32_t>(image.size()); ++job) {
    const Use &u = image[job];
    if (u.state == DYX_STATE_UNUSED || u.real != kNoJob) continue;
    if (u.pointers != users[job] && store.Read(job, r) == 0) {
      r.NumJobPointers = users[job];
      store.Write(job, r);
    }
    // Parked in the invisible queue until its last user was gone, and that
    // user is gone.
    if (users[job] == 0 && (u.attributes & DYX_ATTR_DESTROY_WHEN_UNREFERENCED) &&
        u.state == DYX_STATE_QUEUED && u.queue == invisible && invisible != kNoJob)
      DestroyJob(job);
  }
}

}  // namespace dyx
