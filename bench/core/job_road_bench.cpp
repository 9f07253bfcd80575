// A job's whole road through the library (create, write a 64 KB sub-file under
// its temporary name, submit, append, remove, destroy), beside the same file
// operations done directly with POSIX calls; and a position query at the tail
// of a long queue.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../bench_root.h"
#include "dyx/dyx.h"

namespace {

const std::vector<char> &Payload() {
  static const std::vector<char> data(64 * 1024, 'x');
  return data;
}

void BM_JobRoad(benchmark::State &state) {
  dyxbench::Root();
  char path[DYX_PATH_MAX];
  for (auto _ : state) {
    const int32_t job = DYXCreateJob(1, 3);
    DYXGetTempPath(job, 0, path);
    const S_FileHandle f = S_FileOpen(path, S_FILE_CREATE);
    S_FileWrite(f, Payload().data(), static_cast<int32_t>(Payload().size()));
    S_FileClose(f);
    DYXSubmitSubFile(path, job, 0);
    DYXAppendJob(job, 1, 0);
    DYXRemoveJob(job);
    if (DYXDestroyJob(job) != 0) state.SkipWithError("destroy failed");
  }
  state.counters["jobs_per_s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JobRoad)->Unit(benchmark::kMicrosecond);

// The file system work of the same road, with no records, queues or events.
void BM_JobRoadPosix(benchmark::State &state) {
  const std::string group = dyxbench::Root() + "/posix/00000/";
  static const char *kAux[] = {
      "/scsi0/spool/jobconf/job%d.conf",          "/scsi0/spool/jobconf/job%d.preparse.conf",
      "/scsi0/spool/jobtile/job%d.tile",          "/scsi0/spool/jobconf/job%d.impinfo",
      "/scsi0/spool/jobconf/job%d.ticket",        "/scsi0/spool/jobconf/job%d.sheetTag",
      "/scsi0/hybrid_dir/pageinfo_%08d",          "/scsi0/spool/jobconf/marbeck/imageinfo_%d.tmp",
      "/scsi0/spool/jobconf/job%d.preflight",     "/scsi0/spool/jobconf/job%d.tabs",
      "/scsi0/spool/jobconf/job%d.ps",            "/scsi0/spool/jobconf/job%d.ext_rfrns",
      "/scsi0/spool/jobconf/outlineData%d.xml",   "/scsi0/spool/jobconf/vdpimpose/pageinfo_%d",
      "/scsi0/spool/jobconf/vdpimpose/pageinfo_dir_%d",
      "/scsi0/spool/jobconf/vdpimpose/imposeinfo_%d",
      "/scsi0/norm_runtime/output/out_%08d.pdf"};
  int job = 0;
  struct stat st;
  for (auto _ : state) {
    if (stat(group.c_str(), &st) != 0) {
      mkdir((dyxbench::Root() + "/posix").c_str(), 0755);
      mkdir(group.c_str(), 0755);
    }
    char name[64];
    std::snprintf(name, sizeof name, "%04d000NQ", job);
    const std::string tmp = group + name + ".TMP", spl = group + name + ".SPL";
    const std::string history = group + "0000" + std::to_string(job % 10);
    int fd = open(tmp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (write(fd, Payload().data(), Payload().size()) < 0) state.SkipWithError("write");
    close(fd);
    stat(tmp.c_str(), &st);
    rename(tmp.c_str(), spl.c_str());
    for (const char *line : {"1 1700000000\n", "1->1 1700000000\n"}) {
      fd = open(history.c_str(), O_CREAT | O_APPEND | O_WRONLY | O_CLOEXEC, 0644);
      if (write(fd, line, std::char_traits<char>::length(line)) < 0) state.SkipWithError("write");
      close(fd);
    }
    for (const char *aux : kAux) {
      char p[256];
      std::snprintf(p, sizeof p, aux, job);
      stat((dyxbench::Root() + p).c_str(), &st);
    }
    unlink(spl.c_str());
    unlink(history.c_str());
    job = (job + 1) % 100;
  }
  state.counters["jobs_per_s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JobRoadPosix)->Unit(benchmark::kMicrosecond);

void BM_PositionAtTailOf5000(benchmark::State &state) {
  dyxbench::Root();
  static int32_t tail = -1;
  if (tail < 0) {
    for (int i = 0; i < 5000; ++i) {
      tail = DYXCreateJob(2, 3);
      DYXAppendJob(tail, 2, 0);
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(DYXGetJobPosInQueue(tail));
  state.counters["position"] = DYXGetJobPosInQueue(tail);
}
BENCHMARK(BM_PositionAtTailOf5000)->Unit(benchmark::kMicrosecond);

}  // namespace
