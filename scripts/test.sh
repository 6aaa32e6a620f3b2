#!/usr/bin/env bash
# Builds everything and runs every test.
#   scripts/test.sh          release build with debug info, warnings as errors
#   scripts/test.sh --asan   the same under AddressSanitizer and UBSan
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORM_WERROR=ON)
if [ "${1:-}" = "--asan" ]; then
  build=build-asan
  flags=(-DCMAKE_BUILD_TYPE=Debug -DKORM_SANITIZE=ON -DKORM_WERROR=ON -DKORM_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
