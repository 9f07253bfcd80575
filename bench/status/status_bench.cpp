// The status service's walk over every job: DYXGetNextValidJobId fed its own
// answers from -1 until it gives up, over N spooled jobs (100 to 5000) and 40
// jobs of the print pipeline without a spooled record (1 ripping, 32 waiting,
// 7 printing), served by a running job monitor task. Each size runs in a
// process of its own with a store of its own, beside one pass that reads the
// N records once (DYXForAllJobs) in the same process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "../bench_child.h"
#include "../bench_root.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace {

constexpr int32_t kNonSpool = 40;

void Update(int32_t task, int32_t code, int32_t key) {
  const int32_t body[2] = {key, -1};
  S_SendMessage(task, body, sizeof body, DYX_MSG_UPDATE, code);
}

// Fills a fresh store with `spooled` jobs and the pipeline. False when the
// monitor does not answer.
bool Prepare(int32_t spooled) {
  dyxbench::Root();
  if (DYXInitialize() != 0) return false;
  for (int32_t job = 0; job < spooled; ++job) {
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
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The child: {walk seconds, read-once seconds, steps}.
int WalkChild(const std::vector<std::string> &args) {
  if (args.size() != 1) return 2;
  const int32_t spooled = std::stoi(args[0]);
  if (!Prepare(spooled)) return 1;
  auto start = std::chrono::steady_clock::now();
  int32_t job = -1, next = 0, steps = 0;
  while (DYXGetNextValidJobId(job, &next) == 0) {
    if (steps < spooled && next != steps) return 1;  // a spooled job missed or out of order
    job = next;
    ++steps;
  }
  const double walk = Since(start);
  start = std::chrono::steady_clock::now();
  const int32_t read = DYXForAllJobs(nullptr, 0);
  const double once = Since(start);
  if (read != spooled) return 1;
  std::printf("%.9f %.9f %d\n", walk, once, steps);
  return 0;
}
const dyxbench::ChildEntry kWalkChild("status-walk", &WalkChild);

void BM_NextValidJobIdWalk(benchmark::State &state) {
  const int32_t spooled = static_cast<int32_t>(state.range(0));
  double walkSeconds = 0, readSeconds = 0;
  int64_t visited = 0;
  for (auto _ : state) {
    double walk = 0, once = 0;
    int steps = 0;
    const std::string out = dyxbench::RunChild("status-walk", {std::to_string(spooled)});
    if (std::sscanf(out.c_str(), "%lf %lf %d", &walk, &once, &steps) != 3 ||
        steps != spooled + kNonSpool) {
      state.SkipWithError("the walk failed or missed jobs");
      return;
    }
    walkSeconds += walk;
    readSeconds += once;
    visited += steps;
    state.SetIterationTime(walk);
  }
  state.counters["read_once_ms"] = 1e3 * readSeconds / state.iterations();
  state.counters["ratio"] = walkSeconds / readSeconds;
  state.counters["jobs_per_s"] = static_cast<double>(visited) / walkSeconds;
}
BENCHMARK(BM_NextValidJobIdWalk)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
