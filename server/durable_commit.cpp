// Group commit of received jobs and pipeline steps.
#include "server/durable_commit.h"

#include <chrono>

#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace dyxd {
namespace {

constexpr size_t kFailuresKept = 1024;
// How long a sync waits for the jobs already on their way to it: each is a
// few library calls from its Wait, unless one is slow (a large pre-parse).
constexpr auto kGatherAtMost = std::chrono::milliseconds(3);

}  // namespace

DurableCommit &DurableCommit::Instance() {
  static DurableCommit instance;
  return instance;
}

bool DurableCommit::Wait(const std::vector<std::string> &directories) {
  return Instance().WaitFor(directories, nullptr);
}

uint64_t DurableCommit::Syncs() {
  DurableCommit &c = Instance();
  std::lock_guard<std::mutex> lock(c.mutex_);
  return c.syncs_;
}

DurableCommit::Entry::Entry() {
  DurableCommit &c = Instance();
  std::lock_guard<std::mutex> lock(c.mutex_);
  ++c.inFlight_;
  seq_ = ++c.entered_;
}

DurableCommit::Entry::~Entry() {
  if (arrived_) return;
  DurableCommit &c = Instance();
  std::lock_guard<std::mutex> lock(c.mutex_);
  c.Leave(*this);
}

bool DurableCommit::Entry::Wait(const std::vector<std::string> &directories) {
  arrived_ = true;
  return Instance().WaitFor(directories, this);
}

void DurableCommit::Leave(const Entry &entry) {
  --inFlight_;
  if (entry.seq_ <= gatherUpTo_ && --gathering_ == 0) arrived_.notify_all();
}

// The first waiter while nobody syncs becomes the group's leader: it waits
// briefly for the jobs that were on their way when it came (not for those
// that start meanwhile: under a steady load there always are some, and they
// are the next group's), takes every ticket handed out by then and every
// directory named, syncs them once, and wakes all whose tickets that covered.
// Waiters that came during its sync form the next group.
bool DurableCommit::WaitFor(const std::vector<std::string> &directories, const Entry *entered) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (entered != nullptr) Leave(*entered);
  const uint64_t ticket = ++requested_;
  pendingDirs_.insert(directories.begin(), directories.end());
  while (completed_ < ticket) {
    if (busy_) {
      done_.wait(lock);
      continue;
    }
    busy_ = true;
    gatherUpTo_ = entered_;
    gathering_ = inFlight_;
    const auto until = std::chrono::steady_clock::now() + kGatherAtMost;
    arrived_.wait_until(lock, until, [&] { return gathering_ == 0; });
    const uint64_t from = completed_ + 1, upTo = requested_;
    std::set<std::string> dirs;
    dirs.swap(pendingDirs_);
    lock.unlock();
    // The files first: the records name files that must be found after a cut.
    // One sync of the spool's filesystem forces the data and names of every
    // job of the group (a forced write per file cost each sender more than
    // the whole group's sync).
    bool ok = true;
    for (const std::string &d : dirs) ok = S_FileSystemSync(d.c_str()) == 0 && ok;
    ok = DYXCommitRecords() == 0 && ok;
    lock.lock();
    busy_ = false;
    ++syncs_;
    completed_ = upTo;
    if (!ok) {
      if (failed_.size() >= kFailuresKept) failed_.erase(failed_.begin());
      failed_.emplace_back(from, upTo);
    }
    done_.notify_all();
  }
  // A ticket that a failed sync covered is not durable: its caller decides.
  for (const auto &[from, upTo] : failed_)
    if (ticket >= from && ticket <= upTo) return false;
  return true;
}

}  // namespace dyxd
