// Collecting the pipeline's jobs that have no spooled record, and the records
// the status service is shown for them.
#include "status/nonspool_jobs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>

#include "dyx/runtime.h"
#include "monitor/monitor_mark.h"

namespace dyx {
namespace {

// Where the monitor's tracking record keeps what the status service shows.
constexpr size_t kInfoArrived = 4;
constexpr size_t kInfoSize = 8;
constexpr size_t kInfoName = 16, kInfoNameLength = 32;
constexpr size_t kInfoUser = 48, kInfoUserLength = 32;
constexpr size_t kInfoDevice = 80, kInfoDeviceLength = 84;

int32_t Word(const unsigned char *info, size_t offset) {
  int32_t value;
  std::memcpy(&value, info + offset, sizeof value);
  return value;
}

// The tracking record's texts need not be terminated: the copy stops at the
// end of the source text, and the target always ends in a terminator.
template <size_t N>
void CopyText(char (&target)[N], const unsigned char *source, size_t sourceLength) {
  const char *text = reinterpret_cast<const char *>(source);
  const size_t length = std::min(strnlen(text, sourceLength), N - 1);
  std::memcpy(target, text, length);
  target[length] = '\0';
}

std::atomic<int32_t> gDirectQueue{-1};

}  // namespace

int32_t NonSpoolJobs::Find(int32_t key) const {
  for (int32_t i = 0; i < count; ++i)
    if (jobs[i].key == key) return i;
  return -1;
}

bool ReadStageList(int32_t kind, int32_t (&pairs)[2 * kStagePairsRoom]) {
  std::fill(std::begin(pairs), std::end(pairs), -1);
  return getJobIsInformation(kind, pairs) == 0;
}

namespace {

// The last collection and the monitor's mark right after it. A status walk
// asks at every step; while the monitor has been sent nothing since, its
// lists are the ones it gave, and asking again would only cost three round
// trips to the same answer.
struct LastCollection {
  std::mutex mu;
  monitor::SentMark mark;
  NonSpoolJobs jobs;
};

LastCollection &TheLastCollection() {
  static LastCollection &last = *new LastCollection;  // used by tasks until the end
  return last;
}

}  // namespace

bool CollectNonSpoolJobs(NonSpoolJobs &out) {
  static const struct {
    int32_t kind, pairs, state;
  } kStages[] = {{kStageRipping, 1, DYX_STATE_RIPPING},
                 {kStageWaiting, 32, DYX_STATE_WAITING},
                 {kStagePrinting, 16, DYX_STATE_PRINTING}};
  LastCollection &last = TheLastCollection();
  const monitor::SentMark before = monitor::MarkSent();
  if (before.Valid()) {
    std::lock_guard<std::mutex> lock(last.mu);
    if (last.mark == before) {
      out = last.jobs;
      return true;
    }
  }
  out.count = 0;
  int32_t pairs[2 * kStagePairsRoom];
  for (const auto &stage : kStages) {
    // A monitor that does not answer one list will not answer the next: stop
    // here rather than wait for each, and show no pipeline jobs at all
    // instead of a part of them.
    if (!ReadStageList(stage.kind, pairs)) {
      out.count = 0;
      return false;
    }
    for (int32_t i = 0; i < stage.pairs; ++i) {
      const int32_t key = pairs[2 * i], job = pairs[2 * i + 1];
      if (key == -1 || job != -1) continue;
      // A key outside 0..kMaxNonSpoolKey has no job number above the spooled
      // jobs: it would overflow or name a spooled job.
      if (!PresentableKey(key) || out.Find(key) >= 0) continue;
      out.jobs[out.count++] = {key, stage.state};
    }
  }
  // Kept only when the three queries were all the monitor took in while it
  // was asked: then the three lists are one state of it, the latest.
  const monitor::SentMark after = monitor::MarkSent();
  if (before.Valid() && after.task == before.task &&
      after.queued == before.queued + static_cast<int64_t>(std::size(kStages))) {
    std::lock_guard<std::mutex> lock(last.mu);
    last.mark = after;
    last.jobs = out;
  }
  return true;
}

int32_t NonSpoolQueue() {
  int32_t queue = gDirectQueue.load(std::memory_order_acquire);
  if (queue >= 0) return queue;
  queue = DYXGetQueueNumFromType(DYX_QTYPE_DIRECT);
  if (queue >= 0) gDirectQueue.store(queue, std::memory_order_release);
  return queue < 0 ? -1 : queue;
}

void BuildNonSpoolRecord(const NonSpoolJob &job, const unsigned char *info, int32_t queue,
                         JobRecord &out) {
  std::memset(&out, 0, sizeof out);
  out.LocalJobNumber = kNonSpoolBase + job.key;
  CopyText(out.JobDescriptor, info + kInfoName, kInfoNameLength);
  CopyText(out.UserDescriptor, info + kInfoUser, kInfoUserLength);
  CopyText(out.outputDevName, info + kInfoDevice, kInfoDeviceLength);
  out.JobArrivedTime = Word(info, kInfoArrived);
  const int32_t size = Word(info, kInfoSize);
  out.JobSize = size < 0 ? INT32_MAX : size;
  out.QueueNumber = queue;
  out.RealJobNumber = kNoJob;
  out.NextJob = kNoJob;
  out.PreviousJob = kNoJob;
  out.JobState = job.state;
}

}  // namespace dyx
