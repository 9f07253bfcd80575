// The job monitor under load: update messages handled per second (a batch of
// updates closed by one query round trip, which shows that all of them were
// handled), with and without job records behind the pairs; query round trips
// from another task, raw and through the runtime's stage-list call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../bench_root.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "platform/runtime_internal.h"

namespace {

constexpr int32_t kBoundTicks = 1000;  // ten seconds: a monitor that hangs fails the run

int32_t Monitor() {
  static const int32_t monitor = [] {
    dyxbench::Root();
    const int32_t id = S_TaskLaunch("dyxtask", S_resMain_dyxtask);
    S_SendMessage(id, nullptr, 0, DYX_MSG_QUERY, 0);  // the proper empty state
    return id;
  }();
  return monitor;
}

void Update(int32_t monitor, int32_t code, int32_t key, int32_t job) {
  const int32_t body[2] = {key, job};
  S_SendMessage(monitor, body, sizeof body, DYX_MSG_UPDATE, code);
}

// One query of the ripping slot and its reply; false when none came.
bool RoundTrip(int32_t monitor) {
  if (S_SendMessage(monitor, nullptr, 0, DYX_MSG_QUERY, 3) != 0) return false;
  for (;;) {
    int32_t type = 0, length = 0;
    unsigned char reply[DYX_MSG_BUFFER];
    if (dyx::rt::ReceiveMessageFor(kBoundTicks, nullptr, &type, nullptr, reply, sizeof reply,
                                   &length) != 0)
      return false;
    if (type == DYX_MSG_QUERY && length == 8) return true;
  }
}

// A job's way through the pipeline, five updates: start rip, end rip, start
// print, forget key, remove ripped. The lists stay short.
void Cycle(int32_t monitor, int32_t key, int32_t job) {
  Update(monitor, 1, key, job);
  Update(monitor, 2, key, -1);
  Update(monitor, 5, key, -1);
  Update(monitor, 6, key, -1);
  Update(monitor, 8, key, job);
}

void BM_MonitorUpdates(benchmark::State &state) {
  const int32_t monitor = Monitor();
  const int32_t cycles = static_cast<int32_t>(state.range(0)) / 5;
  int32_t key = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < cycles; ++i) Cycle(monitor, key++, -1);
    if (!RoundTrip(monitor)) state.SkipWithError("no reply from the monitor");
  }
  state.counters["updates_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * cycles * 5,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MonitorUpdates)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with real jobs: every start rip and start print changes a record.
void BM_MonitorUpdatesWithJobs(benchmark::State &state) {
  const int32_t monitor = Monitor();
  static std::vector<int32_t> jobs = [] {
    std::vector<int32_t> j;
    for (int i = 0; i < 16; ++i) j.push_back(DYXCreateJob(1, 3));
    return j;
  }();
  for (int32_t j : jobs)
    if (j < 0) state.SkipWithError("no jobs");
  const int32_t cycles = static_cast<int32_t>(state.range(0)) / 5;
  int32_t key = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < cycles; ++i, ++key) Cycle(monitor, key, jobs[key % jobs.size()]);
    if (!RoundTrip(monitor)) state.SkipWithError("no reply from the monitor");
  }
  state.counters["updates_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * cycles * 5,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MonitorUpdatesWithJobs)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonitorQueryRoundTrip(benchmark::State &state) {
  const int32_t monitor = Monitor();
  for (auto _ : state)
    if (!RoundTrip(monitor)) state.SkipWithError("no reply from the monitor");
  state.counters["round_trips_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MonitorQueryRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Through getJobIsInformation: the client task's hand-over on top of the round trip.
void BM_StageListQuery(benchmark::State &state) {
  Monitor();
  int32_t pairs[128];
  for (auto _ : state)
    if (getJobIsInformation(1, pairs) != 0) state.SkipWithError("no stage list");
  state.counters["round_trips_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StageListQuery)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
