// Group commit: a sender is told that its job is kept only once the job's
// record and data are on the disk. Every caller that finished its changes
// while the last sync ran shares the next one: one journal batch and one sync
// of each directory touched, for all of them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dyxd {

class DurableCommit {
 public:
  // Returns once every record change made before the call, and the entries
  // of `directories` (controller paths), are on the disk. False when they
  // could not be forced there.
  static bool Wait(const std::vector<std::string> &directories = {});

  // Syncs done since the start and callers served, for the log and tests.
  static uint64_t Syncs();

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  uint64_t requested_ = 0;  // tickets handed out
  uint64_t completed_ = 0;  // every ticket up to this one is durable
  // The ticket ranges of the syncs that failed (rare: a failing disk); the
  // oldest go once there are many, long after their waiters have looked.
  std::vector<std::pair<uint64_t, uint64_t>> failed_;
  uint64_t syncs_ = 0;
  bool busy_ = false;       // a caller is syncing for the group
  std::set<std::string> pendingDirs_;
  static DurableCommit &Instance();
  bool WaitFor(const std::vector<std::string> &directories);
};

}  // namespace dyxd
