#!/usr/bin/env bash
# Build and run the queue manager on a fresh Debian machine.
#   bash dev.sh demo    build, then run `dyxq demo`
#   bash dev.sh test    build and run every test (default, ASan+UBSan and TSan builds)
#   bash dev.sh bench   build and run the benchmarks
#   bash dev.sh soak    long crash runs: DYX_KILLS kills (default 1000) of a mixed load
#   bash dev.sh fuzz [SECONDS]   every fuzz target for SECONDS each (default 600)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev
          libexpat1-dev libclang-rt-dev ghostscript groff enscript)

ensure_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "missing Debian packages; run as root:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

jobs() { nproc 2>/dev/null || echo 2; }

build() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(jobs)"
}

run_tests() {
  local preset=$1
  build "$preset"
  ctest --preset "$preset" -j "$(jobs)"
}

# CI's short fuzz run: builds every libFuzzer target of the tree (clang, ASan
# and UBSan) and runs each for FUZZ_CI_SECONDS (default 30) from its seed
# corpus fuzz/corpus/NAME/; a crash or a sanitizer report fails the run. The
# fuzzer's own output goes to build/fuzz/NAME.log.
run_fuzz_briefly() {
  local seconds=${FUZZ_CI_SECONDS:-30} target name log
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DDYX_BUILD_FUZZ=ON -DDYX_BUILD_TESTS=OFF -DDYX_BUILD_BENCH=OFF >/dev/null
  cmake --build build/fuzz -j "$(jobs)"
  for target in build/fuzz/fuzz/*_fuzz; do
    name=$(basename "$target" _fuzz)
    log="build/fuzz/$name.log"
    mkdir -p "build/fuzz/corpus/$name"
    if ! "$target" "build/fuzz/corpus/$name" "fuzz/corpus/$name" -max_total_time="$seconds" \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build/fuzz/ >"$log" 2>&1; then
      tail -n 40 "$log" >&2
      echo "fuzz $name: FAILED (log: $log)" >&2
      return 1
    fi
    echo "fuzz $name: $(grep -o 'number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds}s, no crash"
  done
}

cmd=${1:-test}
ensure_packages
case "$cmd" in
  demo)
    build default
    ./build/default/tools/dyxq demo
    ;;
  test)
    run_tests default
    run_tests asan
    run_tests tsan
    run_fuzz_briefly
    ;;
  bench)
    build default
    ./build/default/bench/dyx_bench "${@:2}"
    ;;
  soak)
    build default
    DYX_KILLS=${DYX_KILLS:-1000} ./build/default/tests/test_core \
      --gtest_filter='CoreKill.*'
    ;;
  fuzz)
    # Every libFuzzer target of the tree, SECONDS each (default 600), from its
    # seed corpus fuzz/corpus/NAME/ (NAME: the target without "_fuzz").
    seconds=${2:-${FUZZ_SECONDS:-600}}
    cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DDYX_BUILD_FUZZ=ON -DDYX_BUILD_TESTS=OFF -DDYX_BUILD_BENCH=OFF >/dev/null
    cmake --build build/fuzz -j "$(jobs)"
    for target in build/fuzz/fuzz/*_fuzz; do
      name=$(basename "$target" _fuzz)
      mkdir -p "build/fuzz/corpus/$name"
      echo "== $name: ${seconds}s"
      "$target" "build/fuzz/corpus/$name" "fuzz/corpus/$name" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1
    done
    ;;
  *)
    echo "usage: bash dev.sh demo|test|bench|soak|fuzz" >&2
    exit 2
    ;;
esac
