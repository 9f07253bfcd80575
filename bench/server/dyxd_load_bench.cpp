// dyxd under load: 200 raw connections of 1 MiB each at once, from the first
// connect until every job is spooled (receive) and until every job is printed
// to the output directory (whole road), beside `cat` of the same bytes into
// files. Counters: jobs/s and MiB/s. Run alone: --benchmark_filter=Dyxd|Cat
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_processes.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef DYXD_PATH
#error "DYXD_PATH must name the dyxd binary"
#endif


namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kJobs = 200;
constexpr size_t kJobBytes = 1 << 20;

// A xorshift generator seeded from n: the jobs differ from one another, yet every run sends the
// same bytes. The state must not start at 0, because it would stay there.
std::string Payload(int n) {
  std::string bytes(kJobBytes, '\0');
  uint32_t x = 2463534242u + static_cast<uint32_t>(n) * 2654435761u;
  for (char &c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

// Built at the first call and kept, 200 MiB in all. Callers touch it before their timed loop so
// that generating the bytes isn't measured; the sender threads then just read it.
const std::vector<std::string> &Payloads() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kJobs; ++i) v.push_back(Payload(i));
    return v;
  }();
  return all;
}

pid_t Run(const std::vector<std::string> &args, const std::string &out) {
  const char *err = std::getenv("DYX_BENCH_DYXD_LOG");
  return dyxbench::Spawn(args, out, err != nullptr ? err : "/dev/null");
}

std::string Read(const std::string &path) { return dyxbench::ReadText(path); }

// With the error code overload a directory that doesn't exist yet counts as 0 instead of throwing.
size_t CountPrinted(const fs::path &dir) {
  size_t n = 0;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec)) n += e.path().extension() == ".prn";
  return n;
}

bool SendJob(uint16_t port, const std::string &bytes) {
  const int fd = dyxbench::ConnectLoopback(port);
  if (fd < 0) return false;
  bool ok = dyxbench::SendAll(fd, bytes);
  shutdown(fd, SHUT_WR);
  char c;
  pollfd p{fd, POLLIN, 0};
  ok = ok && poll(&p, 1, 60000) == 1 && recv(fd, &c, 1, 0) == 0;  // dyxd has the whole job
  close(fd);
  return ok;
}

// The raw port that dyxd prints once it is ready (0 when it does not get ready).
uint16_t RawPortOnceReady(const std::string &outFile) {
  const auto start = Clock::now();
  while (Read(outFile).find("ready\n") == std::string::npos &&
         Clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string out = Read(outFile);
  const size_t at = out.find("listening raw 127.0.0.1:");
  return at == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(out.substr(at + 24)));
}

// kIsRate divides by the measured time, so `jobs` is the total over all iterations: 3 rounds of
// 200 give 600. As a job is 1 MiB, both counters show the same figure.
void Report(benchmark::State &state, int64_t jobs) {
  state.counters["jobs/s"] =
      benchmark::Counter(static_cast<double>(jobs), benchmark::Counter::kIsRate);
  state.counters["MiB/s"] = benchmark::Counter(static_cast<double>(jobs) * kJobBytes / (1 << 20),
                                               benchmark::Counter::kIsRate);
}

