#!/usr/bin/env bash
# Build and run the queue manager on a fresh Debian machine.
#   bash dev.sh demo      build the library and dyxq only, then run `dyxq demo`
#   bash dev.sh test      build and run every test (default, ASan+UBSan and TSan builds)
#   bash dev.sh bench     build and run the benchmarks (Release build)
#   bash dev.sh package   build the Debian packages (build/debs/*.deb), checked by lintian
#   bash dev.sh soak      long crash runs: DYX_KILLS kills (default 1000) of a mixed load,
#                         then DYX_ACK_KILLS kills of dyxd after acknowledgements (default 200 each)
#   bash dev.sh fuzz [SECONDS]   every fuzz target for SECONDS each (default 600)
#   bash dev.sh serve [DYXD OPTIONS]   dyxd on a fresh root (build/serve-root), ports printed
# DYX_JOBS=N sets the number of parallel compile and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev
          libexpat1-dev pkgconf groff-base dpkg-dev libclang-rt-dev ghostscript groff
          enscript libqpdf-dev libcups2-dev liblcms2-dev qpdf openprinting-ppds cups-filters
          poppler-utils psutils a2ps nlohmann-json3-dev lpr netcat-openbsd iproute2
          libsqlite3-dev libmicrohttpd-dev chromium liblz4-dev debhelper lintian systemd
          util-linux zlib1g-dev cups-ipp-utils)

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

jobs() { echo "${DYX_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# build PRESET [TARGET]: configure and build, all targets unless one is named.
build() {
  local preset=$1 target=${2:-}
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(jobs)" ${target:+--target "$target"}
}

summaries=()
failed=0

# Builds one preset and runs its tests, the long output into build/test-PRESET.log;
# records the preset's summary line for the end.
test_preset() {
  local preset=$1 log=build/test-$1.log
  mkdir -p build
  echo "== $preset: building and testing (output in $log)"
  if ! build "$preset" >"$log" 2>&1; then
    echo "== $preset: the build failed; the end of $log:"
    tail -n 40 "$log" | sed 's/^/   | /'
    summaries+=("$preset: build failed (see $log)")
    failed=1
    return
  fi
  local rc=0
  ctest --preset "$preset" -j "$(jobs)" >>"$log" 2>&1 || rc=$?
  # "100% tests passed, 0 tests failed out of 612"
  local line total bad
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    summaries+=("$preset: no test results (ctest exit $rc; see $log)")
    failed=1
    return
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  summaries+=("$preset: $((total - bad)) passed, $bad failed")
  if [ "$bad" -ne 0 ] || [ "$rc" -ne 0 ]; then
    failed=1
    # The names under "The following tests FAILED:", e.g. "  failed: ToolsDyxq.X (Failed)".
    while IFS= read -r name; do
      summaries+=("  failed: $name")
    done < <(sed -n '/^The following tests FAILED:/,/^[^[:space:]]/p' "$log" |
             sed -nE 's/^[[:space:]]+[0-9]+ - (.*)$/\1/p')
  fi
}

# CI's short fuzz run: builds every libFuzzer target of the tree (clang, ASan
# and UBSan) and runs each for FUZZ_CI_SECONDS (default 30) from its seed
# corpus fuzz/corpus/NAME/; a crash or a sanitizer report fails the run. The
# fuzzer's own output goes to build/fuzz/NAME.log.
run_fuzz_briefly() {
  local seconds=${FUZZ_CI_SECONDS:-30} target name log
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DDYX_BUILD_FUZZ=ON -DDYX_BUILD_TESTS=OFF -DDYX_BUILD_BENCH=OFF >/dev/null
  echo "== fuzz: building the fuzz targets (output in build/fuzz/build.log)"
  if ! cmake --build build/fuzz -j "$(jobs)" >build/fuzz/build.log 2>&1; then
    tail -n 40 build/fuzz/build.log >&2
    return 1
  fi
  for target in build/fuzz/fuzz/*_fuzz; do
    name=$(basename "$target" _fuzz)
    log="build/fuzz/$name.log"
    mkdir -p "build/fuzz/corpus/$name"
    if ! LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp" \
        "$target" "build/fuzz/corpus/$name" "fuzz/corpus/$name" -max_total_time="$seconds" \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build/fuzz/ >"$log" 2>&1; then
      tail -n 40 "$log" >&2
      echo "fuzz $name: FAILED (log: $log)" >&2
      return 1
    fi
    echo "fuzz $name: $(grep -o 'number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds}s, no crash"
  done
}

# dyxd on a fresh root: the library, dyxd and dyxq built, the root laid out
# anew, then dyxd in the foreground (Ctrl-C stops it). DYX_SERVE_ROOT names
# the root; the options go to dyxd (default: raw 9100, LPD 5515 and the status
# page on 8631, all on loopback; the page's files from the tree's web/).
serve() {
  build default dyxd
  build default dyxq
  local root=${DYX_SERVE_ROOT:-build/serve-root}
  rm -rf "$root"
  ./build/default/tools/dyxq --root "$root" init >/dev/null
  echo "fresh root $root; dyxq --root $root status shows the pipeline"
  echo "status page: open the http address below; the actions' token is in $root/scsi0/spool/dyxd.token"
  exec ./build/default/server/dyxd --root "$root" --web-dir web "$@"
}

cmd=${1:-test}
ensure_packages
case "$cmd" in
  demo)
    build default dyxq
    ./build/default/tools/dyxq demo
    ;;
  test)
    for preset in default asan tsan; do test_preset "$preset"; done
    if ! run_fuzz_briefly; then
      summaries+=("fuzz: a target failed (see build/fuzz/)")
      failed=1
    fi
    printf '%s\n' "${summaries[@]}"
    exit "$failed"
    ;;
  bench)
    build release
    ./build/release/bench/dyx_bench "${@:2}"
    ;;
  soak)
    build default
    DYX_KILLS=${DYX_KILLS:-1000} ./build/default/tests/test_core \
      --gtest_filter='CoreKill.*'
    # dyxd killed right after acknowledgements: DYX_ACK_KILLS of each protocol (default 200).
    DYX_ACK_KILLS=${DYX_ACK_KILLS:-200} ./build/default/tests/test_server \
      --gtest_filter='ServerDurable.*:*ServerPrintSteps.*'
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
      LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp" "$target" "build/fuzz/corpus/$name" "fuzz/corpus/$name" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1
    done
    ;;
  serve)
    serve "${@:2}"
    ;;
  screenshots)
    # The status page's pictures in docs/: the job list, a job page and the
    # history, as the browser test takes them.
    build default
    ./build/default/tests/test_server --gtest_filter='WebScreens.TheJobListAJobPageAndTheHistoryAreKeptAsScreenshots'
    for shot in jobs job history; do
      cp "build/default/artifacts/status-page-$shot.png" "docs/status-page-$shot.png"
    done
    ;;
  package)
    bash cmake/build_debs.sh . build/debs "$(jobs)"
    ;;
  *)
    echo "usage: bash dev.sh demo|test|bench|package|soak|fuzz|serve|screenshots" >&2
    exit 2
    ;;
esac
