// Changed writes over a random choice of K jobs (K = 20 fits the cache;
// K = 200 and 5000 do not), through DYXWriteJobRecord, ending with every
// change on the disk; beside SQLite (WAL) changing the same rows by a
// prepared UPDATE, in the same run: synchronous=NORMAL and FULL autocommit,
// and NORMAL batched 1000 per transaction. The store's side runs in a
// process of its own, on a fresh root.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "../bench_child.h"
#include "../bench_root.h"
#include "../peer/sqlite_peer.h"
#include "dyx/dyx.h"

namespace {

constexpr int32_t kWrites = 100000;
constexpr int32_t kFullWrites = 5000;  // synchronous=FULL is slow: fewer changes

// The K jobs, a random choice among all job numbers, in a random order of writes.
std::vector<int32_t> Choice(int32_t k) {
  std::vector<int32_t> all(DYX_MAX_JOBS);
  std::iota(all.begin(), all.end(), 0);
  std::mt19937 random(1848);
  std::shuffle(all.begin(), all.end(), random);
  all.resize(static_cast<size_t>(k));
  return all;
}

std::vector<int32_t> Sequence(const std::vector<int32_t> &jobs, int32_t writes) {
  std::mt19937 random(20);
  std::uniform_int_distribution<size_t> pick(0, jobs.size() - 1);
  std::vector<int32_t> sequence(static_cast<size_t>(writes));
  for (int32_t &job : sequence) job = jobs[pick(random)];
  return sequence;
}

// The child: the seconds of `writes` changed writes over K jobs, the last
// ones flushed to the disk by closing the record file.
int WriteChild(const std::vector<std::string> &args) {
  if (args.size() != 2) return 2;
  const int32_t k = std::stoi(args[0]), writes = std::stoi(args[1]);
  dyxbench::Root();
  if (DYXInitialize() != 0) return 1;
  const std::vector<int32_t> jobs = Choice(k);
  std::vector<DYXJobRecord> records(DYX_MAX_JOBS);
  for (int32_t job : jobs) {
    DYXJobRecord &r = records[job];
    std::memset(&r, 0, sizeof r);
    r.JobState = DYX_STATE_PREPROC;  // a state no list operation looks at
    r.QueueNumber = 1;
    r.NextJob = r.PreviousJob = r.RealJobNumber = -1;
    if (DYXWriteJobRecord(job, &r) != 0) return 1;
  }
  Local_DYXCloseRecFile();  // every record on the disk, the cache clean
  const std::vector<int32_t> sequence = Sequence(jobs, writes);
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < writes; ++i) {
    DYXJobRecord &r = records[sequence[i]];
    r.JobScript = i;  // every write changes the record
    if (DYXWriteJobRecord(sequence[i], &r) != 0) return 1;
  }
  Local_DYXCloseRecFile();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.9f\n", seconds);
  return 0;
}
const dyxbench::ChildEntry kWriteChild("write-cliff", &WriteChild);

void BM_WriteCliff(benchmark::State &state) {
  const int32_t k = static_cast<int32_t>(state.range(0));
  const std::vector<int32_t> ids = Sequence(Choice(k), kWrites);
  double dyx = 0, normal = 0, full = 0, batched = 0;
  for (auto _ : state) {
    double seconds = 0;
    const std::string out =
        dyxbench::RunChild("write-cliff", {std::to_string(k), std::to_string(kWrites)});
    if (std::sscanf(out.c_str(), "%lf", &seconds) != 1 || seconds <= 0) {
      state.SkipWithError("the store's writes failed");
      return;
    }
    state.SetIterationTime(seconds);
    dyx = kWrites / seconds;
    normal = dyxbench::SqliteUpdatesPerSecond(dyxbench::SqliteMode::NormalAutocommit, ids, kWrites);
    full = dyxbench::SqliteUpdatesPerSecond(dyxbench::SqliteMode::FullAutocommit, ids, kFullWrites);
    batched = dyxbench::SqliteUpdatesPerSecond(dyxbench::SqliteMode::NormalBatched, ids, kWrites);
    if (normal <= 0 || full <= 0 || batched <= 0) {
      state.SkipWithError("the SQLite peer failed");
      return;
    }
  }
  state.counters["dyx_kps"] = dyx / 1e3;
  state.counters["sqlite_normal_kps"] = normal / 1e3;
  state.counters["sqlite_full_kps"] = full / 1e3;
  state.counters["sqlite_batch_kps"] = batched / 1e3;
  state.counters["x_normal"] = dyx / normal;
  state.counters["x_full"] = dyx / full;
}
BENCHMARK(BM_WriteCliff)
    ->Arg(20)
    ->Arg(200)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
