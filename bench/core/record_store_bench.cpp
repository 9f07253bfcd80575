// Record store: cached reads (beside their floor), writes that change
// nothing, writes that change a record, and building the index over a full
// record file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "../bench_root.h"
#include "core/record_store.h"
#include "dyx/dyx.h"

namespace {

using dyxbench::Root;

DYXJobRecord Record(int32_t job) {
  DYXJobRecord r;
  std::memset(&r, 0, sizeof r);
  r.LocalJobNumber = job;
  r.JobState = DYX_STATE_QUEUED;
  r.NextJob = r.PreviousJob = r.RealJobNumber = -1;
  return r;
}

void BM_CachedRead(benchmark::State &state) {
  Root();
  DYXJobRecord r = Record(1);
  DYXWriteJobRecord(1, &r);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DYXReadJobRecord(1, &r));
  }
}
BENCHMARK(BM_CachedRead);

// The floor of a cached read: the copy of one record under two locks that
// their holder may take again (the library lock and the store lock).
void BM_CachedReadFloor(benchmark::State &state) {
  static std::recursive_mutex library, store;
  static DYXJobRecord cached = Record(1);
  DYXJobRecord r;
  for (auto _ : state) {
    std::lock_guard<std::recursive_mutex> outer(library);
    std::lock_guard<std::recursive_mutex> inner(store);
    std::memcpy(&r, &cached, sizeof r);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CachedReadFloor);

void BM_UnchangedWrite(benchmark::State &state) {
  Root();
  DYXJobRecord r = Record(2);
  DYXWriteJobRecord(2, &r);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DYXWriteJobRecord(2, &r));
  }
}
BENCHMARK(BM_UnchangedWrite);

void BM_ChangedWrite(benchmark::State &state) {
  Root();
  DYXJobRecord r = Record(3);
  DYXWriteJobRecord(3, &r);
  for (auto _ : state) {
    ++r.JobScript;
    benchmark::DoNotOptimize(DYXWriteJobRecord(3, &r));
  }
}
BENCHMARK(BM_ChangedWrite);

// A full record file of 10000 records (half of them in use).
const std::string &FullFile() {
  static std::string path = [] {
    std::string host = Root() + "/scsi0/spool/full.dat";
    std::vector<DYXJobRecord> all(DYX_MAX_JOBS);
    for (int32_t j = 0; j < DYX_MAX_JOBS; ++j) {
      all[j] = Record(j);
      if (j % 2) all[j].JobState = DYX_STATE_UNUSED;
    }
    const int fd = open(host.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (write(fd, all.data(), all.size() * sizeof(DYXJobRecord)) < 0) abort();
    close(fd);
    return host;
  }();
  return path;
}

// One plain sequential read of the whole file, the yardstick for the index build.
double SequentialReadSeconds() {
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(FullFile().c_str(), O_RDONLY);
  std::vector<char> buffer(1 << 16);
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StoreInitialiseFullFile(benchmark::State &state) {
  FullFile();
  double initSeconds = 0, readSeconds = 0;
  for (auto _ : state) {
    readSeconds += SequentialReadSeconds();
    dyx::RecordStore store(false);
    store.SetPath("/scsi0/spool/full.dat");
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(store.Initialise());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    initSeconds += took;
    state.SetIterationTime(took);
  }
  state.counters["seq_read_ms"] = 1e3 * readSeconds / state.iterations();
  state.counters["ratio"] = initSeconds / readSeconds;
}
BENCHMARK(BM_StoreInitialiseFullFile)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace


