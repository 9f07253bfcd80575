#include "core/job_lifecycle.h"

#include <cstring>

#include "core/component_procs.h"
#include "core/frame.h"
#include "core/job_events.h"
#include "core/queue_lists.h"
#include "core/queue_table.h"
#include "core/record_store.h"
#include "core/settings.h"
#include "spool/job_files.h"
#include "spool/spool_names.h"
#include "spool/subfile_handles.h"

namespace dyx {
namespace {

RecordStore &Store() { return RecordStore::Instance(); }

// Where the next search for a free job number starts; not stored, so a
// restart begins at 0 again. Changed under the library lock.
int32_t gNextNumber = 0;
// The highest number handed out is 9998: 9999 is never a candidate.
constexpr int32_t kRotation = kMaxJobs - 1;

using WebPrintDestroyFn = int32_t (*)(int32_t job, DYXJobRecord *record);
using PanelCopierErrorFn = int32_t (*)(const char *error, const char *state);
ComponentProc<WebPrintDestroyFn> gWebPrintDestroy("wpDestroyWebPrintJob");
ComponentProc<PanelCopierErrorFn> gCopierError("lcd_mdev_copiererror");

constexpr int32_t kWebPrintLanguage = 12;

int32_t FindFreeNumber() {
  for (int32_t tries = 0; tries < kMaxJobs; ++tries) {
    const int32_t candidate = gNextNumber;
    if (++gNextNumber >= kRotation) gNextNumber = 0;
    if (Store().JobInUse(candidate) != 0) continue;
    // The number's last job is destroyed in the cache only; its files are
    // gone already. Until its Unused record is on the disk, a stop of the
    // server would bring that record back over the new job's files.
    if (Store().FreedNotOnDisk(candidate)) Store().Flush();
    return candidate;
  }
  return DYX_E_NO_JOB_NUMS;
}

// Whether a start would keep this job as it is once its data is gone: an
// archive job keeps its record without its data, and a job in a state whose
// data the start does not look at (Preproc, Limbo) is kept whatever it has.
// A stop in the middle of such a job's destruction would leave it for ever,
// so its destruction leaves a mark first. Other jobs need none: a start
// destroys them when their data is gone, and a job that prints from another
// job's data keeps that data.
bool KeptWithoutData(const JobRecord &j) {
  if (j.RealJobNumber != kNoJob || DataStillArriving(j.JobState)) return false;
  return !StartUpLooksForData(j.JobState) ||
         QueueTable::Instance().Type(j.QueueNumber) == kQueueArchive;
}

}  // namespace

int32_t CreateJob(int32_t queue, int32_t source) {
  const int32_t job = FindFreeNumber();
  if (job < 0) return job;
  // The number's last job is destroyed on the disk by now: its mark can go.
  ClearDestructionMark(job);

  JobRecord r;
  std::memset(&r, 0, sizeof r);
  r.LocalJobNumber = job;
  AnnounceJob(job, JobEvent::Created, queue);

  const std::string &word = Settings().placeholder;
  S_Strlcpy(r.UserDescriptor, word.c_str(), sizeof r.UserDescriptor);
  S_Strlcpy(r.JobDescriptor, word.c_str(), sizeof r.JobDescriptor);
  S_Strlcpy(r.secureName, word.c_str(), sizeof r.secureName);
  if (auto device = SystemValue("DEFAULTDEVICE"))
    S_Strlcpy(r.outputDevName, device->c_str(), sizeof r.outputDevName);
  r.QueueNumber = queue;
  r.SourceID = source;
  r.JobArrivedTime = S_Time(nullptr);
  r.JobState = DYX_STATE_INCOMING;
  r.PageDescriptionLanguage = 1;
  r.NextJob = r.PreviousJob = kNoJob;
  for (auto &resource : r.ResourceList) resource = -1;
  r.RealJobNumber = r.destination = r.cronId = r.korvoMasterNumber = -1;
  r.numPages = r.OriginalJobNumber = -1;

  if (int32_t rc = Store().Write(job, r); rc != 0) return rc;
  QueueTable::Instance().Touch(queue);
  // The history file's first line is tried first: the group directory is
  // made only when it is not there yet, one job in a hundred.
  if (AppendHistory(job, -1, queue) != 0) {
    const std::string group = GroupDirectory(job);
    if (S_FileExists(group.c_str()) != 0) {
      S_DirectoryCreateEx(group.c_str());
      AppendHistory(job, -1, queue);
    }
  }
  return job;
}

int32_t DestroyJob(int32_t job) {
  JobRecord j;
  if (Store().Read(job, j) != 0 || j.JobState == DYX_STATE_UNUSED) return 0;
  const int32_t state = j.JobState;

  if (j.RealJobNumber != kNoJob) {
    JobRecord real;
    const int32_t realJob = Store().RealJob(job, real);
    if (realJob != kNoJob) {
      // A count that is already 0 is damage; it is not driven negative.
      if (real.NumJobPointers > 0) --real.NumJobPointers;
      Store().Write(realJob, real);
      if (real.NumJobPointers == 0 && (real.JobAttribute & DYX_ATTR_DESTROY_WHEN_UNREFERENCED))
        DestroyJob(realJob);
    }
    if (int32_t rc = Store().Read(job, j); rc != 0) return rc;
  } else if (j.NumJobPointers > 0) {
    // Other jobs still print from this job's files: park it until the last is gone.
    const int32_t invisible = QueueTable::Instance().invisibleQueue;
    if (invisible < 0) return DYX_E_BAD_QUEUE;
    j.JobAttribute |= DYX_ATTR_DESTROY_WHEN_UNREFERENCED;
    if (int32_t rc = Store().Write(job, j); rc != 0) return rc;
    AppendToQueue(job, invisible);
    return 0;
  }

  if (j.fileLanguage == kWebPrintLanguage) {
    if (WebPrintDestroyFn destroy = gWebPrintDestroy.Get()) destroy(job, &j);
  }
  if (int32_t rc = RemoveJobFiles(job, KeptWithoutData(j)); rc != 0) return rc;
  // Handles on the files just removed must not come back on the data of the
  // next job under this number.
  RetireSubFileHandles(job);
  if (state == DYX_STATE_QUEUED) {
    RemoveFromList(job);
    if (int32_t rc = Store().Read(job, j); rc != 0) return rc;
  }
  j.JobState = DYX_STATE_UNUSED;
  // The free space is asked only when someone is there to be told.
  if (PanelCopierErrorFn clear = gCopierError.Get()) {
    if (S_GetKvarnDiskSpace() > Settings().highMinMem) clear("None", "idle");
  }
  if (int32_t rc = Store().Write(job, j); rc != 0) return rc;
  AnnounceJob(job, JobEvent::Destroyed, -1);
  return 0;
}

}  // namespace dyx

using namespace dyx;

extern "C" DYX_EXPORT int32_t DYXCreateJob(int32_t queue, int32_t source) {
  return FramedCode(0, [&] { return CreateJob(queue, source); });
}

extern "C" DYX_EXPORT int32_t DYXDestroyJob(int32_t job) {
  return FramedCode(DYX_E_SHUT_DOWN, [&] {
    Local_DYXLockJobForMove(job);
    const int32_t rc = DestroyJob(job);
    Local_DYXUnlockJobForMove(job);
    return rc;
  });
}
