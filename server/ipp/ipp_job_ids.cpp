// The id table: one row per job ever seen over IPP.
#include "server/ipp/ipp_job_ids.h"

#include <sqlite3.h>

#include "server/durable_commit.h"
#include "server/job_intake.h"

namespace dyxd::ipp {
namespace {

// A statement that finalises itself.
class Statement {
 public:
  // A statement that does not compile leaves stmt_ null instead of throwing, so each user below
  // tests the object before binding to it.
  Statement(sqlite3 *db, const char *sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  // sqlite3_finalize does nothing on null, so a statement that was never prepared needs no test
  // here.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  sqlite3_stmt *get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt *stmt_ = nullptr;
};

}  // namespace

JobIds::~JobIds() {
  // SQLite can give a handle even when opening failed, and that one must be closed too, so the
  // test is on the pointer and not on what Open returned.
  if (db_ != nullptr) sqlite3_close(db_);
}

bool JobIds::Exec(const char *sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool JobIds::Open(const std::string &path, std::string &error) {
  std::lock_guard lock(mutex_);
  // The database lies in the spool folder, whose filesystem the jobs' sync
  // covers too.
  syncPath_ = SpoolSyncFolders();
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // After a failed open the handle still carries the message; it is null only when SQLite could
    // not allocate it.
    error = "cannot open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    return false;
  }
  // A lock held by another connection is waited for up to 5000 ms before a statement fails as
  // busy.
  sqlite3_busy_timeout(db_, 5000);
  // WAL with NORMAL: a commit is written, not forced; the sync of the
  // filesystem that a new id waits for forces it (with the WAL, what was
  // written before a sync is what a start finds).
  if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") ||
      !Exec("CREATE TABLE IF NOT EXISTS job_ids (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "number INTEGER NOT NULL, arrived INTEGER NOT NULL, "
            "retired INTEGER NOT NULL DEFAULT 0)") ||
      !Exec("CREATE UNIQUE INDEX IF NOT EXISTS job_ids_live ON job_ids (number, arrived) "
            "WHERE retired = 0")) {
    error = "cannot prepare " + path + ": " + sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

void JobIds::Destroyed(int32_t number) {
  std::lock_guard lock(destroyedMutex_);
  // The queue and the counter change under one lock, so a raised generation is never seen before
  // its number is queued. mutex_ is not taken, because it is held through database work that the
  // library's event must not wait for.
  destroyed_.push_back(number);
  ++generations_[number];
}

uint32_t JobIds::Generation(int32_t number) {
  std::lock_guard lock(destroyedMutex_);
  const auto it = generations_.find(number);
  return it == generations_.end() ? 0 : it->second;
}

void JobIds::ApplyDestroyed() {
  std::vector<int32_t> numbers;
  {
    std::lock_guard lock(destroyedMutex_);
    // The swap empties the queue in one short hold, so an event can note further numbers while the
    // updates below run.
    numbers.swap(destroyed_);
  }
  if (numbers.empty()) return;
  Exec("BEGIN");
  for (const int32_t n : numbers) {
    // Only the number is known here, so this retires whatever live row it has. That needs Find to
    // apply the queue before it adds a row: if number 7 is destroyed and given again, an update
    // run after the new row was added would retire the new job.
    Statement retire(db_, "UPDATE job_ids SET retired = 1 WHERE number = ?1 AND retired = 0");
    if (!retire) continue;
    sqlite3_bind_int(retire.get(), 1, n);
    sqlite3_step(retire.get());
  }
  Exec("COMMIT");
}

std::vector<JobKey> JobIds::LiveRows() {
  // The rows are copied out and the lock let go before RetireGone calls Retire, which takes this
  // same non-recursive mutex for each row.
  std::lock_guard lock(mutex_);
  std::vector<JobKey> rows;
  if (db_ == nullptr) return rows;
  Statement all(db_, "SELECT number, arrived FROM job_ids WHERE retired = 0");
  while (all && sqlite3_step(all.get()) == SQLITE_ROW)
    rows.push_back({sqlite3_column_int(all.get(), 0), sqlite3_column_int(all.get(), 1)});
  return rows;
}

void JobIds::Retire(const JobKey &job) {
  std::lock_guard lock(mutex_);
  Statement retire(db_,
                   "UPDATE job_ids SET retired = 1 WHERE number = ?1 AND arrived = ?2 AND "
                   "retired = 0");
  if (!retire) return;
  sqlite3_bind_int(retire.get(), 1, job.number);
  sqlite3_bind_int(retire.get(), 2, job.arrived);
  sqlite3_step(retire.get());
}

int32_t JobIds::IdOf(const JobKey &job, std::optional<uint32_t> generation) {
  bool added = false;
  int32_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = Find(job, added, generation);
  }
  // The wait comes after mutex_ is released, so other look-ups go on meanwhile and several new
  // rows can share one sync. When the sync fails the caller gets 0 and not the new id.
  if (added && !Force()) return 0;
  return id;
}

bool JobIds::Force() const { return DurableCommit::Wait(syncPath_); }

int32_t JobIds::IdOfArriving(const JobKey &job) {
  std::lock_guard lock(mutex_);
  bool added = false;
  return Find(job, added);
}

int32_t JobIds::Find(const JobKey &job, bool &added, std::optional<uint32_t> generation) {
  added = false;
  if (db_ == nullptr) return 0;
  // Without this step the SELECT below could give a destroyed job's id to a successor with the
  // same number and arrival second.
  ApplyDestroyed();
  // The job that was read has gone since: its row is retired, and a row
  // found or made now would name another job, or this one a second time.
  if (generation && Generation(job.number) != *generation) return 0;
  {
    Statement find(db_,
                   "SELECT id FROM job_ids WHERE number = ?1 AND arrived = ?2 AND retired = 0");
    if (!find) return 0;
    sqlite3_bind_int(find.get(), 1, job.number);
    sqlite3_bind_int(find.get(), 2, job.arrived);
    if (sqlite3_step(find.get()) == SQLITE_ROW) return sqlite3_column_int(find.get(), 0);
  }
  // The id is left to AUTOINCREMENT, which goes above every id used before; retired rows stay in
  // the table and keep their ids.
  Statement add(db_, "INSERT INTO job_ids (number, arrived) VALUES (?1, ?2)");
  if (!add) return 0;
  sqlite3_bind_int(add.get(), 1, job.number);
  sqlite3_bind_int(add.get(), 2, job.arrived);
  if (sqlite3_step(add.get()) != SQLITE_DONE) return 0;
  added = true;
  const sqlite3_int64 id = sqlite3_last_insert_rowid(db_);
  // SQLite counts in 64 bits but an IPP integer has 32, so an id past INT32_MAX is reported as a
  // failure and not cut short.
  return id > 0 && id <= INT32_MAX ? static_cast<int32_t>(id) : 0;
}

std::pair<int32_t, int32_t> JobIds::LastOf(int32_t number) {
  std::lock_guard lock(mutex_);
  if (db_ == nullptr) return {0, 0};
  // Retired rows count here, so destructions still queued make no difference. With ids 4 and 9
  // both given to one number, the answer is 9.
  Statement last(db_, "SELECT id, arrived FROM job_ids WHERE number = ?1 ORDER BY id DESC LIMIT 1");
  if (!last) return {0, 0};
  sqlite3_bind_int(last.get(), 1, number);
  if (sqlite3_step(last.get()) != SQLITE_ROW) return {0, 0};
  return {sqlite3_column_int(last.get(), 0), sqlite3_column_int(last.get(), 1)};
}

std::optional<JobKey> JobIds::JobOf(int32_t id) {
  std::lock_guard lock(mutex_);
  if (db_ == nullptr) return std::nullopt;
  ApplyDestroyed();
  Statement find(db_, "SELECT number, arrived FROM job_ids WHERE id = ?1 AND retired = 0");
  if (!find) return std::nullopt;
  sqlite3_bind_int(find.get(), 1, id);
  if (sqlite3_step(find.get()) != SQLITE_ROW) return std::nullopt;
  return JobKey{sqlite3_column_int(find.get(), 0), sqlite3_column_int(find.get(), 1)};
}

}  // namespace dyxd::ipp
