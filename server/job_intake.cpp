// Building a received job through the public interface.
#include "server/job_intake.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "common/names.h"
#include "server/durable_commit.h"
#include "server/preparse_step.h"

namespace dyxd {
namespace {

// Builds one print job from received data. A receiver constructs an IncomingJob, writes each file
// between BeginFile and EndFile, then calls Commit, which submits the files, sets the record and
// appends the job to its queue. Failures return false and leave their text in Error. Until the
// append succeeds, the destructor destroys the job with its files.
constexpr int64_t kCheckEvery = 1 << 20;  // bytes between free-space checks
constexpr int32_t kLastSlot = 999;

std::string Code(int32_t rc) {
  const char *name = DYXGetErrorName(rc);
  return std::string(name ? name : "error") + " (" + std::to_string(rc) + ")";
}

// Clears the whole field and copies at most size - 1 bytes, so the text always ends in a NUL:
// "printer-7" in an 8-byte field becomes "printer".
void Put(char *field, size_t size, const std::string &text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

std::atomic<bool> accepting{true};

}  // namespace

const char *const kRejectingJobs = "the printer is rejecting new jobs";

bool SetAcceptingJobs(bool on) {
  return accepting.exchange(on);
}

bool AcceptingJobs() {
  return accepting.load();
}

bool SpaceRule::Allows(int64_t bytes) const {
  const int64_t freeKb = S_GetKvarnDiskSpace();
  // The comparison is strict: 1 MiB with a 4096 KB reserve needs more than 5120 KB free, so 5121
  // is enough and 5120 is not.
  return bytes / 1024 + reserveKb_ < freeKb;
}

void AnnounceQueuedWork() {
  const int32_t sem = S_KvSemGet("dqWaitSem", 0, 0);
  // Without the semaphore nobody is woken, but the job is already in its queue.
  if (sem != -1) S_KvSemGive(sem);
}

IncomingJob::IncomingJob(int32_t queue, int32_t source, const SpaceRule &space)
    : queue_(queue), job_(DYX_E_ACCESS_DENIED), space_(space), durable_(DurableAcknowledgement()) {
  if (!AcceptingJobs()) {
    error_ = kRejectingJobs;
    return;
  }
  job_ = DYXCreateJob(queue, source);
  if (job_ < 0) error_ = "cannot create a job: " + Code(job_);
}

IncomingJob::~IncomingJob() {
  if (file_ != 0) S_FileClose(file_);
  // Destruction removes every file of the job, the temporary ones included.
  if (job_ >= 0 && !committed_) DYXDestroyJob(job_);
}

bool IncomingJob::Failed(const std::string &what) {
  // The first error is kept, as later ones tend to follow from it. The constant false lets callers
  // return the call directly.
  if (error_.empty()) error_ = what;
  return false;
}

bool IncomingJob::BeginFile(int32_t slot) {
  if (!Ok()) return false;
  if (slot < 0 || slot > kLastSlot) return Failed("too many files for one job");
  if (file_ != 0) return Failed("a file is still open");
  if (!space_.Allows(0)) return Failed("the spool disk has no free space beyond its reserve");
  char temp[DYX_PATH_MAX];
  if (DYXGetTempPath(job_, slot, temp) == nullptr || temp[0] == '\0')
    return Failed("no temporary name for file " + std::to_string(slot));
  file_ = S_FileOpen(temp, S_FILE_CREATE);
  if (file_ == 0) return Failed(std::string("cannot write ") + temp);
  slots_.push_back(slot);
  return true;
}

bool IncomingJob::Write(const char *data, size_t count) {
  if (file_ == 0) return Failed("no file open");
  bytes_ += static_cast<int64_t>(count);
  // With writes of 600,000 bytes, the second brings the total to 1,200,000 and triggers the check;
  // the next is due at 2,248,576. Each asks for room for another whole interval.
  if (bytes_ - checkedAt_ >= kCheckEvery) {
    checkedAt_ = bytes_;
    if (!space_.Allows(kCheckEvery))
      return Failed("the job is larger than the free space of the spool disk");
  }
  while (count > 0) {
    // S_FileWrite takes a 32-bit count, so larger buffers go in pieces of at most 1 GiB.
    const auto n = static_cast<int32_t>(std::min<size_t>(count, 1 << 30));
    if (S_FileWrite(file_, data, n) != n) return Failed("cannot write the spool file");
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool IncomingJob::EndFile() {
  if (file_ == 0) return Failed("no file open");
  // The data reaches the disk with the group's sync once the job is queued.
  const bool closed = S_FileClose(file_) == 0;
  // Cleared even when closing failed, so the destructor does not close the handle again.
  file_ = 0;
  return closed || Failed("cannot write the spool file");
}

bool IncomingJob::Commit(const std::vector<int32_t> &slotsInOrder, const JobFields &fields,
                         const std::function<void(int32_t job)> &beforeQueue) {
  if (!Ok()) return false;
  if (file_ != 0) return Failed("a file is still open");
  DurableCommit::Entry toTheDisk;
  char path[DYX_PATH_MAX];
  int32_t index = 0;
  for (const int32_t slot : slotsInOrder) {
    if (std::find(slots_.begin(), slots_.end(), slot) == slots_.end())
      return Failed("no data for file " + std::to_string(slot));
    if (DYXGetTempPath(job_, slot, path) == nullptr || path[0] == '\0')
      return Failed("no temporary name for file " + std::to_string(slot));
    if (const int32_t rc = DYXSubmitSubFile(path, job_, index++); rc != 0)
      return Failed("cannot submit the data: " + Code(rc));
  }
  // Data that the job does not print goes now, not with the job.
  for (const int32_t slot : slots_) {
    if (std::find(slotsInOrder.begin(), slotsInOrder.end(), slot) != slotsInOrder.end()) continue;
    if (DYXGetTempPath(job_, slot, path) != nullptr && path[0] != '\0') S_FileDelete(path);
  }

  PreParseSubFile0(job_);

  DYXJobRecord record{};
  if (const int32_t rc = DYXReadJobRecord(job_, &record); rc != 0)
    return Failed("cannot read the job: " + Code(rc));
  if (!fields.name.empty()) Put(record.UserDescriptor, sizeof record.UserDescriptor, fields.name);
  if (!fields.document.empty())
    Put(record.JobDescriptor, sizeof record.JobDescriptor, fields.document);
  Put(record.LPDMachineName, sizeof record.LPDMachineName, fields.host);
  Put(record.LPDSrcMachine, sizeof record.LPDSrcMachine, fields.peerAddress);
  if (!fields.user.empty()) Put(record.SubmittedBy, sizeof record.SubmittedBy, fields.user);
  if (!fields.bannerUser.empty()) Put(record.Cust5, sizeof record.Cust5, fields.bannerUser);
  if (const int32_t rc = DYXWriteJobRecord(job_, &record); rc != 0)
    return Failed("cannot write the job: " + Code(rc));

  if (beforeQueue) beforeQueue(job_);
  if (const int32_t rc = DYXAppendJob(job_, queue_, 0); rc != 0)
    return Failed("cannot queue the job: " + Code(rc));
  if (durable_ && !toTheDisk.Wait(SpoolSyncFolders())) {
    // Not on the disk: the sender hears no. The job goes unless the pipeline
    // has taken it already (then it prints, and the sender may send again).
    if (DYXRemoveJob(job_) != 0) committed_ = true;
    return Failed("cannot force the job to the disk");
  }
  committed_ = true;
  AnnounceQueuedWork();
  return true;
}

namespace {

// The folder of the group directories that a job file lies in, two levels up.
std::string FolderOfGroups(std::string dir) {
  for (int level = 0; level < 2; ++level) {
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0) return {};
    dir.resize(slash);
  }
  return dir;
}

}  // namespace

const std::vector<std::string> &SpoolSyncFolders() {
  // The folders a job's files and names lie in: the group directories' (its
  // data), the job configurations' (its pre-parse file) and the spool's own
  // (dyxd's database). One sync of a filesystem covers all on it, so only
  // those on another filesystem than the first are named too.
  static const std::vector<std::string> folders = [] {
    std::string groups = "/scsi0/spool/lpq";
    char path[DYX_PATH_MAX];
    if (DYXGetTempPath(0, 0, path) != nullptr && path[0] != '\0') {
      const std::string dir = FolderOfGroups(path);
      if (!dir.empty()) groups = dir;
    }
    std::vector<std::string> list{groups};
    for (const char *other : {"/scsi0/spool/jobconf", "/scsi0/spool"})
      if (S_SameFileSystem(other, groups.c_str()) == 0) list.emplace_back(other);
    return list;
  }();
  return folders;
}

bool DurableAcknowledgement() {
  // A benchmark's baseline only: acknowledge before the sync, as dyxd once did.
  static const bool early = [] {
    const char *v = std::getenv("DYXD_BENCH_EARLY_ACK");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return !early;
}

}  // namespace dyxd
