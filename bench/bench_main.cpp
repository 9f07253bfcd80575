// The benchmark runner. Measurements that need a fresh process (the library
// starts once per process) run in this runner started again as a child
// (bench_child.h).
#include <benchmark/benchmark.h>

#include "bench_child.h"

int main(int argc, char **argv) {
  if (const int child = dyxbench::RunChildEntry(argc, argv); child >= 0) return child;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
