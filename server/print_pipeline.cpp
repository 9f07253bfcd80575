// The print pipeline's worker.
#include "server/print_pipeline.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "common/names.h"
#include "common/pipeline_state.h"
#include "common/queue_walk.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "server/crash_point.h"
#include "server/durable_commit.h"
#include "server/log.h"

namespace dyxd {
namespace {

constexpr int32_t kWaitTicks = 50;  // a look at the queues at least this often
constexpr int32_t kHeadPosition = 0;
// The outputs the pipeline remembers for the history, until the history has
// long written the jobs that are destroyed as they are printed.
constexpr size_t kPrintedKept = 1024;

std::string Label(const ActiveJob &a) {
  return "job " + std::to_string(a.job) + " (" + dyxviews::Utf8Text(a.name) + ")";
}

std::string Code(int32_t rc) {
  const char *name = DYXGetErrorName(rc);
  return std::string(name ? name : "error") + " (" + std::to_string(rc) + ")";
}

// Returns once the monitor has handled every message sent so far: it takes
// them in order, so an answer to a query sent now comes after them. Only then
// may the job move on, or a late state request would land on it in its new
// queue.
void Settle() {
  dyxviews::ReadPipelineState();
}

}  // namespace

PrintPipeline::PrintPipeline(double pace, const MonitorLink &monitor, const PrinterBackend &backend)
    : pace_(pace), monitor_(monitor), backend_(backend) {
  sem_ = S_KvSemGet("dqWaitSem", 2, 0);
}

PrintPipeline::~PrintPipeline() {
  Stop();
}

void PrintPipeline::Start() {
  thread_ = std::thread([this] { Loop(); });
}

void PrintPipeline::Stop() {
  stop_.store(true);
  halt_.store(true);
  Wake();
  if (thread_.joinable()) thread_.join();
}

void PrintPipeline::Wake() const {
  if (sem_ != -1) S_KvSemGive(sem_);
}

std::optional<ActiveJob> PrintPipeline::Active() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<ActiveJob> a = active_;
  if (a && expectedSeconds_ > 0) {
    const double spent =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
    // 100 only once it is done: the backend's write may outlast the pace.
    a->percent = static_cast<int32_t>(std::min(99.0, 100.0 * spent / expectedSeconds_));
  }
  return a;
}

bool PrintPipeline::SetPaused(bool paused) {
  const bool was = paused_.exchange(paused);
  if (was && !paused) Wake();
  return was;
}

int32_t PrintPipeline::Remove(int32_t job, bool &inPrint) {
  std::lock_guard<std::mutex> lock(mutex_);
  inPrint = active_ && active_->job == job;
  if (inPrint) {
    cancel_.store(true);
    halt_.store(true);
    return 0;
  }
  return DYXDestroyJob(job);
}

bool PrintPipeline::UnlessInPrint(int32_t job, const std::function<void()> &change) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (active_ && active_->job == job) return false;
  change();
  return true;
}

void PrintPipeline::Loop() {
  while (!stop_.load()) {
    ActiveJob next;
    if (!Take(next)) {
      if (sem_ != -1)
        S_KvSemTake(sem_, kWaitTicks);
      else
        S_TaskDelay(kWaitTicks);
      continue;
    }
    Run(next);
    std::lock_guard<std::mutex> lock(mutex_);
    active_.reset();
    cancel_.store(false);
    halt_.store(stop_.load());
  }
}

bool PrintPipeline::Take(ActiveJob &next) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stop_.load() || paused_.load()) return false;
  for (const int32_t q : dyxviews::ValidQueues()) {
    if (DYXOkayToPrint(q) != 1) continue;
    const int32_t head = DYXGetHead(q);
    if (head < 0) continue;
    DYXJobRecord record{};
    if (DYXReadJobRecord(head, &record) != 0) continue;
    // Taken from its queue first, as the pipeline does before a rip.
    if (DYXRemoveJob(head) != 0) continue;
    next.job = head;
    next.queue = q;
    next.key = nextKey_++;
    next.name = PrintName(record);
    next.arrived = record.JobArrivedTime;
    printedTo_.erase(head);  // printed again: where it goes is decided anew
    active_ = next;
    return true;
  }
  return false;
}

