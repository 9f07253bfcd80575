// IPP job ids that never name two jobs. The store reuses job numbers, so a
// live job is known by its number and its arrival time, and each such job
// gets the next id of a counter that only grows (SQLite's AUTOINCREMENT,
// kept in the root). A job's row is retired when the library destroys the
// job (its event), so a number given again within the same second still gets
// a new id. The id is on the disk before it is handed out, so an id a
// client was told survives a crash and is never given again: a new row is
// forced there by the group commit of the received jobs (one sync of the
// spool's filesystem, which holds the database, for many of them), not by a
// sync of its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

struct sqlite3;

namespace dyxd::ipp {

struct JobKey {
  int32_t number = -1;
  int32_t arrived = 0;  // the record's JobArrivedTime
  bool operator==(const JobKey &) const = default;
};

class JobIds {
 public:
  JobIds() = default;
  ~JobIds();
  JobIds(const JobIds &) = delete;
  JobIds &operator=(const JobIds &) = delete;

  // Opens (or makes) the database at the host path.
  bool Open(const std::string &path, std::string &error);
  // The job's id, a new one when it has none yet (returned once it is on the
  // disk); 0 when the database fails. With `generation` (the number's
  // Generation() from before the job's record was read): 0 as well, and no
  // new id, when the library has destroyed a job of that number since, so a
  // job read just before it went never gets a second id.
  int32_t IdOf(const JobKey &job, std::optional<uint32_t> generation = std::nullopt);
  // The id and arrival of the last job given this number (live or retired),
  // 0 when it never had one.
  std::pair<int32_t, int32_t> LastOf(int32_t number);
  // How many destructions of jobs with this number were noted so far.
  uint32_t Generation(int32_t number);
  // The same for a job on its way into the store, whose own group commit
  // (DurableCommit, waited for before anyone hears of the job) also forces
  // the new row: it returns at once.
  int32_t IdOfArriving(const JobKey &job);
  // The live job an id was given to, nothing once it has ended.
  std::optional<JobKey> JobOf(int32_t id);
  // The library destroyed job `number` (called from its event, under its
  // lock: only noted here, and applied before the next look-up).
  void Destroyed(int32_t number);
  // Retires every live row for which `alive` says its job is gone (at the
  // start: jobs removed while dyxd was not running).
  template <typename Alive>
  void RetireGone(Alive alive);

  // Returns once what was written to the database so far is on the disk.
  bool Force() const;

  sqlite3 *Database() const { return db_; }  // for the history beside the ids
  std::mutex &Lock() const { return mutex_; }

 private:
  bool Exec(const char *sql);
  // With mutex_ held; no new row when `generation` no longer holds.
  int32_t Find(const JobKey &job, bool &added, std::optional<uint32_t> generation = std::nullopt);
  void ApplyDestroyed();  // with mutex_ held
  std::vector<JobKey> LiveRows();
  void Retire(const JobKey &job);
  sqlite3 *db_ = nullptr;
  std::vector<std::string> syncPath_;  // what a group commit syncs for the database
  mutable std::mutex mutex_;
  std::mutex destroyedMutex_;
  std::vector<int32_t> destroyed_;
  std::unordered_map<int32_t, uint32_t> generations_;  // under destroyedMutex_
};

template <typename Alive>
void JobIds::RetireGone(Alive alive) {
  for (const JobKey &k : LiveRows())
    if (!alive(k)) Retire(k);
}

}  // namespace dyxd::ipp
