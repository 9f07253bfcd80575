// The status service's walk over every job: DYXGetNextValidJobId fed its own
// answers from -1 until it gives up, over 1000 spooled jobs and 40 jobs of
// the print pipeline without a spooled record (1 ripping, 32 waiting, 7
// printing), served by a running job monitor task.
#include <benchmark/benchmark.h>

#include <cstring>

#include "../bench_root.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace {

constexpr int32_t kSpooled = 1000;
constexpr int32_t kNonSpool = 40;

void Update(int32_t task, int32_t code, int32_t key) {
  const int32_t body[2] = {key, -1};
  S_SendMessage(task, body, sizeof body, DYX_MSG_UPDATE, code);
}

// Fills the store and the pipeline once per process. False when the monitor
// does not answer.
bool Prepare() {
  static const bool ready = [] {
    dyxbench::Root();
    if (DYXInitialize() != 0) return false;
    for (int32_t job = 0; job < kSpooled; ++job) {
      DYXJobRecord r;
      std::memset(&r, 0, sizeof r);
      r.JobState = DYX_STATE_WAITING;  // taken out of its queue, not yet printed
      r.QueueNumber = 1;
      r.NextJob = r.PreviousJob = r.RealJobNumber = -1;
      if (DYXWriteJobRecord(job, &r) != 0) return false;
    }
    const int32_t task = S_TaskLaunch("dyxtask", S_resMain_dyxtask);
    if (task <= 0) return false;
    const int32_t nothing = 0;
    S_SendMessage(task, &nothing, sizeof nothing, DYX_MSG_QUERY, 0);  // the empty state
    int32_t key = 0;
    Update(task, 1, key++);  // start rip
    for (int32_t i = 0; i < 32; ++i, ++key) {
      Update(task, 7, key);  // add ripped, then requeue: waiting
      Update(task, 9, key);
    }
    while (key < kNonSpool) {
      Update(task, 13, key);  // add pending, then start print: printing
      Update(task, 5, key++);
    }
    // The monitor handles its messages in order: once it answers a stage
    // query, everything sent before has been handled.
    int32_t pairs[128];
    return getJobIsInformation(0, pairs) == 0;
  }();
  return ready;
}

void BM_NextValidJobIdWalk(benchmark::State &state) {
  if (!Prepare()) {
    state.SkipWithError("no job monitor");
    return;
  }
  int64_t visited = 0;
  for (auto _ : state) {
    int32_t job = -1, next = 0, steps = 0;
    while (DYXGetNextValidJobId(job, &next) == 0) {
      job = next;
      ++steps;
    }
    if (steps < kSpooled + kNonSpool) {
      state.SkipWithError("the walk missed jobs");
      return;
    }
    visited += steps;
  }
  state.counters["jobs_per_s"] = benchmark::Counter(static_cast<double>(visited),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NextValidJobIdWalk)->Unit(benchmark::kMillisecond);

}  // namespace
