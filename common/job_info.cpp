// A job's fields for the operator's tools, read through the public interface.
#include "common/job_info.h"

#include "common/names.h"
#include "dyx/dyx.h"

namespace dyxviews {

int32_t ReadJobInfo(int32_t job, JobInfo &info) {
  DYXJobRecord record{};
  // Both failure returns come before `info` is touched, so a caller's old contents survive a
  // failed read.
  if (const int32_t rc = DYXReadJobRecord(job, &record); rc != 0) return rc;
  if (record.JobState == DYX_STATE_UNUSED) return DYX_E_JOB_NOT_FOUND;
  // Starts from the defaults, so the optional fields below hold their "none" values when their
  // lookups give nothing.
  info = JobInfo{};
  info.job = job;
  info.queue = record.QueueNumber;
  info.state = record.JobState;
  if (record.JobState == DYX_STATE_QUEUED) {
    // The head answers -1, the job behind it 0, and so on.
    const int32_t pos = DYXGetJobPosInQueue(job);
    // Shifts to a 1-based rank: -1 becomes 1 for the head, 0 becomes 2. An answer below -1 leaves
    // rank at 0, meaning not queued.
    if (pos >= -1) info.rank = pos + 2;
  }
// sizeof must see the record's own array, which is why this is a macro and not a function taking a
// pointer.
#define DYXV_TEXT(field) FieldText(record.field, sizeof record.field)
  info.name = DYXV_TEXT(UserDescriptor);
  info.document = DYXV_TEXT(JobDescriptor);
  info.cust1 = DYXV_TEXT(Cust1);
  info.cust2 = DYXV_TEXT(Cust2);
  info.ticket = DYXV_TEXT(JobTicket);
  info.lpdhost = DYXV_TEXT(LPDMachineName);
  info.cust5 = DYXV_TEXT(Cust5);
  info.cust6 = DYXV_TEXT(Cust6);
  info.device = DYXV_TEXT(outputDevName);
  info.error = DYXV_TEXT(JobError);
  info.submittedBy = DYXV_TEXT(SubmittedBy);
#undef DYXV_TEXT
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
  // A null answer leaves subFile0 empty, which JobObject shows as null.
  if (DYXGetSubFileName(job, 0, path) != nullptr) info.subFile0 = path;
  if (const int32_t t = DYXGetJobPrintTime(job); t > 0) info.printTime = t;
  int32_t alert = -1;
  if (DYXGetJobCronId(job, &alert) == 0 && alert > 0) info.alertId = alert;
  return 0;
}

}  // namespace dyxviews
