// The ended jobs: one row per id in the root's database.
#include "server/ipp/ipp_history.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>

#include "common/queue_walk.h"
#include "server/log.h"

namespace dyxd::ipp {
namespace {

constexpr int32_t kDestroyed = 1;

const char *kColumns =
    "id, number, queue, phase, reason, name, owner, size, pages, copies, created, processing, "
    "ended";

// The reasons a history row may carry, so a row read back names a keyword
// of ours and not a text from the file.
const char *ReasonOf(const std::string &text) {
  static const char *const kReasons[] = {"job-completed-successfully", "aborted-by-system",
                                         "job-canceled-by-user", "none"};
  for (const char *r : kReasons)
    if (text == r) return r;
  return "none";
}

std::string Column(sqlite3_stmt *s, int i) {
  const unsigned char *t = sqlite3_column_text(s, i);
  return t ? reinterpret_cast<const char *>(t) : "";
}

JobView RowOf(sqlite3_stmt *s) {
  JobView v;
  v.id = sqlite3_column_int(s, 0);
  v.number = -1;
  v.queue = sqlite3_column_int(s, 2);
  const int phase = sqlite3_column_int(s, 3);
  v.phase.phase = phase == 7   ? dyxviews::Phase::Canceled
                  : phase == 8 ? dyxviews::Phase::Aborted
                               : dyxviews::Phase::Completed;
  v.phase.reason = ReasonOf(Column(s, 4));
  v.name = Column(s, 5);
  v.owner = Column(s, 6);
  v.size = sqlite3_column_int64(s, 7);
  v.pages = sqlite3_column_int(s, 8);
  v.copies = sqlite3_column_int(s, 9);
  v.created = sqlite3_column_int64(s, 10);
  v.processing = sqlite3_column_int64(s, 11);
  v.ended = sqlite3_column_int64(s, 12);
  return v;
}

}  // namespace

History::History(JobIds &ids, const PrintPipeline &pipeline, int keepSeconds)
    : ids_(ids), pipeline_(pipeline), keepSeconds_(keepSeconds) {}

History::~History() {
  Stop();
}

bool History::Start(std::string &error) {
  {
    std::lock_guard lock(ids_.Lock());
    sqlite3 *db = ids_.Database();
    const std::string sql = std::string(
        "CREATE TABLE IF NOT EXISTS history (id INTEGER PRIMARY "
        "KEY, number INTEGER, queue INTEGER, phase INTEGER, "
        "reason TEXT, name TEXT, owner TEXT, size INTEGER, "
        "pages INTEGER, copies INTEGER, created INTEGER, "
        "processing INTEGER, ended INTEGER)");
    if (db == nullptr || sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      error = std::string("cannot prepare the job history: ") +
              (db ? sqlite3_errmsg(db) : "no database");
      return false;
    }
  }
  Prune();
  {
    std::lock_guard lock(mutex_);
    for (const dyxviews::StoreEntry &e : dyxviews::CollectStore(std::nullopt))
      events_.emplace_back(2, e.job);
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void History::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void History::Event(int32_t kind, int32_t number) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(kind, number);
  wake_.notify_all();
}

void History::Settle() {
  std::unique_lock lock(mutex_);
  settled_.wait_for(lock, std::chrono::seconds(5),
                    [&] { return stopping_ || (events_.empty() && !busy_); });
}

void History::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !events_.empty(); });
    if (stopping_) break;
    const auto [kind, number] = events_.front();
    events_.pop_front();
    busy_ = true;
    lock.unlock();
    if (kind == kDestroyed)
      Gone(number);
    else
      Look(number);
    lock.lock();
    busy_ = false;
    if (events_.empty()) settled_.notify_all();
  }
  settled_.notify_all();
}

// A job was made or changed: what it looks like now, and when it began to
// print or ended.
void History::Look(int32_t number) {
  dyxviews::JobInfo info;
  if (dyxviews::ReadJobInfo(number, info) != 0) return;
  const int32_t id = ids_.IdOf({number, info.arrived});
  if (id <= 0) return;
  JobView now = ViewOfRecord(pipeline_, info, id);
  const int64_t t = time(nullptr);
  std::lock_guard lock(mutex_);
  const auto it = seen_.find(number);
  if (it != seen_.end() && it->second.id == id) {
    now.processing = it->second.processing;
    now.ended = it->second.ended;
  }
  if (now.processing == 0 &&
      (now.phase.phase == dyxviews::Phase::Processing || dyxviews::Ended(now.phase.phase)))
    now.processing = t;
  if (now.ended == 0 && dyxviews::Ended(now.phase.phase)) now.ended = t;
  seen_[number] = now;
}

