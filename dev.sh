#!/usr/bin/env bash
# Build and run the queue manager on a fresh Debian machine.
#   bash dev.sh demo    build, then run `dyxq demo`
#   bash dev.sh test    build and run every test (default, ASan+UBSan and TSan builds)
#   bash dev.sh bench   build and run the benchmarks
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev
          libexpat1-dev)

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
    ;;
  bench)
    build default
    ./build/default/bench/dyx_bench "${@:2}"
    ;;
  *)
    echo "usage: bash dev.sh demo|test|bench" >&2
    exit 2
    ;;
esac
