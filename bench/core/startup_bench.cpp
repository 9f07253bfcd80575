// Start-up on a full store: 10000 records, half of them Queued over four
// queues with their sub-file 0 present. Each start runs in a fresh process
// (the library starts once per process); it is reported beside one plain
// sequential read of the record file, with the start-up's peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../bench_root.h"
#include "dyx/dyx.h"

namespace fs = std::filesystem;

namespace {

const int32_t kQueues[] = {1, 2, 6, 7};

// A root of its own, laid out once: the record file and 5000 sub-files.
const std::string &FullRoot() {
  static const std::string root = [] {
    std::string dir = (fs::temp_directory_path() / "dyxbench-startup.XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) abort();
    fs::create_directories(dir + "/scsi0/dev0/dicts");
    fs::create_directories(dir + "/scsi0/tmp");
    std::ofstream dict(dir + "/scsi0/dev0/dicts/KW9_SYSTEM.dict");
    dict << "DYXREC\t/scsi0/spool/dyxrec.dat\nDYXQSTAT\tNO\nDYXPASSWD\tNO\nENABLEQUEUES\tYES\n";
    for (int32_t q = 1; q < 8; ++q) dict << q << "PSQUEUEDIR\t/scsi0/spool/queues/q" << q << "\n";
    dict << "6QUEUETYPE\terror\n7QUEUETYPE\tarchive\nENABLEARCHIVE\tYES\n";
    dict.close();

    std::vector<DYXJobRecord> records(DYX_MAX_JOBS);
    int32_t last[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    for (int32_t j = 0; j < DYX_MAX_JOBS; ++j) {
      DYXJobRecord &r = records[j];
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
      if (last[q] >= 0) records[last[q]].NextJob = j;
      last[q] = j;
      char name[64];
      std::snprintf(name, sizeof name, "/scsi0/spool/lpq/%05d/%04d000NQ.SPL", j / 100, j);
      fs::create_directories(fs::path(dir + name).parent_path());
      std::ofstream(dir + name) << "%!PS\n";
    }
    std::ofstream(dir + "/scsi0/spool/dyxrec.dat", std::ios::binary)
        .write(reinterpret_cast<const char *>(records.data()),
               static_cast<std::streamsize>(records.size() * sizeof(DYXJobRecord)));
    return dir;
  }();
  return root;
}

double SequentialReadSeconds() {
  const auto start = std::chrono::steady_clock::now();
  const int fd = open((FullRoot() + "/scsi0/spool/dyxrec.dat").c_str(), O_RDONLY);
  std::vector<char> buffer(1 << 16);
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct StartUp {
  double seconds;
  long peakKb;
  int32_t result;
};

// Runs the start-up in a fresh process: this runner, started again.
StartUp StartInChild() {
  StartUp s{0, 0, -100};
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return s;
  const std::string command = std::string(self) + " --start-up " + FullRoot();
  FILE *child = popen(command.c_str(), "r");
  if (child == nullptr) return s;
  if (std::fscanf(child, "%lf %ld %d", &s.seconds, &s.peakKb, &s.result) != 3) s.result = -100;
  pclose(child);
  return s;
}

void BM_StartUpFullStore(benchmark::State &state) {
  FullRoot();
  double startSeconds = 0, readSeconds = 0;
  long peak = 0;
  for (auto _ : state) {
    readSeconds += SequentialReadSeconds();
    const StartUp s = StartInChild();
    if (s.result != 0) state.SkipWithError("start-up failed");
    startSeconds += s.seconds;
    peak = std::max(peak, s.peakKb);
    state.SetIterationTime(s.seconds);
  }
  state.counters["seq_read_ms"] = 1e3 * readSeconds / state.iterations();
  state.counters["ratio"] = startSeconds / readSeconds;
  state.counters["peak_rss_kb"] = static_cast<double>(peak);
}
BENCHMARK(BM_StartUpFullStore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int dyxbench::StartUpProbe(const char *root) {
  setenv("DYX_ROOT", root, 1);
  const auto start = std::chrono::steady_clock::now();
  const int32_t result = DYXInitialize();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.9f %ld %d\n", seconds, usage.ru_maxrss, result);
  return 0;
}
