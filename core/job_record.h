// The job record: one 1848-byte image per job number, shared byte for byte by
// callers, the record store's cache and the record file. The layout is a
// storage format, so every offset is pinned here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dyx/dyx.h"

namespace dyx {

using JobRecord = DYXJobRecord;

constexpr int32_t kMaxJobs = DYX_MAX_JOBS;
constexpr int32_t kNumQueues = DYX_NUM_QUEUES;
constexpr int32_t kNoJob = -1;
constexpr size_t kRecordSize = DYX_JOB_RECORD_SIZE;

inline bool ValidJobNumber(int32_t job) { return job >= 0 && job < kMaxJobs; }

// The states in which a job's data is still arriving: its sub-files resolve to
// the temporary name, and start-up destroys such jobs.
inline bool DataStillArriving(int32_t state) {
  return state == DYX_STATE_INCOMING || state == DYX_STATE_SPOOL_RIP ||
         state == DYX_STATE_SPOOL_RIP_PRINT || state == DYX_STATE_SPOOLING;
}
// The states in which the start-up looks for a job's data: it destroys such a
// job when its data is gone, except in an archive queue.
inline bool StartUpLooksForData(int32_t state) {
  switch (state) {
    case DYX_STATE_QUEUED: case DYX_STATE_RIPPING: case DYX_STATE_WAITING:
    case DYX_STATE_PRINTING: case DYX_STATE_RIP_PRINT:
    // A job found Relinking was cut short by a stop in the middle of an
    // earlier recovery; left alone it would never print nor go.
    case DYX_STATE_RELINKING:
      return true;
    default:
      return false;
  }
}
// The states between which the job monitor may move a job.
inline bool ActiveState(int32_t state) {
  switch (state) {
    case DYX_STATE_INCOMING: case DYX_STATE_RIPPING: case DYX_STATE_WAITING:
    case DYX_STATE_PRINTING: case DYX_STATE_RIP_PRINT: case DYX_STATE_SPOOL_RIP:
    case DYX_STATE_SPOOL_RIP_PRINT: case DYX_STATE_SPOOLING:
      return true;
    default:
      return false;
  }
}
// The only states that linking a job at the head of a queue accepts.
inline bool LinkableState(int32_t state) {
  return state == DYX_STATE_QUEUED || state == DYX_STATE_RELINKING;
}

inline bool SameBytes(const JobRecord &a, const JobRecord &b) {
  return std::memcmp(&a, &b, sizeof(JobRecord)) == 0;
}

static_assert(sizeof(JobRecord) == 1848);
#define DYX_PIN(field, offset) static_assert(offsetof(DYXJobRecord, field) == (offset), #field)
DYX_PIN(LocalJobNumber, 0);
DYX_PIN(UserDescriptor, 4);
DYX_PIN(JobDescriptor, 36);
DYX_PIN(secureName, 168);
DYX_PIN(Cust1, 300);
DYX_PIN(Cust2, 428);
DYX_PIN(JobTicket, 556);
DYX_PIN(LPDMachineName, 684);
DYX_PIN(LPDSrcMachine, 716);
DYX_PIN(JobError, 748);
DYX_PIN(outputDevName, 1004);
DYX_PIN(QueueNumber, 1084);
DYX_PIN(SourceID, 1088);
DYX_PIN(FileCount, 1092);
DYX_PIN(JobSize, 1096);
DYX_PIN(JobArrivedTime, 1100);
DYX_PIN(JobState, 1104);
DYX_PIN(JobResultState, 1108);
DYX_PIN(OldJobState, 1112);
DYX_PIN(JobAttribute, 1116);
DYX_PIN(JobScript, 1120);
DYX_PIN(NextJob, 1124);
DYX_PIN(PreviousJob, 1128);
DYX_PIN(ResourceList, 1132);
DYX_PIN(ZelkoConfig, 1196);
DYX_PIN(RealJobNumber, 1200);
DYX_PIN(NumJobPointers, 1204);
DYX_PIN(outputMode, 1208);
DYX_PIN(destination, 1212);
DYX_PIN(jobPrintTime, 1216);
DYX_PIN(cronId, 1220);
DYX_PIN(PageDescriptionLanguage, 1224);
DYX_PIN(fileLanguage, 1228);
DYX_PIN(archivePath, 1232);
DYX_PIN(korvoPlusMaster, 1360);
DYX_PIN(pad1425, 1425);
DYX_PIN(korvoMasterNumber, 1428);
DYX_PIN(numPages, 1432);
DYX_PIN(persPassword, 1436);
DYX_PIN(deptPassword, 1468);
DYX_PIN(impositionRes, 1500);
DYX_PIN(impositionPartnerNum, 1504);
DYX_PIN(OriginalJobNumber, 1508);
DYX_PIN(ZelkoJobTicket, 1512);
DYX_PIN(Cust5, 1520);
DYX_PIN(Cust6, 1552);
DYX_PIN(JobSize64, 1568);
DYX_PIN(AuthorizedUser, 1576);
DYX_PIN(SubmittedBy, 1705);
DYX_PIN(pad1834, 1834);
DYX_PIN(NumRecords, 1836);
DYX_PIN(RecordPageCountMin, 1840);
DYX_PIN(RecordPageCountMax, 1844);
#undef DYX_PIN

// The host is little-endian, as the record file is; a big-endian build would
// need byte swapping at the file boundary.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// The real job of `job`: follows RealJobNumber until a record whose field is -1.
// Returns the real job's number with its record in `out`, or -1 when a record
// on the chain cannot be read or the chain does not end (a corrupted, cyclic
// chain is cut after kMaxJobs steps).
int32_t FindRealJob(int32_t job, JobRecord &out);

}  // namespace dyx
