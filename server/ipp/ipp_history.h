// The jobs IPP has seen, and the history of those that ended. A worker
// follows the library's job events: it keeps what a job last looked like
// (with the times it began processing and ended), and when the library
// destroys a job (printed and put away, cancelled, aborted) it writes that
// last look to the history in the root's database, where Get-Jobs and
// Get-Job-Attributes find it for --job-history seconds, across restarts.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "server/ipp/ipp_job_ids.h"
#include "server/ipp/ipp_jobs.h"
#include "server/print_pipeline.h"

namespace dyxd::ipp {

class History {
 public:
  History(JobIds &ids, const PrintPipeline &pipeline, int keepSeconds);
  ~History();
  History(const History &) = delete;
  History &operator=(const History &) = delete;

  // Makes the table, drops what is older than the history keeps, looks at
  // every job of the store once and starts following the events.
  bool Start(std::string &error);
  void Stop();

  // From the library's event listener (under its lock: only noted here).
  void Event(int32_t kind, int32_t number);

  // An ended job the history holds.
  std::optional<JobView> Find(int32_t id);
  // Every ended job the history holds, by id.
  std::vector<JobView> Ended();
  // The times a live job began processing and ended, as the worker saw them.
  void TimesOf(JobView &job);
  // A created job that the timeout aborted: it ends in the history as aborted.
  void Aborted(int32_t number, int32_t id, const std::string &name, const std::string &owner);
  // Waits until the worker has handled every event so far (bounded).
  void Settle();

 private:
  void Run();
  void Look(int32_t number);
  void Gone(int32_t number);
  void Prune();
  // Writes a row: "INSERT OR IGNORE" keeps what is there, "INSERT OR REPLACE" wins.
  bool Write(const JobView &job, const char *verb);

  JobIds &ids_;
  const PrintPipeline &pipeline_;
  const int keepSeconds_;
  std::mutex mutex_;  // the events and the snapshots
  std::condition_variable wake_, settled_;
  std::deque<std::pair<int32_t, int32_t>> events_;
  // Jobs with a look still to come: one look sees every change before it, so
  // a burst of changes to one job costs one look, not one each.
  std::set<int32_t> lookPending_;
  bool busy_ = false;
  std::map<int32_t, JobView> seen_;  // by job number
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dyxd::ipp
