// Group commit: a sender is told that its job is kept only once the job's
// record and data are on the disk. Every caller that finished its changes
// while the last sync ran shares the next one: one sync of the spool's
// filesystem (the jobs' files and names) and one journal batch with its sync
// (their records), for all of them.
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
  // Returns once every record change made before the call, and everything
  // written on the filesystems that hold `directories` (controller paths), are
  // on the disk. False when they could not be forced there.
  static bool Wait(const std::vector<std::string> &directories = {});

  // A job on its way to a Wait: from its first library step on, a sync that
  // is about to start waits a little for it (the library runs one call at a
  // time, and the sync holds the store, so without that the jobs behind it
  // would each sync alone).
  class Entry {
   public:
    Entry();
    ~Entry();
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;
    bool Wait(const std::vector<std::string> &directories);

   private:
    friend class DurableCommit;
    uint64_t seq_ = 0;
    bool arrived_ = false;
  };

  // Syncs done since the start, for the log.
  static uint64_t Syncs();

 private:
  static DurableCommit &Instance();
  bool WaitFor(const std::vector<std::string> &directories, const Entry *entered);
  void Leave(const Entry &entry);  // with mutex_ held

  std::mutex mutex_;
  std::condition_variable done_, arrived_;
  uint64_t requested_ = 0;  // tickets handed out
  uint64_t completed_ = 0;  // every ticket up to this one has had its sync
  uint64_t syncs_ = 0;
  int inFlight_ = 0;        // entries that have not come to their Wait yet
  uint64_t entered_ = 0;    // entries made so far (each one's seq_)
  uint64_t gatherUpTo_ = 0; // the last entry the current gather waits for
  int gathering_ = 0;       // entries up to gatherUpTo_ still on their way
  bool busy_ = false;       // a caller is syncing for the group
  std::set<std::string> pendingDirs_;
  // The ticket ranges of the syncs that failed (rare: a failing disk); the
  // oldest go once there are many, long after their waiters have looked.
  std::vector<std::pair<uint64_t, uint64_t>> failed_;
};

}  // namespace dyxd
