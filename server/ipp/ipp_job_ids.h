// IPP job ids that never name two jobs. The store reuses job numbers, so a
// job is known by its number and its arrival time, and each such job gets
// the next id of a counter that only grows (SQLite's AUTOINCREMENT, kept in
// the root). The id is written to disk before it is handed out, so an id a
// client was told survives a crash and is never given again.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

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
  // The job's id, a new one when it has none yet; 0 when the database fails.
  int32_t IdOf(const JobKey &job);
  // The job an id was given to (which may have ended since).
  std::optional<JobKey> JobOf(int32_t id);

  sqlite3 *Database() const { return db_; }  // for the history beside the ids
  std::mutex &Lock() const { return mutex_; }

 private:
  bool Exec(const char *sql);
  sqlite3 *db_ = nullptr;
  mutable std::mutex mutex_;
};

}  // namespace dyxd::ipp