// The library destroyed a job: its last look goes to the history. One that
// had not ended was cancelled.
void History::Gone(int32_t number) {
  JobView last;
  {
    std::lock_guard lock(mutex_);
    const auto it = seen_.find(number);
    if (it == seen_.end()) return;
    last = it->second;
    seen_.erase(it);
  }
  if (!dyxviews::Ended(last.phase.phase))
    last.phase = {dyxviews::Phase::Canceled, "job-canceled-by-user"};
  if (last.ended == 0) last.ended = time(nullptr);
  last.number = number;
  // What an operation wrote itself (an abort) stays.
  if (!Write(last, "INSERT OR IGNORE"))
    Log("ipp: cannot keep job " + std::to_string(number) + " in the history");
}

bool History::Write(const JobView &job, const char *verb) {
  std::lock_guard lock(ids_.Lock());
  sqlite3_stmt *s = nullptr;
  const std::string sql = std::string(verb) + " INTO history (" + kColumns +
                          ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
  if (sqlite3_prepare_v2(ids_.Database(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_int(s, 1, job.id);
  sqlite3_bind_int(s, 2, job.number);
  sqlite3_bind_int(s, 3, job.queue);
  sqlite3_bind_int(s, 4, static_cast<int>(job.phase.phase));
  sqlite3_bind_text(s, 5, job.phase.reason, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 6, job.name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 7, job.owner.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(s, 8, job.size);
  sqlite3_bind_int(s, 9, job.pages);
  sqlite3_bind_int(s, 10, job.copies);
  sqlite3_bind_int64(s, 11, job.created);
  sqlite3_bind_int64(s, 12, job.processing);
  sqlite3_bind_int64(s, 13, job.ended > 0 ? job.ended : time(nullptr));
  const bool done = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_finalize(s);
  return done;
}

void History::Aborted(int32_t number, int32_t id, const std::string &name,
                      const std::string &owner) {
  JobView last;
  {
    std::lock_guard lock(mutex_);
    const auto it = seen_.find(number);
    if (it != seen_.end() && it->second.id == id) last = it->second;
  }
  last.id = id;
  last.number = number;
  last.name = name;
  last.owner = owner;
  if (last.created == 0) last.created = time(nullptr);
  last.phase = {dyxviews::Phase::Aborted, "aborted-by-system"};
  last.ended = time(nullptr);
  Write(last, "INSERT OR REPLACE");
}

void History::Prune() {
  std::lock_guard lock(ids_.Lock());
  sqlite3_stmt *s = nullptr;
  if (sqlite3_prepare_v2(ids_.Database(), "DELETE FROM history WHERE ended < ?1", -1, &s,
                         nullptr) != SQLITE_OK)
    return;
  sqlite3_bind_int64(s, 1, static_cast<int64_t>(time(nullptr)) - keepSeconds_);
  sqlite3_step(s);
  sqlite3_finalize(s);
}

std::optional<JobView> History::Find(int32_t id) {
  Prune();
  std::lock_guard lock(ids_.Lock());
  sqlite3_stmt *s = nullptr;
  const std::string sql = std::string("SELECT ") + kColumns + " FROM history WHERE id = ?1";
  if (sqlite3_prepare_v2(ids_.Database(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
    return std::nullopt;
  sqlite3_bind_int(s, 1, id);
  std::optional<JobView> found;
  if (sqlite3_step(s) == SQLITE_ROW) found = RowOf(s);
  sqlite3_finalize(s);
  return found;
}

std::vector<JobView> History::Ended() {
  Prune();
  std::lock_guard lock(ids_.Lock());
  std::vector<JobView> jobs;
  sqlite3_stmt *s = nullptr;
  const std::string sql = std::string("SELECT ") + kColumns + " FROM history ORDER BY id";
  if (sqlite3_prepare_v2(ids_.Database(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return jobs;
  while (sqlite3_step(s) == SQLITE_ROW) jobs.push_back(RowOf(s));
  sqlite3_finalize(s);
  return jobs;
}

void History::TimesOf(JobView &job) {
  std::lock_guard lock(mutex_);
  const auto it = seen_.find(job.number);
  if (it == seen_.end() || it->second.id != job.id) return;
  if (job.processing == 0) job.processing = it->second.processing;
  if (job.ended == 0) job.ended = it->second.ended;
}

}  // namespace dyxd::ipp
