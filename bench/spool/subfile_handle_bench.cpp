// Sub-file handles: a sequential read of a 64 MiB sub-file in 64 KiB reads
// through a handle, beside plain read(2) of the same file in the same loop
// (the ratio is the handle's cost); and a job move while N handles are open
// on the job, each of them parked and reopened.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../bench_root.h"
#include "dyx/dyx.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kFileSize = 64 << 20;
constexpr int32_t kReadSize = 64 << 10;

// A queued job with `files` sub-files of `size` bytes each.
int32_t SpooledJob(int32_t files, int64_t size) {
  dyxbench::Root();  // before the library's first use
  const int32_t job = DYXCreateJob(1, 3);
  const std::vector<char> block(1 << 20, 'x');
  for (int32_t i = 0; i < files; ++i) {
    char temp[DYX_PATH_MAX];
    DYXGetTempPath(job, i, temp);
    std::ofstream out(dyxbench::Root() + temp, std::ios::binary);
    for (int64_t left = size; left > 0; left -= static_cast<int64_t>(block.size()))
      out.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(left, block.size())));
    out.close();
    DYXSubmitSubFile(temp, job, i);
  }
  DYXAppendJob(job, 1, 0);
  return job;
}

int32_t LargeJob() {
  static const int32_t job = SpooledJob(1, kFileSize);
  return job;
}

void BM_Read64MiBThroughAHandleBesideRead(benchmark::State &state) {
  static const int32_t job = [] {
    // 64 MiB is not left behind on the disk.
    std::atexit([] { DYXDestroyJob(LargeJob()); });
    return LargeJob();
  }();
  char name[DYX_PATH_MAX];
  const std::string host = dyxbench::Root() + DYXGetSubFileName(job, 0, name);
  std::vector<char> buffer(kReadSize);
  Clock::duration handleTime{}, posixTime{};
  for (auto _ : state) {
    auto start = Clock::now();
    DYXFileHandle *h = DYXSubFileOpen(job, 0, S_FILE_READ);
    int64_t got = 0;
    for (int32_t n; (n = DYXSubFileRead(h, buffer.data(), kReadSize)) > 0;) got += n;
    DYXSubFileClose(h);
    handleTime += Clock::now() - start;

    start = Clock::now();
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    int64_t plain = 0;
    for (ssize_t n; (n = read(fd, buffer.data(), kReadSize)) > 0;) plain += n;
    close(fd);
    posixTime += Clock::now() - start;
    if (got != kFileSize || plain != kFileSize) state.SkipWithError("short read");
  }
  const double handle = std::chrono::duration<double>(handleTime).count();
  const double posix = std::chrono::duration<double>(posixTime).count();
  const double mib = static_cast<double>(state.iterations()) * (kFileSize >> 20);
  state.counters["handle_MiB_per_s"] = mib / handle;
  state.counters["read2_MiB_per_s"] = mib / posix;
  state.counters["ratio"] = handle / posix;
}
BENCHMARK(BM_Read64MiBThroughAHandleBesideRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One move of a job (append to the other queue) with N handles open on it,
// spread over its ten sub-files; N = 0 is the move alone.
void BM_MoveWithOpenHandles(benchmark::State &state) {
  static const int32_t job = SpooledJob(10, 64 << 10);
  std::vector<DYXFileHandle *> handles;
  char byte;
  for (int64_t i = 0; i < state.range(0); ++i) {
    handles.push_back(DYXSubFileOpen(job, static_cast<int32_t>(i % 10), S_FILE_READ));
    DYXSubFileRead(handles.back(), &byte, 1);
  }
  int32_t queue = 1;
  for (auto _ : state) {
    queue = 3 - queue;
    if (DYXAppendJob(job, queue, 0) != 0) state.SkipWithError("move failed");
  }
  for (DYXFileHandle *h : handles) {
    if (DYXSubFileRead(h, &byte, 1) != 1) state.SkipWithError("a handle was lost");
    DYXSubFileClose(h);
  }
  state.counters["moves_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MoveWithOpenHandles)->Arg(0)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
