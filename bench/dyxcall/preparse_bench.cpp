// Pre-parse time of DYXParsePDLFile beside the time to read the same bytes
// once through the runtime's file calls: a 100 KB PostScript file whose page
// count is deferred to the trailer, and a 16 KB PJL header. Each parse
// benchmark reports its ratio to the read measured in the same run. The
// whole parse includes saving the job's pre-parse dictionary (a temporary
// file, forced to disk, renamed into place); the scan benchmarks run the same
// scanners over the same built-in readers with a handler that only counts,
// which is the pre-parser's own share.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "../bench_root.h"
#include "dyx/dyx.h"
#include "dyxcall/src/preparse.h"

namespace {

constexpr const char *kPostScript = "/scsi0/spool/bench_atend.ps";
constexpr const char *kPjl = "/scsi0/spool/bench_header.pjl";

std::string PostScriptAtEnd() {
  std::string s =
      "%!PS-Adobe-3.0\n%%Title: (Benchmark Report)\n%%For: bench\n%%Pages: (atend)\n"
      "%%VORCustom1: <48656C6C6F>\n%%EndComments\n";
  while (s.size() < 100 * 1024 - 64)
    s += "72 720 moveto (a line of text on one of the pages) show\n";
  return s + "%%Trailer\n%%Pages: 12\n%%EOF\n";
}

std::string PjlHeader() {
  std::string s = "\x1b%-12345X@PJL JOB NAME=\"Benchmark\"\r\n@PJL SET USERNAME=\"bench\"\r\n";
  for (int i = 0; s.size() < 16 * 1024 - 40; ++i)
    s += "@PJL COMMENT VORPJL SET Option" + std::to_string(i % 50) + "=Value" + std::to_string(i) +
         "\r\n";
  return s + "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n";
}

void WriteFile(const char *path, const std::string &bytes) {
  const S_FileHandle f = S_FileOpen(path, S_FILE_CREATE);
  S_FileWrite(f, bytes.data(), static_cast<int32_t>(bytes.size()));
  S_FileClose(f);
}

// The job the benchmarks parse into, and the data files; made once.
int32_t Job() {
  static const int32_t job = [] {
    dyxbench::Root();
    WriteFile(kPostScript, PostScriptAtEnd());
    WriteFile(kPjl, PjlHeader());
    return DYXCreateJob(1, 3);
  }();
  return job;
}

// Opens, reads whole and closes the file through the runtime.
int64_t ReadOnce(const char *path) {
  static std::vector<char> buffer(128 * 1024);
  const S_FileHandle f = S_FileOpen(path, S_FILE_READ);
  int64_t total = 0;
  for (int32_t n; (n = S_FileRead(f, buffer.data(), static_cast<int32_t>(buffer.size()))) > 0;)
    total += n;
  S_FileClose(f);
  return total;
}

// Seconds per read of the file, measured over enough reads to be steady.
double ReadSeconds(const char *path) {
  constexpr int kReads = 2000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kReads; ++i) benchmark::DoNotOptimize(ReadOnce(path));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kReads;
}

void Parse(benchmark::State &state, const char *path, int32_t language) {
  const int32_t job = Job();
  if (job < 0) {
    state.SkipWithError("no job");
    return;
  }
  const double read = ReadSeconds(path);
  const S_FileHandle f = S_FileOpen(path, S_FILE_READ);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (DYXParsePDLFile(f, job, language) != 0) state.SkipWithError("parse failed");
  }
  const double parse =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  S_FileClose(f);
  state.counters["read_us"] = read * 1e6;
  state.counters["ratio_to_read"] = parse / read;
}

int32_t CountItem(void *ctx, int32_t, const char *) {
  ++*static_cast<int64_t *>(ctx);
  return 0;
}

// The scanners alone: built-in readers, a handler that counts, no job.
void Scan(benchmark::State &state, const char *path, int32_t language) {
  Job();
  const double read = ReadSeconds(path);
  const S_FileHandle f = S_FileOpen(path, S_FILE_READ);
  std::vector<char> buffer(dyx::kLineSourceCapacity);
  int64_t items = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    S_FileSeek(f, 0, 0);
    dyx::LineSource source{f, buffer.data(), dyx::kLineSourceCapacity, 0, 0, 0};
    const int32_t rc =
        language == 1 ? DYXParsePDLStream(&items, &CountItem, &dyx::ReadFileBlock, nullptr,
                                          reinterpret_cast<void *>(static_cast<intptr_t>(f)), 1)
                      : DYXParsePDLStream(&items, &CountItem, &dyx::ReadSourceLine,
                                          &dyx::PositionSourceTail, &source, 0);
    if (rc != 0) state.SkipWithError("scan failed");
  }
  const double scan =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  S_FileClose(f);
  state.counters["items"] = static_cast<double>(items) / static_cast<double>(state.iterations());
  state.counters["ratio_to_read"] = scan / read;
}

void BM_ScanPostScriptAtEnd(benchmark::State &state) {
  Scan(state, kPostScript, 0);
}
BENCHMARK(BM_ScanPostScriptAtEnd)->Unit(benchmark::kMicrosecond);

void BM_ScanPjlHeader(benchmark::State &state) {
  Scan(state, kPjl, 1);
}
BENCHMARK(BM_ScanPjlHeader)->Unit(benchmark::kMicrosecond);

void BM_PreparsePostScriptAtEnd(benchmark::State &state) {
  Parse(state, kPostScript, 0);
}
BENCHMARK(BM_PreparsePostScriptAtEnd)->Unit(benchmark::kMicrosecond);

void BM_PreparsePjlHeader(benchmark::State &state) {
  Parse(state, kPjl, 1);
}
BENCHMARK(BM_PreparsePjlHeader)->Unit(benchmark::kMicrosecond);

// The reads alone, for the record.
void BM_ReadPostScriptOnce(benchmark::State &state) {
  Job();
  for (auto _ : state) benchmark::DoNotOptimize(ReadOnce(kPostScript));
}
BENCHMARK(BM_ReadPostScriptOnce)->Unit(benchmark::kMicrosecond);

void BM_ReadPjlHeaderOnce(benchmark::State &state) {
  Job();
  for (auto _ : state) benchmark::DoNotOptimize(ReadOnce(kPjl));
}
BENCHMARK(BM_ReadPjlHeaderOnce)->Unit(benchmark::kMicrosecond);

}  // namespace
