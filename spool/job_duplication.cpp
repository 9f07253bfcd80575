// Job duplication: a new job made from an existing one, either a pointer job
// that prints from its real job's files (the real job counts it among its
// users), or an independent job that owns copies of one or two given files.
// Either way the new job is built completely or not at all: a step that
// fails once the job exists takes it away again with everything made for it,
// and leaves the source as it was.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "attributes/field_accessors.h"
#include "attributes/print_time.h"
#include "attributes/record_edit.h"
#include "core/frame.h"
#include "core/job_lifecycle.h"
#include "core/queue_lists.h"
#include "core/queue_table.h"
#include "core/record_store.h"
#include "dyx/dyx.h"
#include "spool/job_files.h"
#include "spool/spool_names.h"
#include "spool/submission.h"

namespace dyx {
namespace {

RecordStore &Store() {
  return RecordStore::Instance();
}

// The transient name, in the new job's group directory, under which its
// sub-files are written before they are submitted.
constexpr const char *kTransientFile = "DUP.FIL";
// "Job duplicated from job %5d": always 29 bytes, no line end.
constexpr int32_t kMarkerSize = 29;
// A source's own mark that a pointer duplicate takes over.
constexpr uint32_t kSourceMark = 0x2000u;
// Never taken over: a new job is not ripped, and is not a job that waits
// to be destroyed with its last user (it was never destroyed).
constexpr uint32_t kNotTakenOver = DYX_ATTR_RIPPED | 0x80u | DYX_ATTR_DESTROY_WHEN_UNREFERENCED;
// The reference list names files the source owns outside the spool tree; a
// copy of it would have them deleted with either job.
constexpr const char *kReferenceList = "ext_rfrns";

enum class Kind {
  Pointer,          // DYXDupInsertJob
  PointerNoFile,    // DYXDupInsertJobWithFile without a file
  IndependentCopy,  // DYXDupInsertJobWithFile with files
};

struct Duplication {
  int32_t source;
  Kind kind;
  int32_t real = kNoJob;
  int32_t job = kNoJob;  // the new job, once created
  bool counted = false;  // the real job's user count was raised for it
  JobRecord sourceRecord{}, realRecord{};
};

void SetSizes(JobRecord &r, int64_t size) {
  r.JobSize64 = size;
  r.JobSize = static_cast<int32_t>(std::clamp<int64_t>(size, std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max()));
}

template <size_t N>
void WholeText(char (&to)[N], const char (&from)[N]) {
  std::memcpy(to, from, N);
}

// The new record: a copy of the real job's, changed as the kind asks.
void BuildRecord(const Duplication &d, int32_t queue, JobRecord &r) {
  const JobRecord &src = d.sourceRecord;
  r = d.realRecord;
  r.LocalJobNumber = d.job;
  r.QueueNumber = queue;
  r.JobArrivedTime = S_Time(nullptr);
  r.JobState = DYX_STATE_INCOMING;
  // Not in a list until it is linked; the real job's links are not its own.
  r.NextJob = r.PreviousJob = kNoJob;
  r.RealJobNumber = d.kind == Kind::IndependentCopy ? kNoJob : d.real;
  r.NumJobPointers = 0;
  // The alert of a print time is the real job's: the new job arms its own.
  r.cronId = -1;
  // The submissions that follow add the sub-files' count and sizes: the
  // marker (one file of 29 bytes) to a pointer job's, the given files to an
  // independent job's own count.
  if (d.kind == Kind::IndependentCopy) {
    r.FileCount = 0;
    SetSizes(r, 0);
  } else {
    r.FileCount = d.realRecord.FileCount - 1;
    SetSizes(r, d.realRecord.JobSize64 - kMarkerSize);
  }
  r.OriginalJobNumber = d.source;
  r.JobScript = src.JobScript;
  r.ZelkoConfig = src.ZelkoConfig;
  WholeText(r.outputDevName, src.outputDevName);
  WholeText(r.JobTicket, src.JobTicket);
  if (d.kind == Kind::Pointer) {
    CopyBoundedCopy(r.JobDescriptor, FieldText(src.JobDescriptor).text, sizeof r.JobDescriptor);
    CopyBoundedCopy(r.secureName, FieldText(src.secureName).text, sizeof r.secureName);
    WholeText(r.JobError, src.JobError);
    CopyBoundedCopy(r.AuthorizedUser, FieldText(src.AuthorizedUser).text, sizeof r.AuthorizedUser);
    r.JobAttribute |= src.JobAttribute & kSourceMark;
  } else {
    WholeText(r.JobDescriptor, src.JobDescriptor);
    WholeText(r.secureName, src.secureName);
    std::memset(r.JobError, 0, sizeof r.JobError);
  }
  r.JobAttribute &= ~kNotTakenOver;
}

std::string SideFile(const char *pattern, int32_t job) {
  char path[DYX_PATH_MAX];
  std::snprintf(path, sizeof path, pattern, static_cast<int>(job));
  return path;
}

// Copies the source's side file of `pattern`, if it has one, to the new job's.
int32_t CopySideFile(const char *pattern, const Duplication &d) {
  const std::string from = SideFile(pattern, d.source), to = SideFile(pattern, d.job);
  if (S_FileExists(from.c_str()) != 0) return 0;
  const int32_t rc = S_FileIdentify(from.c_str()) == 1
                         ? S_FileCopy(to.c_str(), from.c_str())
                         : S_DirectoryCopyRecurse(to.c_str(), from.c_str());
  return rc == 0 ? 0 : DYX_E_DIR;
}

int32_t CopySideFiles(const Duplication &d) {
  if (d.kind == Kind::Pointer) {
    for (const char *const *pattern = kAuxiliaryFiles; *pattern != nullptr; ++pattern) {
      if (std::strstr(*pattern, kReferenceList) != nullptr) continue;
      if (const int32_t rc = CopySideFile(*pattern, d); rc != 0) return rc;
    }
    return 0;
  }
  // The configuration files only: the job configuration when the source has
  // one, its pre-parse results and its PostScript prologue.
  const char *const configuration[] = {
      d.sourceRecord.ZelkoConfig == 1 ? "/scsi0/spool/jobconf/job%d.conf" : nullptr,
      "/scsi0/spool/jobconf/job%d.preparse.conf",
      "/scsi0/spool/jobconf/job%d.ps",
  };
  for (const char *pattern : configuration) {
    if (pattern == nullptr) continue;
    if (const int32_t rc = CopySideFile(pattern, d); rc != 0) return rc;
  }
  return 0;
}

// Writes the marker text under the transient name and submits it as the new
// job's sub-file 0.
int32_t SubmitMarker(const Duplication &d) {
  const std::string path = GroupFile(d.job, kTransientFile);
  char text[32];
  std::snprintf(text, sizeof text, "Job duplicated from job %5d", static_cast<int>(d.real));
  const S_FileHandle file = S_FileOpen(path.c_str(), S_FILE_CREATE_RW);
  if (file == 0) return DYX_E_DIR;
  const bool written = S_FileWrite(file, text, kMarkerSize) == kMarkerSize;
  if (S_FileClose(file) != 0 || !written) return DYX_E_DIR;
  return SubmitFile(path.c_str(), d.job, 0);
}

// Copies a given file under the transient name and submits it as sub-file `index`.
int32_t SubmitCopy(const Duplication &d, const char *file, int32_t index) {
  const std::string path = GroupFile(d.job, kTransientFile);
  if (S_FileIdentify(file) != 1 || S_FileCopy(path.c_str(), file) != 0) return DYX_E_DIR;
  return SubmitFile(path.c_str(), d.job, index);
}

// Raises the real job's count of users for a new pointer job.
int32_t CountUser(Duplication &d) {
  JobRecord real;
  if (const int32_t rc = Store().Read(d.real, real); rc != 0) return rc;
  ++real.NumJobPointers;
  if (const int32_t rc = Store().Write(d.real, real); rc != 0) return rc;
  d.counted = true;
  d.realRecord = real;
  return 0;
}

// Every step between the creation of the new job and its linking.
int32_t Build(Duplication &d, int32_t queue, const char *file0, const char *file1) {
  if (d.kind != Kind::IndependentCopy)
    if (const int32_t rc = CountUser(d); rc != 0) return rc;
  JobRecord r;
  if (const int32_t rc = Store().Read(d.job, r); rc != 0) return rc;
  if (const int32_t rc = Store().Read(d.source, d.sourceRecord); rc != 0) return rc;
  BuildRecord(d, queue, r);
  if (const int32_t rc = CopySideFiles(d); rc != 0) return rc;
  if (const int32_t rc = Store().Write(d.job, r); rc != 0) return rc;
  if (d.kind != Kind::IndependentCopy) return SubmitMarker(d);
  if (const int32_t rc = SubmitCopy(d, file0, 0); rc != 0) return rc;
  if (file1 != nullptr && file1[0] != '\0') return SubmitCopy(d, file1, 1);
  return 0;
}

// Puts the new (Incoming) job into its queue: at the tail, or behind the
// first `position` jobs of a queue that has any. The positional insertion
// takes a Queued job, so the job is appended first.
int32_t Link(int32_t job, int32_t queue, int32_t position) {
  const bool positional = position != 0 && QueueTable::Instance().Head(queue) != kNoJob;
  const int32_t rc = AppendToQueue(job, queue);
  if (rc != 0 || !positional) return rc;
  return InsertAtPosition(job, queue, position);
}

// Takes away a new job whose duplication failed: the real job's count comes
// down again, and the job goes with every file made for it.
void Undo(const Duplication &d) {
  JobRecord r;
  if (d.counted && Store().Read(d.real, r) == 0 && r.NumJobPointers > 0) {
    --r.NumJobPointers;
    Store().Write(d.real, r);
  }
  // Destroyed as a job of its own, so that its destruction does not lower
  // the real job's count a second time.
  if (Store().Read(d.job, r) == 0) {
    r.RealJobNumber = kNoJob;
    r.NumJobPointers = 0;
    Store().Write(d.job, r);
  }
  DestroyJob(d.job);
  const std::string transient = GroupFile(d.job, kTransientFile);
  if (S_FileExists(transient.c_str()) == 0) S_FileDelete(transient.c_str());
}

// A print time of the real job: armed for the new job when it lies ahead,
// taken away when it has passed.
void TakeOverPrintTime(int32_t job) {
  JobRecord r;
  if (Store().Read(job, r) != 0 || r.jobPrintTime == 0) return;
  if (r.jobPrintTime > S_Time(nullptr)) {
    ArmPrintTime(job, r.jobPrintTime);
  } else {
    SetPrintTime(job, 0);
  }
}

int32_t Duplicate(Kind kind, int32_t source, int32_t queue, int32_t position, int32_t &newJob,
                  const char *file0, const char *file1) {
  if (position < 0 || position > kMaxJobs - 1) return DYX_E_PARAM;
  if (!QueueTable::Instance().Valid(queue)) return DYX_E_BAD_QUEUE;
  Duplication d{source, kind};
  if (const int32_t rc = Store().Read(source, d.sourceRecord); rc != 0) return rc;
  if (d.sourceRecord.JobState == DYX_STATE_UNUSED) return DYX_E_JOB_NOT_FOUND;
  d.real = Store().RealJob(source, d.realRecord);
  if (d.real == kNoJob) return DYX_E_PARAM;
  // A real job that is gone has no data to share.
  if (d.realRecord.JobState == DYX_STATE_UNUSED) return DYX_E_JOB_NOT_FOUND;

  const int32_t created = CreateJob(queue, d.realRecord.SourceID);
  newJob = created;
  if (!ValidJobNumber(created)) return kind == Kind::Pointer ? DYX_E_JOB_NOT_FOUND : DYX_E_PARAM;
  d.job = created;
  int32_t rc;
  try {
    rc = Build(d, queue, file0, file1);
    if (rc == 0) rc = Link(d.job, queue, position);
  } catch (...) {
    Undo(d);
    newJob = kNoJob;
    throw;
  }
  if (rc != 0) {
    Undo(d);
    newJob = kNoJob;
    return rc;
  }
  if (kind == Kind::Pointer) TakeOverPrintTime(d.job);
  return 0;
}

}  // namespace
}  // namespace dyx

using namespace dyx;

extern "C" DYX_EXPORT int32_t DYXDupInsertJob(int32_t sourceJob, int32_t queueNumber,
                                              int32_t position, int32_t *newJob) {
  if (newJob == nullptr) return DYX_E_PARAM;
  *newJob = kNoJob;
  return FramedCode(DYX_E_PARAM, [&] {
    return Duplicate(Kind::Pointer, sourceJob, queueNumber, position, *newJob, nullptr, nullptr);
  });
}

extern "C" DYX_EXPORT int32_t DYXDupInsertJobWithFile(int32_t sourceJob, int32_t queueNumber,
                                                      int32_t position, int32_t *newJob,
                                                      const char *file0, const char *file1) {
  if (newJob == nullptr) return DYX_E_PARAM;
  *newJob = kNoJob;
  const bool withFiles = file0 != nullptr && file0[0] != '\0';
  return FramedCode(DYX_E_PARAM, [&] {
    return Duplicate(withFiles ? Kind::IndependentCopy : Kind::PointerNoFile, sourceJob,
                     queueNumber, position, *newJob, file0, withFiles ? file1 : nullptr);
  });
}