void PrintPipeline::Pace(double seconds) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!halt_.load() && std::chrono::steady_clock::now() < end) S_TaskDelay(2);
}

void PrintPipeline::Run(const ActiveJob &a) {
  // Taken from its queue on the disk too: a stop from here on puts it back at
  // the head of that queue, and no earlier change to it (a release) is lost.
  DurableCommit::Wait();
  int32_t pages = 0;
  // The getter answers the count itself (a failed read a negative code).
  if (DYXGetNumPages(a.job, &pages) <= 0) pages = 1;
  // Half of a page's time in the rip, half in the print.
  const double stage = pace_ > 0 ? pages / pace_ / 2 : 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) active_->pages = pages;
    startedAt_ = std::chrono::steady_clock::now();
    expectedSeconds_ = 2 * stage;
  }
  Log("pipeline: " + Label(a) + " from queue " + std::to_string(a.queue) + ": rip (key " +
      std::to_string(a.key) + ")");
  monitor_.Send(Stage::Rip, a.key, a.job);
  Pace(stage);
  if (halt_.load()) {
    monitor_.Send(Stage::Forget, a.key, a.job);
    Settle();
    return PutBack(a, "during its rip");
  }
  monitor_.Send(Stage::EndRip, a.key, a.job);
  monitor_.Send(Stage::Print, a.key, a.job);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) active_->stage = "print";
  }
  Log("pipeline: " + Label(a) + ": print");
  Pace(stage);
  PrintOutcome outcome;
  if (halt_.load())
    outcome.abandoned = true;
  else
    outcome = backend_.Print(a.job, a.name, halt_);
  monitor_.Send(Stage::Forget, a.key, a.job);
  Settle();
  if (outcome.abandoned || (!outcome.ok && halt_.load())) return PutBack(a, "during its print");
  if (!outcome.ok) return Failed(a, outcome.error);
  if (!Land(a, outcome)) return Failed(a, outcome.error);
  Finish(a, outcome);
}

// Exactly once for the output folder: the job is marked on the disk as
// landing before its output takes its final name, so a start that finds the
// mark and the output counts the job printed instead of printing it again.
bool PrintPipeline::Land(const ActiveJob &a, PrintOutcome &outcome) {
  if (outcome.part.empty()) return true;
  CrashPoint("print-written");
  DYXSetResultState(a.job, kOutputLanding);
  if (!DurableCommit::Wait())
    Log("pipeline: " + Label(a) + ": its landing could not be forced to the disk");
  CrashPoint("print-marked");
  if (!backend_.Land(outcome)) {
    DYXSetResultState(a.job, 0);
    return false;
  }
  CrashPoint("print-landed");
  return true;
}

void PrintPipeline::PutBack(const ActiveJob &a, const std::string &why) {
  if (cancel_.load()) {
    const int32_t rc = DYXDestroyJob(a.job);
    Log("pipeline: " + Label(a) + " removed " + why +
        (rc == 0 ? std::string() : ": cannot destroy it: " + Code(rc)));
    return;
  }
  // Back where it was taken from, at the head: it prints first next time.
  int32_t rc = DYXAppendJob(a.job, a.queue, 0);
  if (rc == 0) rc = DYXInsertJob(a.job, a.queue, kHeadPosition);
  Log("pipeline: " + Label(a) + " stopped " + why + "; " +
      (rc == 0 ? "back at the head of queue " + std::to_string(a.queue)
               : "cannot put it back: " + Code(rc)));
}

