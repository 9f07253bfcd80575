// dyxq: reading queues and jobs through the library.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dyx/dyx.h"
#include "tools/dyxq.h"

namespace dyxq {

// Wraps the library's queue and job reads so that commands get either usable data or a thrown
// failure. The exception is a broken queue list: it only warns on stderr, and the jobs found
// before the break are still returned.
std::vector<int32_t> QueueJobs(int32_t queue) {
  std::optional<int32_t> brokenAt;
  std::vector<int32_t> jobs = dyxviews::QueueJobs(queue, &brokenAt);
  if (brokenAt) {
    // A broken list: show what was found up to the break.
    std::fprintf(stderr, "dyxq: warning: the list of queue %d is broken at job %d; walk stopped\n",
                 static_cast<int>(queue), static_cast<int>(*brokenAt));
  }
  return jobs;
}

void RequireValidQueue(int32_t queue) {
  if (DYXIsValidQueue(queue) != 1) Fail("queue " + std::to_string(queue) + " not valid");
}

int32_t FirstNormalQueue() {
  for (const int32_t q : ValidQueues())
    if (DYXGetQueueType(q) == DYX_QTYPE_NORMAL) return q;
  // No queue number is negative, so callers test for a result below 0.
  return -1;
}

JobInfo ReadJob(int32_t job) {
  JobInfo info;
  const int32_t rc = dyxviews::ReadJobInfo(job, info);
  const std::string label = std::to_string(job);
  // Both codes mean the number names no job; other errors keep their code text.
  if (rc == DYX_E_PARAM || rc == DYX_E_JOB_NOT_FOUND) Fail("no such job " + label);
  if (rc != 0) Fail("cannot read job " + label + ": " + CodeText(rc));
  return info;
}

void NameJob(int32_t job, const std::string &name, const std::string &document) {
  DYXJobRecord record{};
  if (const int32_t rc = DYXReadJobRecord(job, &record); rc != 0)
    Fail("cannot read job " + std::to_string(job) + ": " + CodeText(rc));
  // The record is read, changed in two fields and written back whole, so its other fields keep
  // their values.
  SetField(record.UserDescriptor, sizeof record.UserDescriptor, name);
  SetField(record.JobDescriptor, sizeof record.JobDescriptor, document);
  if (const int32_t rc = DYXWriteJobRecord(job, &record); rc != 0)
    Fail("cannot write job " + std::to_string(job) + ": " + CodeText(rc));
}

}  // namespace dyxq
