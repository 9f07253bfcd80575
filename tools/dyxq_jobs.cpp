// dyxq: reading queues and jobs through the library.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dyx/dyx.h"
#include "tools/dyxq.h"

namespace dyxq {

std::vector<int32_t> QueueJobs(int32_t queue) {
  std::vector<int32_t> jobs;
  std::vector<bool> seen(DYX_MAX_JOBS, false);
  for (int32_t job = DYXGetHead(queue); job != -1; job = DYXGetNextJob(job)) {
    if (job < 0 || job >= DYX_MAX_JOBS || seen[static_cast<size_t>(job)] ||
        jobs.size() >= static_cast<size_t>(kWalkLimit)) {
      // A broken list: show what was found up to the break.
      std::fprintf(stderr, "dyxq: warning: the list of queue %d is broken at job %d; walk stopped\n",
                   static_cast<int>(queue), static_cast<int>(job));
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

void RequireValidQueue(int32_t queue) {
  if (DYXIsValidQueue(queue) != 1) Fail("queue " + std::to_string(queue) + " not valid");
}

int32_t FirstNormalQueue() {
  for (const int32_t q : ValidQueues())
    if (DYXGetQueueType(q) == DYX_QTYPE_NORMAL) return q;
  return -1;
}

JobInfo ReadJob(int32_t job) {
  DYXJobRecord record{};
  const int32_t rc = DYXReadJobRecord(job, &record);
  const std::string label = std::to_string(job);
  if (rc == DYX_E_PARAM || rc == DYX_E_JOB_NOT_FOUND) Fail("no such job " + label);
  if (rc != 0) Fail("cannot read job " + label + ": " + CodeText(rc));
  if (record.JobState == DYX_STATE_UNUSED) Fail("no such job " + label);

  JobInfo info;
  info.job = job;
  info.queue = record.QueueNumber;
  info.state = record.JobState;
  if (record.JobState == DYX_STATE_QUEUED) {
    // The head answers -1, the job behind it 0, and so on.
    const int32_t pos = DYXGetJobPosInQueue(job);
    if (pos >= -1) info.rank = pos + 2;
  }
  info.name = FieldText(record.UserDescriptor, sizeof record.UserDescriptor);
  info.document = FieldText(record.JobDescriptor, sizeof record.JobDescriptor);
  info.cust1 = FieldText(record.Cust1, sizeof record.Cust1);
  info.cust2 = FieldText(record.Cust2, sizeof record.Cust2);
  info.ticket = FieldText(record.JobTicket, sizeof record.JobTicket);
  info.lpdhost = FieldText(record.LPDMachineName, sizeof record.LPDMachineName);
  info.cust5 = FieldText(record.Cust5, sizeof record.Cust5);
  info.cust6 = FieldText(record.Cust6, sizeof record.Cust6);
  info.device = FieldText(record.outputDevName, sizeof record.outputDevName);
  info.error = FieldText(record.JobError, sizeof record.JobError);
  info.pages = record.numPages;
  info.mode = record.outputMode;
  info.source = record.SourceID;
  info.fileCount = record.FileCount;
  info.size = record.JobSize64;
  info.arrived = record.JobArrivedTime;
  info.attributes = record.JobAttribute;
  info.realJob = record.RealJobNumber;
  info.pointers = record.NumJobPointers;
  char path[DYX_PATH_MAX];
  if (DYXGetSubFileName(job, 0, path) != nullptr) info.subFile0 = path;
  if (const int32_t t = DYXGetJobPrintTime(job); t > 0) info.printTime = t;
  int32_t alert = -1;
  if (DYXGetJobCronId(job, &alert) == 0 && alert > 0) info.alertId = alert;
  return info;
}

}  // namespace dyxq
