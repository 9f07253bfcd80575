// The ended jobs: one row per id in the root's database.
#include "server/ipp/ipp_history.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include "common/job_views.h"
#include "common/queue_walk.h"
#include "server/log.h"

namespace dyxd::ipp {
namespace {

constexpr int32_t kDestroyed = 1;
// How long a stop may spend on the events still pending.
constexpr std::chrono::seconds kStopDrain{5};

const char *kColumns =
    "id, number, queue, phase, reason, name, owner, size, pages, copies, created, processing, "
    "ended, title, sent_by, output";

// What a newer dyxd keeps beside the first columns: the names every front
// end shows (IPP keeps its own in name and owner) and where the job printed.
// A database an older dyxd made gets them on the first start.
const char *const kAddedColumns[] = {"title", "sent_by", "output"};

bool HasColumn(sqlite3 *db, const char *column) {
  sqlite3_stmt *s = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA table_info(history)", -1, &s, nullptr) != SQLITE_OK)
    return false;
  bool found = false;
  while (!found && sqlite3_step(s) == SQLITE_ROW) {
    const unsigned char *name = sqlite3_column_text(s, 1);
    found = name != nullptr && std::strcmp(reinterpret_cast<const char *>(name), column) == 0;
  }
  sqlite3_finalize(s);
  return found;
}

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
  // A row an older dyxd wrote has IPP's names only.
  v.title = Column(s, 13);
  if (v.title.empty()) v.title = v.name;
  v.sentBy = Column(s, 14);
  if (v.sentBy.empty()) v.sentBy = v.owner;
  v.output = Column(s, 15);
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
        "processing INTEGER, ended INTEGER, title TEXT, sent_by TEXT, output TEXT)");
    if (db == nullptr || sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      error = std::string("cannot prepare the job history: ") +
              (db ? sqlite3_errmsg(db) : "no database");
      return false;
    }
    for (const char *column : kAddedColumns) {
      if (HasColumn(db, column)) continue;
      const std::string add = std::string("ALTER TABLE history ADD COLUMN ") + column + " TEXT";
      if (sqlite3_exec(db, add.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = std::string("cannot add ") + column + " to the job history: " + sqlite3_errmsg(db);
        return false;
      }
    }
  }
  Prune();
  {
    std::lock_guard lock(mutex_);
    for (const dyxviews::StoreEntry &e : dyxviews::CollectStore(std::nullopt))
      if (lookPending_.insert(e.job).second) events_.emplace_back(2, e.job);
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
  if (kind == kDestroyed)
    lookPending_.erase(number);  // a look after this one is of the number's next job
  else if (!lookPending_.insert(number).second)
    return;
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
  std::optional<std::chrono::steady_clock::time_point> stopBy;
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !events_.empty(); });
    // A stop still writes what the jobs destroyed before it left behind,
    // within a bound: a flood of events cannot hold the stop up.
    if (stopping_ && !stopBy) stopBy = std::chrono::steady_clock::now() + kStopDrain;
    if (stopping_ && (events_.empty() || std::chrono::steady_clock::now() >= *stopBy)) {
      if (!events_.empty())
        Log("ipp: stopped with " + std::to_string(events_.size()) +
            " job events not yet in the history");
      break;
    }
    const auto [kind, number] = events_.front();
    events_.pop_front();
    if (kind != kDestroyed) lookPending_.erase(number);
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
  const int32_t id = ReadWithId(ids_, number, info);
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
    if (it != seen_.end()) {
      last = it->second;
      seen_.erase(it);
    }
  }
  if (last.id <= 0) {
    // Gone before a look of the worker's found it (it was behind, and the job
    // short): its id and arrival are the table's, the rest is not known.
    const auto [id, arrived] = ids_.LastOf(number);
    if (id <= 0) return;
    last.id = id;
    last.arrived = arrived;
    last.created = UnixTime(arrived);
  }
  // Printed and destroyed at once (no printed queue): it completed, though
  // its last look may still show it in print.
  const std::string printedTo = pipeline_.PrintedTo(number, last.arrived);
  if (!printedTo.empty() && !dyxviews::Ended(last.phase.phase)) {
    last.phase = {dyxviews::Phase::Completed, "job-completed-successfully"};
    last.output = printedTo;
  }
  if (!dyxviews::Ended(last.phase.phase))
    last.phase = {dyxviews::Phase::Canceled, "job-canceled-by-user"};
  // Only a printed job has an output.
  if (last.phase.phase != dyxviews::Phase::Completed) last.output.clear();
  if (last.ended == 0) last.ended = time(nullptr);
  last.number = number;
  // What an operation wrote itself (an abort) stays.
  if (!Write(last, "INSERT OR IGNORE") || !ids_.Force())
    Log("ipp: cannot keep job " + std::to_string(number) + " in the history");
}

bool History::Write(const JobView &job, const char *verb) {
  std::lock_guard lock(ids_.Lock());
  sqlite3_stmt *s = nullptr;
  const std::string sql =
      std::string(verb) + " INTO history (" + kColumns +
      ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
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
  sqlite3_bind_text(s, 14, job.title.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 15, job.sentBy.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 16, job.output.c_str(), -1, SQLITE_TRANSIENT);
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
  // The names the front ends show come with the job's last look; without
  // one, IPP's are all there is.
  if (last.title.empty()) last.title = name;
  if (last.sentBy.empty()) last.sentBy = owner;
  last.output.clear();
  if (last.created == 0) last.created = time(nullptr);
  last.phase = {dyxviews::Phase::Aborted, "aborted-by-system"};
  last.ended = time(nullptr);
  Write(last, "INSERT OR REPLACE");
  ids_.Force();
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
