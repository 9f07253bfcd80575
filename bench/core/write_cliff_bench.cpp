// Changed writes over a random choice of K jobs (K = 20 fits the cache;
// K = 200 and 5000 do not), through DYXWriteJobRecord, ending with every
// change on the disk; beside SQLite (WAL) changing the same rows by a
// prepared UPDATE, in the same run: synchronous=NORMAL and FULL autocommit,
// and NORMAL batched 1000 per transaction. The store's side runs in a
// process of its own, on a fresh root. Beside them, the disk's own floors in
// the same run: a forced write of 20 scattered records, and of one
// sequential write of 20 records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// The child: the seconds of `writes` changed writes over K jobs, then the
// same with the last ones flushed to the disk by closing the record file.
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
  const double writing =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Local_DYXCloseRecFile();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.9f %.9f\n", seconds, writing);
  return 0;
}
const dyxbench::ChildEntry kWriteChild("write-cliff", &WriteChild);

// Microseconds of one forced write to the disk after 20 records written at
// random places of a full record file, and after one sequential write of 20
// records (what a journal batch is), each the median of `rounds`.
struct Floors {
  double scatteredUs = 0, sequentialUs = 0;
};
Floors MeasureFloors(int rounds) {
  namespace fs = std::filesystem;
  std::string dir = (fs::temp_directory_path() / "dyxbench-floor.XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return {};
  const int records = open((dir + "/records").c_str(), O_CREAT | O_RDWR, 0644);
  const int log = open((dir + "/log").c_str(), O_CREAT | O_RDWR, 0644);
  std::vector<char> bytes(DYX_MAX_JOBS * sizeof(DYXJobRecord), 'r');
  const size_t batch = 20 * (sizeof(DYXJobRecord) + 8) + 48;
  bool ok = records >= 0 && log >= 0 &&
            pwrite(records, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
            pwrite(log, bytes.data(), 1 << 20, 0) == (1 << 20) && fsync(records) == 0 &&
            fsync(log) == 0;
  std::mt19937 random(7);
  std::vector<double> scattered, sequential;
  for (int i = 0; ok && i < rounds; ++i) {
    auto t = std::chrono::steady_clock::now();
    for (int k = 0; k < 20; ++k)
      ok = ok && pwrite(records, bytes.data(), sizeof(DYXJobRecord),
                        static_cast<off_t>(random() % DYX_MAX_JOBS) * sizeof(DYXJobRecord)) > 0;
    ok = ok && fdatasync(records) == 0;
    scattered.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count() * 1e6);
    t = std::chrono::steady_clock::now();
    ok = ok && pwrite(log, bytes.data(), batch, static_cast<off_t>(i % 20 * batch)) > 0 &&
         fdatasync(log) == 0;
    sequential.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count() * 1e6);
  }
  close(records);
  close(log);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  if (!ok) return {};
  std::sort(scattered.begin(), scattered.end());
  std::sort(sequential.begin(), sequential.end());
  return {scattered[scattered.size() / 2], sequential[sequential.size() / 2]};
}

void BM_WriteCliff(benchmark::State &state) {
  const int32_t k = static_cast<int32_t>(state.range(0));
  const std::vector<int32_t> ids = Sequence(Choice(k), kWrites);
  double dyx = 0, writesOnly = 0, normal = 0, full = 0, batched = 0;
  Floors floors;
  for (auto _ : state) {
    double seconds = 0, writing = 0;
    const std::string out =
        dyxbench::RunChild("write-cliff", {std::to_string(k), std::to_string(kWrites)});
    if (std::sscanf(out.c_str(), "%lf %lf", &seconds, &writing) != 2 || seconds <= 0 ||
        writing <= 0) {
      state.SkipWithError("the store's writes failed");
      return;
    }
    state.SetIterationTime(seconds);
    dyx = kWrites / seconds;
    writesOnly = kWrites / writing;
    normal = dyxbench::SqliteUpdatesPerSecond(dyxbench::SqliteMode::NormalAutocommit, ids, kWrites);
    full = dyxbench::SqliteUpdatesPerSecond(dyxbench::SqliteMode::FullAutocommit, ids, kFullWrites);
    batched = dyxbench::SqliteUpdatesPerSecond(dyxbench::SqliteMode::NormalBatched, ids, kWrites);
    floors = MeasureFloors(200);
    if (normal <= 0 || full <= 0 || batched <= 0 || floors.scatteredUs <= 0) {
      state.SkipWithError("the SQLite peer or the floors failed");
      return;
    }
  }
  state.counters["dyx_kps"] = dyx / 1e3;
  state.counters["dyx_writes_only_kps"] = writesOnly / 1e3;
  state.counters["floor_scattered_sync_us"] = floors.scatteredUs;
  state.counters["floor_sequential_sync_us"] = floors.sequentialUs;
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