// receive: until every connection is closed by dyxd (spooled and queued);
// printed: until every job's output file is in the output directory.
void BM_DyxdRawLoad(benchmark::State &state, bool untilPrinted) {
  Payloads();
  std::string dir = (fs::temp_directory_path() / "dyxdbench.XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return state.SkipWithError("no temporary folder");
  const std::string root = dir + "/root";
  int status = 0;
  waitpid(Run({DYXQ_PATH, "--root", root, "init"}, dir + "/init.out"), &status, 0);
  const pid_t dyxd =
      Run({DYXD_PATH, "--root", root, "--raw", "127.0.0.1:0", "--lpd", "off", "--reserve", "0"},
          dir + "/dyxd.out");
  const uint16_t port = RawPortOnceReady(dir + "/dyxd.out");
  if (port == 0) return state.SkipWithError("dyxd did not start");
  const fs::path printed = fs::path(root) / "out";
  int64_t jobs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(printed, ec)) fs::remove(e.path(), ec);
    state.ResumeTiming();
    std::vector<std::thread> senders;
    std::vector<int> ok(kJobs, 0);
    for (int i = 0; i < kJobs; ++i)
      senders.emplace_back([&, i] { ok[i] = SendJob(port, Payloads()[i]) ? 1 : 0; });
    for (std::thread &t : senders) t.join();
    if (untilPrinted) {
      while (CountPrinted(printed) < static_cast<size_t>(kJobs))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (const int o : ok)
      if (!o) state.SkipWithError("a job was not taken");
    jobs += kJobs;
    state.PauseTiming();
    // Let the printer catch up before the next round (receive-only rounds).
    while (CountPrinted(printed) < static_cast<size_t>(kJobs))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.ResumeTiming();
  }
  Report(state, jobs);
  kill(dyxd, SIGTERM);
  waitpid(dyxd, &status, 0);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The same 200 MiB through `cat`, one process per job, into files of their own.
void BM_CatSameBytes(benchmark::State &state) {
  std::string dir = (fs::temp_directory_path() / "catbench.XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return state.SkipWithError("no temporary folder");
  for (int i = 0; i < kJobs; ++i)
    std::ofstream(dir + "/in" + std::to_string(i), std::ios::binary) << Payloads()[i];
  int64_t jobs = 0;
  for (auto _ : state) {
    // All the processes run at once, like the connections above. The order of waiting doesn't
    // matter, since a finished child keeps its status until it is waited for.
    std::vector<pid_t> cats;
    for (int i = 0; i < kJobs; ++i)
      cats.push_back(
          Run({"/bin/cat", dir + "/in" + std::to_string(i)}, dir + "/out" + std::to_string(i)));
    for (const pid_t p : cats) {
      int status = 0;
      waitpid(p, &status, 0);
    }
    jobs += kJobs;
  }
  Report(state, jobs);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Small raw jobs from 16 senders at once, each sending its share one after
// another, into the hold queue (nothing prints meanwhile): the receive rate
// with the acknowledgement after the group commit ("durable"), beside the
// acknowledgement before any sync ("early", DYXD_BENCH_EARLY_ACK=1) in the
// same run.
constexpr int kSmallJobs = 2000, kSmallSenders = 16;

void BM_DyxdSmallRawJobs(benchmark::State &state, size_t bytes, bool durable) {
  std::string dir = (fs::temp_directory_path() / "dyxdbench.XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return state.SkipWithError("no temporary folder");
  const std::string root = dir + "/root";
  int status = 0;
  waitpid(Run({DYXQ_PATH, "--root", root, "init"}, dir + "/init.out"), &status, 0);
  if (!durable) setenv("DYXD_BENCH_EARLY_ACK", "1", 1);
  const pid_t dyxd = Run({DYXD_PATH, "--root", root, "--raw", "127.0.0.1:0", "--lpd", "off",
                          "--http", "off", "--reserve", "0", "--raw-queue", "3"},
                         dir + "/dyxd.out");
  unsetenv("DYXD_BENCH_EARLY_ACK");
  const uint16_t port = RawPortOnceReady(dir + "/dyxd.out");
  if (port == 0) return state.SkipWithError("dyxd did not start");
  const std::string payload = Payload(7).substr(0, bytes);
  int64_t jobs = 0;
  for (auto _ : state) {
    std::vector<std::thread> senders;
    std::vector<int> failed(kSmallSenders, 0);
    for (int s = 0; s < kSmallSenders; ++s)
      senders.emplace_back([&, s] {
        for (int i = s; i < kSmallJobs; i += kSmallSenders)
          failed[s] += SendJob(port, payload) ? 0 : 1;
      });
    for (std::thread &t : senders) t.join();
    for (const int f : failed)
      if (f != 0) state.SkipWithError("a job was not taken");
    jobs += kSmallJobs;
  }
  state.counters["jobs/s"] =
      benchmark::Counter(static_cast<double>(jobs), benchmark::Counter::kIsRate);
  kill(dyxd, SIGTERM);
  waitpid(dyxd, &status, 0);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

BENCHMARK_CAPTURE(BM_DyxdSmallRawJobs, durable_1KiB, 1024, true)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_DyxdSmallRawJobs, early_1KiB, 1024, false)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_DyxdSmallRawJobs, durable_256KiB, 256 * 1024, true)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_DyxdSmallRawJobs, early_256KiB, 256 * 1024, false)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Real time, because the work is done in other threads and processes, which the CPU time of the
// benchmark's own thread would not show.
BENCHMARK_CAPTURE(BM_DyxdRawLoad, receive, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DyxdRawLoad, printed, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_CatSameBytes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
