// Start-up on a full store: N records (1000 to 10000), half of them Queued
// over four queues with their sub-file 0 present. Each start runs in a fresh
// process (the library starts once per process); it is reported beside one
// plain sequential read of the record file, with the start-up's peak memory.
// Beside it, one plain listing of the group directories: the start-up lists
// each of them once (the recovery asks whether each active job's data is
// there, the orphan check looks at every name), which no image of the record
// file can stand for.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "../bench_child.h"
#include "../bench_root.h"
#include "dyx/dyx.h"

namespace fs = std::filesystem;

namespace {

const int32_t kQueues[] = {1, 2, 6, 7};

// A root of its own per size, laid out once: the record file and N/2 sub-files.
const std::string &FullRoot(int32_t records) {
  static std::map<int32_t, dyxbench::RemovedAtExit> roots;
  std::string &root = roots[records].path;
  if (!root.empty()) return root;
  std::string dir = (fs::temp_directory_path() / "dyxbench-startup.XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) abort();
  fs::create_directories(dir + "/scsi0/dev0/dicts");
  fs::create_directories(dir + "/scsi0/tmp");
  std::ofstream dict(dir + "/scsi0/dev0/dicts/KW9_SYSTEM.dict");
  dict << "DYXREC\t/scsi0/spool/dyxrec.dat\nDYXQSTAT\tNO\nDYXPASSWD\tNO\nENABLEQUEUES\tYES\n";
  for (int32_t q = 1; q < 8; ++q) dict << q << "PSQUEUEDIR\t/scsi0/spool/queues/q" << q << "\n";
  dict << "6QUEUETYPE\terror\n7QUEUETYPE\tarchive\nENABLEARCHIVE\tYES\n";
  dict.close();

  std::vector<DYXJobRecord> all(records);
  int32_t last[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  for (int32_t j = 0; j < records; ++j) {
    DYXJobRecord &r = all[j];
    std::memset(&r, 0, sizeof r);
    r.LocalJobNumber = j;
    r.NextJob = r.PreviousJob = r.RealJobNumber = -1;
    if (j % 2) continue;  // Unused
    const int32_t q = kQueues[(j / 2) % 4];
    r.JobState = DYX_STATE_QUEUED;
    r.QueueNumber = q;
    r.SourceID = 3;
    r.JobArrivedTime = j;
    r.PreviousJob = last[q];
    if (last[q] >= 0) all[last[q]].NextJob = j;
    last[q] = j;
    char name[64];
    std::snprintf(name, sizeof name, "/scsi0/spool/lpq/%05d/%04d000NQ.SPL", j / 100, j);
    fs::create_directories(fs::path(dir + name).parent_path());
    std::ofstream(dir + name) << "%!PS\n";
  }
  std::ofstream(dir + "/scsi0/spool/dyxrec.dat", std::ios::binary)
      .write(reinterpret_cast<const char *>(all.data()),
             static_cast<std::streamsize>(all.size() * sizeof(DYXJobRecord)));
  root = dir;
  return root;
}

double SequentialReadSeconds(const std::string &root) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = open((root + "/scsi0/spool/dyxrec.dat").c_str(), O_RDONLY);
  std::vector<char> buffer(1 << 16);
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every group directory opened, read to its end and closed, as `ls` would.
double GroupListingSeconds(const std::string &root) {
  const auto start = std::chrono::steady_clock::now();
  const std::string spool = root + "/scsi0/spool/lpq/";
  DIR *top = opendir(spool.c_str());
  size_t names = 0;
  while (const dirent *group = top != nullptr ? readdir(top) : nullptr) {
    if (group->d_name[0] == '.') continue;
    DIR *dir = opendir((spool + group->d_name).c_str());
    while (dir != nullptr && readdir(dir) != nullptr) ++names;
    if (dir != nullptr) closedir(dir);
  }
  if (top != nullptr) closedir(top);
  benchmark::DoNotOptimize(names);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The child: starts the library on the root; {seconds, peak kilobytes, result}.
int StartUpChild(const std::vector<std::string> &args) {
  if (args.size() != 1) return 2;
  setenv("DYX_ROOT", args[0].c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  const int32_t result = DYXInitialize();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.9f %ld %d\n", seconds, usage.ru_maxrss, result);
  return 0;
}
const dyxbench::ChildEntry kStartUpChild("start-up", &StartUpChild);

// One start in a fresh process: its seconds and peak kilobytes; false when
// it failed.
bool StartOnce(const std::string &root, double &seconds, long &peakKb) {
  int result = -100;
  const std::string out = dyxbench::RunChild("start-up", {root});
  return std::sscanf(out.c_str(), "%lf %ld %d", &seconds, &peakKb, &result) == 3 && result == 0;
}

// One start-up per iteration in a fresh process, `beside` (the floors of the
// same run) measured right before each; false when a start-up failed.
bool TimeStartUps(benchmark::State &state, const std::string &root,
                  const std::function<void()> &beside, double &startSeconds, long &peak) {
  for (auto _ : state) {
    beside();
    double seconds = 0;
    long peakKb = 0;
    if (!StartOnce(root, seconds, peakKb)) {
      state.SkipWithError("start-up failed");
      return false;
    }
    startSeconds += seconds;
    peak = std::max(peak, peakKb);
    state.SetIterationTime(seconds);
  }
  return true;
}

void BM_StartUpFullStore(benchmark::State &state) {
  const std::string &root = FullRoot(static_cast<int32_t>(state.range(0)));
  double startSeconds = 0, readSeconds = 0, listSeconds = 0;
  long peak = 0;
  const auto floors = [&] {
    readSeconds += SequentialReadSeconds(root);
    listSeconds += GroupListingSeconds(root);
  };
  if (!TimeStartUps(state, root, floors, startSeconds, peak)) return;
  state.counters["seq_read_ms"] = 1e3 * readSeconds / state.iterations();
  state.counters["ratio"] = startSeconds / readSeconds;
  state.counters["group_list_ms"] = 1e3 * listSeconds / state.iterations();
  state.counters["ratio_read_and_list"] = startSeconds / (readSeconds + listSeconds);
  state.counters["peak_rss_kb"] = static_cast<double>(peak);
}
BENCHMARK(BM_StartUpFullStore)
    ->Arg(1000)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// What the start-up costs whatever the number of records: a root with the
// same configuration and an empty record file (the boot dictionaries, the
// root lock, the store's creation, the queue folders, the look for files no
// job owns), beside one sequential read of the 1000-record file.
void BM_StartUpEmptyStore(benchmark::State &state) {
  const std::string &root = FullRoot(0);
  const std::string &thousand = FullRoot(1000);
  double startSeconds = 0, readSeconds = 0;
  long peak = 0;
  const auto floor = [&] { readSeconds += SequentialReadSeconds(thousand); };
  if (!TimeStartUps(state, root, floor, startSeconds, peak)) return;
  state.counters["seq_read_1000_ms"] = 1e3 * readSeconds / state.iterations();
  state.counters["ratio_to_read_1000"] = startSeconds / readSeconds;
}
BENCHMARK(BM_StartUpEmptyStore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
