// A job as a receiver builds it: created, its data written sub-file by
// sub-file under the temporary names, then submitted, pre-parsed and appended
// to its queue in one step. A job that is not committed is destroyed with
// every file it has, so a receiver that gives up leaves nothing behind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dyx/dyx.h"

namespace dyxd {

// The free-space rule of the spool disk: a job may take what is free beyond
// the reserve.
class SpaceRule {
 public:
  explicit SpaceRule(int64_t reserveKb) : reserveKb_(reserveKb) {}
  // True while `bytes` more still leave the reserve free.
  bool Allows(int64_t bytes) const;
  int64_t ReserveKb() const { return reserveKb_; }

 private:
  int64_t reserveKb_;
};

// What the receiver learnt about the job besides its data.
struct JobFields {
  std::string name;         // the user-visible job name; empty keeps the default
  std::string document;     // the document (source file) name
  std::string host;         // the LPD host
  std::string user;         // who sent it (the LPD user)
  std::string bannerUser;   // the user on the banner page
  std::string peerAddress;  // where the connection came from
};

class IncomingJob {
 public:
  IncomingJob(int32_t queue, int32_t source, const SpaceRule &space);
  ~IncomingJob();  // destroys the job unless it was committed
  IncomingJob(const IncomingJob &) = delete;
  IncomingJob &operator=(const IncomingJob &) = delete;

  // The job's number, or the library's negative code when it could not be created.
  int32_t Job() const { return job_; }
  bool Ok() const { return job_ >= 0; }
  const std::string &Error() const { return error_; }

  // A new sub-file under the temporary name of `slot` (0..999), which the
  // data goes to until EndFile. False (and Error) when it cannot be written.
  bool BeginFile(int32_t slot);
  bool Write(const char *data, size_t count);
  bool EndFile();
  int64_t Bytes() const { return bytes_; }  // the data spooled so far

  // Submits the slots in print order (each becomes the next sub-file),
  // removes any other slot's file, sets the fields, pre-parses sub-file 0 and
  // appends the job to its queue, and returns once all of it is on the disk
  // (the group commit), so that the sender may be told its job is kept. False
  // (and Error) when a step failed; the job is then still destroyed by the
  // destructor.
  // `beforeQueue`, when given, runs once the job is pre-parsed and named,
  // before it joins its queue (a front end's own keys of the job).
  bool Commit(const std::vector<int32_t> &slotsInOrder, const JobFields &fields,
              const std::function<void(int32_t job)> &beforeQueue = {});

 private:
  bool Failed(const std::string &what);
  int32_t queue_;
  int32_t job_;
  const SpaceRule &space_;
  std::string error_;
  S_FileHandle file_ = 0;
  std::vector<int32_t> slots_;  // written so far
  int64_t bytes_ = 0;
  int64_t checkedAt_ = 0;  // bytes at the last free-space check
  bool committed_ = false;
  bool durable_;  // the group commit waited for
};

// Where every job's files lie, for the group's sync: the folders whose
// filesystems hold the jobs' files and dyxd's database, the group
// directories' folder first, then any on another filesystem.
const std::vector<std::string> &SpoolSyncFolders();

// True unless the benchmark's baseline asks for the acknowledgement before
// the sync (DYXD_BENCH_EARLY_ACK=1).
bool DurableAcknowledgement();

// Whether the receivers take new jobs, for the whole server: the operator's
// reject stops it, accept starts it again. A job refused here is not created
// at all; its sender hears the refusal as its protocol allows.
// Answers whether it accepted before.
bool SetAcceptingJobs(bool accepting);
bool AcceptingJobs();
extern const char *const kRejectingJobs;  // the refusal's reason

// Wakes the print pipeline: a job is ready in a queue ("dqWaitSem").
void AnnounceQueuedWork();

}  // namespace dyxd