void PrintPipeline::Finish(const ActiveJob &a, const PrintOutcome &outcome) {
  const int32_t printedQueue = DYXGetQueueNumFromType(DYX_QTYPE_PRINTED);
  {
    // Noted before the job is put away: with no printed queue it is
    // destroyed at once, and the history still names its output.
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t seq = ++printedSeq_;
    printedTo_[a.job] = PrintedOutput{a.arrived, seq, backend_.OutputName(a.job, a.name)};
    printedOrder_.emplace_back(a.job, seq);
    while (printedOrder_.size() > kPrintedKept) {
      const auto [job, oldSeq] = printedOrder_.front();
      printedOrder_.pop_front();
      const auto it = printedTo_.find(job);
      if (it != printedTo_.end() && it->second.seq == oldSeq) printedTo_.erase(it);
    }
  }
  const int32_t rc = PutAwayPrinted(a.job);
  CrashPoint("print-filed");
  printed_.fetch_add(1);
  Log("pipeline: " + Label(a) + " printed: " + std::to_string(outcome.bytes) + " bytes to " +
      outcome.where + "; " +
      (rc != 0             ? "cannot put it away: " + Code(rc)
       : printedQueue >= 0 ? "now in printed queue " + std::to_string(printedQueue)
                           : "destroyed (no printed queue)"));
}

std::string PrintPipeline::PrintedTo(int32_t job, int32_t arrived) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = printedTo_.find(job);
  return it != printedTo_.end() && it->second.arrived == arrived ? it->second.output
                                                                 : std::string();
}

std::string PrintPipeline::OutputOf(int32_t job, int32_t arrived, const std::string &name) const {
  const std::string noted = PrintedTo(job, arrived);
  return noted.empty() ? backend_.OutputName(job, name) : noted;
}

int32_t PutAwayPrinted(int32_t job) {
  DYXSetResultState(job, 0);  // the landing is over, in the same record change
  const int32_t printedQueue = DYXGetQueueNumFromType(DYX_QTYPE_PRINTED);
  const int32_t rc = printedQueue >= 0 ? DYXAppendJob(job, printedQueue, 0) : DYXDestroyJob(job);
  // The job's new place reaches the disk now: a stop from here on never
  // brings it back to print a second time.
  DurableCommit::Wait();
  return rc;
}

std::string PrintName(const DYXJobRecord &record) {
  return dyxviews::FieldText(record.UserDescriptor, sizeof record.UserDescriptor);
}

void CompleteLandedPrints(const PrinterBackend &backend) {
  if (!backend.PrintsToFiles()) return;
  // Recovery has put a job stopped mid-print back in its queue: those marked
  // as landing are gathered first, then put away.
  std::vector<int32_t> marked;
  for (const int32_t q : dyxviews::ValidQueues())
    for (int32_t job = DYXGetHead(q); job >= 0; job = DYXGetNextJob(job)) {
      DYXJobRecord record{};
      if (DYXReadJobRecord(job, &record) == 0 && record.JobResultState == kOutputLanding)
        marked.push_back(job);
      if (marked.size() > 10000) break;  // a broken chain cannot hold more jobs
    }
  for (const int32_t job : marked) {
    DYXJobRecord record{};
    if (DYXReadJobRecord(job, &record) != 0) continue;
    std::string where;
    if (!backend.CompleteLanding(job, PrintName(record), where)) {
      DYXSetResultState(job, 0);
      Log("start: job " + std::to_string(job) + " had been printed, but its output is gone: " +
          "it prints again");
      continue;
    }
    const int32_t rc = DYXRemoveJob(job) == 0 ? PutAwayPrinted(job) : -1;
    Log("start: job " + std::to_string(job) + " had been printed to " + where +
        " before the stop; " + (rc == 0 ? "put away as printed" : "cannot put it away: " + Code(rc)));
  }
  DurableCommit::Wait();
}

void PrintPipeline::Failed(const ActiveJob &a, const std::string &error) {
  DYXSetJobError(a.job, error.c_str());
  int32_t queue = DYXGetQueueNumFromType(DYX_QTYPE_ERROR);
  if (queue < 0) queue = DYXGetQueueNumFromType(DYX_QTYPE_HOLD);
  const int32_t rc = queue >= 0 ? DYXAppendJob(a.job, queue, 0) : DYX_E_BAD_QUEUE;
  Log("pipeline: " + Label(a) + " failed to print: " + error + "; " +
      (rc == 0 ? "now in queue " + std::to_string(queue) : "left out of every queue: " + Code(rc)));
}

}  // namespace dyxd
