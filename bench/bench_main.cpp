// The benchmark runner. Measurements of the library's start-up need a fresh
// process each (the library starts once per process): the runner starts
// itself again with "--start-up ROOT" for those.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_root.h"

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--start-up") == 0) return dyxbench::StartUpProbe(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
