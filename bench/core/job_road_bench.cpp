// A job's whole road through the library (create, write a 64 KB sub-file under
// its temporary name, submit, append, remove, destroy), beside the same file
// operations done directly with POSIX calls; and a position query at the tail
// of a long queue.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The file system work of the same road, with no queues or events: the same
// files made, written, renamed and removed under the same names, in group
// directories of 100 jobs made as they are first needed, and the jobs'
// records made durable as the record store makes them: each 20 jobs' records
// compressed and appended to a journal with one sync, then written in place.
void BM_JobRoadPosix(benchmark::State &state) {
  const std::string spool = dyxbench::Root() + "/posix/";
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
  constexpr size_t kRecord = 1848, kBatch = 20;
  constexpr off_t kJournalFirst = off_t{256} << 10, kJournalLimit = off_t{32} << 20;
  mkdir(spool.c_str(), 0755);
  const int records = open((spool + "records").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  const int journal = open((spool + "journal").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (records < 0 || journal < 0) state.SkipWithError("record files");
  std::vector<char> batch(kBatch * kRecord + 208, 'r');  // with a batch header, as the journal's
  std::vector<char> packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(batch.size()))));
  off_t journalEnd = 0, journalSize = 0;
  int job = 0, dirty = 0;
  struct stat st;
  for (auto _ : state) {
    char name[64];
    std::snprintf(name, sizeof name, "%05d/", job / 100);
    const std::string group = spool + name;
    if (stat(group.c_str(), &st) != 0) mkdir(group.c_str(), 0755);
    std::snprintf(name, sizeof name, "%04d000NQ", job % 10000);
    const std::string tmp = group + name + ".TMP", spl = group + name + ".SPL";
    std::snprintf(name, sizeof name, "%05d", job);
    const std::string history = group + name;
    int fd = open(history.c_str(), O_CREAT | O_APPEND | O_WRONLY | O_CLOEXEC, 0644);
    if (write(fd, "1 1700000000\n", 13) < 0) state.SkipWithError("write");
    close(fd);
    fd = open(tmp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (write(fd, Payload().data(), Payload().size()) < 0) state.SkipWithError("write");
    close(fd);
    stat(tmp.c_str(), &st);
    rename(tmp.c_str(), spl.c_str());
    unlink(spl.c_str());
    for (const char *aux : kAux) {
      char p[256];
      std::snprintf(p, sizeof p, aux, job);
      stat((dyxbench::Root() + p).c_str(), &st);
    }
    unlink(history.c_str());
    if (++dirty == static_cast<int>(kBatch)) {
      // The journal grows with zeros, to twice its size at a time, and only
      // a batch that grows it needs the file's size on the disk as well.
      const int packedBytes = LZ4_compress_default(batch.data(), packed.data(),
                                                   static_cast<int>(batch.size()),
                                                   static_cast<int>(packed.size()));
      const size_t journalBytes = 56 + (static_cast<size_t>(packedBytes) + 7) / 8 * 8;
      const off_t end = journalEnd + static_cast<off_t>(journalBytes);
      const bool grow = end > journalSize;
      if (grow) {
        off_t grown = journalSize;
        while (grown < end) grown = std::max(kJournalFirst, 2 * grown);
        const std::vector<char> zeros(static_cast<size_t>(grown - end));
        if (pwrite(journal, zeros.data(), zeros.size(), end) < 0) state.SkipWithError("journal");
        journalSize = grown;
      }
      if (packedBytes <= 0 || pwrite(journal, packed.data(), journalBytes, journalEnd) < 0)
        state.SkipWithError("journal");
      journalEnd = end;
      grow ? fsync(journal) : fdatasync(journal);
      const off_t first = static_cast<off_t>((job + 1 + 10000 - dirty) % 10000 * kRecord);
      if (pwrite(records, batch.data(), kBatch * kRecord, first) < 0) state.SkipWithError("records");
      if (journalEnd >= kJournalLimit) {
        fsync(records);
        journalEnd = 0;
      }
      dirty = 0;
    }
    job = (job + 1) % 10000;
  }
  close(records);
  close(journal);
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
