#!/usr/bin/env bash
# Builds the fuzz targets of the file decoders (clang, libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) in build/fuzz, writes their
# seed files, and runs every target for SECONDS seconds (default 10), all at
# once. Fails when a target finds a crash; the input that crashed is kept as
# build/fuzz/artifacts/<target>-crash-*. Prints the executions of each target.
# KORVANE_FUZZ_BUILD names another build folder.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-10}"
build="${KORVANE_FUZZ_BUILD:-$here/build/fuzz}"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found (scripts/setup.sh installs it)" >&2
  exit 1
fi
cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
targets=(fuzz_load_bmp fuzz_load_png fuzz_load_pcx fuzz_load_gif fuzz_load_tga fuzz_load_tif fuzz_load_jpg
  fuzz_load_bif fuzz_info)
cmake --build "$build" --target "${targets[@]}" fuzz_seeds
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds" "$build/artifacts" "$build/logs"
"$build/fuzz_seeds" "$seeds"
# A decoder asked for an absurd buffer must answer -14, not take the
# machine's memory: allocations above 256 MB fail as a refused allocation.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=256:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
pids=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  case "$t" in
    fuzz_info) seed="$seeds/info" ;;
    *) seed="$seeds/${t#fuzz_load_}" ;;
  esac
  "$build/$t" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=20 \
    -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 "$corpus" "$seed" \
    >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || true)"
    echo "fuzz: $t clean, ${runs:-?} executions in ${seconds}s"
  else
    echo "fuzz: $t FAILED (log: $build/logs/$t.log)" >&2
    grep -m5 -E 'ERROR|SUMMARY|runtime error' "$build/logs/$t.log" >&2 || true
    status=1
  fi
done
exit "$status"
