// The print pipeline: a worker that takes the head of every queue that may
// print, reports the job's rip and print to the job monitor, prints it to the
// backend and puts it in the printed queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "dyx/dyx.h"
#include "server/monitor_link.h"
#include "server/printer_backend.h"

namespace dyxd {

struct ActiveJob {
  int32_t job = -1;
  int32_t queue = -1;  // where it was taken from
  int32_t key = -1;    // the pipeline's tracking key
  std::string name;
  int32_t arrived = 0;  // the record's arrival stamp
  // Its progress: the stage it is in ("rip", then "print"), its pages and
  // the share of its time spent so far (0..100; the pace gives the time).
  std::string stage = "rip";
  int32_t pages = 0;
  int32_t percent = 0;
};

class PrintPipeline {
 public:
  PrintPipeline(double pace, const MonitorLink &monitor, const PrinterBackend &backend);
  ~PrintPipeline();
  void Start();
  // Stops the worker: a job in print is abandoned and goes back to the head
  // of its queue. Returns once the worker has ended.
  void Stop();
  // Wakes the worker: a job may be ready.
  void Wake() const;

  // The job in print, with its progress now.
  std::optional<ActiveJob> Active() const;
  // While paused the worker takes no new job; the one in print finishes.
  // Answers whether it was paused.
  bool SetPaused(bool paused);
  bool Paused() const { return paused_.load(); }
  // Destroys the job. The job in print stops printing and is destroyed by the
  // worker (`inPrint` says so). The library's result code.
  int32_t Remove(int32_t job, bool &inPrint);
  // Runs `change` unless the job is in print (then false): a queue change of
  // a job the pipeline holds would tear it from under the print.
  bool UnlessInPrint(int32_t job, const std::function<void()> &change);
  // Jobs printed since the start.
  int64_t Printed() const { return printed_.load(); }
  // Where job `job` (arrived at `arrived`) was printed: the output file's
  // name, or "command"; empty when this pipeline has not printed it. Known
  // even after the job is destroyed (no printed queue), for the history.
  std::string PrintedTo(int32_t job, int32_t arrived) const;
  // The same for a job in the printed queue, which may have been printed
  // before this start (then named as the backend names it now).
  std::string OutputOf(int32_t job, int32_t arrived, const std::string &name) const;

 private:
  void Loop();
  bool Take(ActiveJob &next);
  void Run(const ActiveJob &a);
  void Pace(double seconds) const;
  void PutBack(const ActiveJob &a, const std::string &why);
  bool Land(const ActiveJob &a, PrintOutcome &outcome);
  void Finish(const ActiveJob &a, const PrintOutcome &outcome);
  void Failed(const ActiveJob &a, const std::string &error);

  double pace_;
  const MonitorLink &monitor_;
  const PrinterBackend &backend_;
  int32_t sem_ = -1;  // "dqWaitSem": queued work
  mutable std::mutex mutex_;
  std::optional<ActiveJob> active_;
  std::atomic<bool> stop_{false}, cancel_{false}, halt_{false}, paused_{false};
  std::chrono::steady_clock::time_point startedAt_;  // of the job in print
  double expectedSeconds_ = 0;
  std::atomic<int64_t> printed_{0};
  // The outputs of the jobs printed lately, by job number, the oldest
  // forgotten first (under mutex_).
  struct PrintedOutput {
    int32_t arrived = 0;
    int64_t seq = 0;  // its place in printedOrder_
    std::string output;
  };
  std::map<int32_t, PrintedOutput> printedTo_;
  std::deque<std::pair<int32_t, int64_t>> printedOrder_;
  int64_t printedSeq_ = 0;
  int32_t nextKey_ = 1;
  std::thread thread_;
};

// The job's result state while its output takes its final name: on the disk
// before the rename, cleared with the job's move to the printed queue.
constexpr int32_t kOutputLanding = 1;

// The name a job prints under (its output file's name is made from it).
std::string PrintName(const DYXJobRecord &record);

// The job, printed, to the printed queue (destroyed when there is none),
// forced to the disk. The library's code.
int32_t PutAwayPrinted(int32_t job);

// At a start, before the pipeline runs: a job whose print had landed when
// dyxd stopped is put away as printed, not printed again.
void CompleteLandedPrints(const PrinterBackend &backend);

}  // namespace dyxd
