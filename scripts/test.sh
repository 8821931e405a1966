#!/usr/bin/env bash
# Sets up, builds the whole project under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, then a short run of each fuzz
# target.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
build="$here/build/test"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON -DKORVANE_BENCH=OFF
cmake --build "$build"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# A test that hangs fails after 5 minutes instead of holding the run; a test
# that fails once is run a second time, so that a rare timing fault of a
# loaded machine (a scanner backend thread, a window manager-less X server)
# does not fail the whole run, while a real fault still fails twice.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300 --repeat until-pass:2
# The Release build with the benchmark programs is built (never run) with
# warnings as errors in every target, so that the benchmarks keep compiling
# against the routines they time and the optimiser's own warnings (which
# the Debug build never sees) are not left to pile up.
bench="$here/build/bench-ci"
cmake -S "$here" -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF \
  -DKORVANE_PYTHON=OFF -DKORVANE_WERROR=ON
cmake --build "$bench"
if [ -x "$here/scripts/fuzz.sh" ]; then
  "$here/scripts/fuzz.sh" "${KORVANE_FUZZ_SECONDS:-10}"
fi
