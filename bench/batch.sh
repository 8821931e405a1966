#!/usr/bin/env bash
# Batch throughput: N photograph-like 1024 x 1024 colour JPG files through
# `median 5 5`, three ways:
#   1. korvane-run --outdir (one worker process per core),
#   2. the same chain run file by file (one korvane-run per file, in turn),
#   3. ImageMagick's mogrify with its 5 x 5 median (-statistic Median 5x5).
# Prints the wall time and files per second of each.
#   bench/batch.sh [N] [SIZE]      (defaults 1000 and 1024)
# The images and outputs go to ${KORVANE_BENCH_DIR:-/tmp/korvane-batch}.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
n="${1:-1000}"
size="${2:-1024}"
work="${KORVANE_BENCH_DIR:-/tmp/korvane-batch}"
build="$here/build/release"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF \
  -DKORVANE_PYTHON=ON >/dev/null
cmake --build "$build" --target korvane-run _korvane >/dev/null
run="$build/korvane-run"
py="${PYTHON:-/usr/bin/python3}"

mkdir -p "$work/in"
have=$(find "$work/in" -name '*.jpg' | wc -l)
if [ "$have" -lt "$n" ]; then
  echo "making $n photograph-like ${size}x${size} JPG files in $work/in ..." >&2
  PYTHONPATH="$build/python" "$py" - "$work/in" "$n" "$size" <<'PY'
import sys
import numpy as np
import korvane
folder, n, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
y, x = np.mgrid[0:size, 0:size].astype(np.float32)
for i in range(n):
    rng = np.random.default_rng(i)
    planes = []
    for c in range(3):
        fx, fy, px, py_ = rng.uniform(20, 90, 4)
        p = 110 + 70 * np.sin(x / fx + px) * np.cos(y / fy + py_) + rng.normal(0, 10, (size, size))
        planes.append(np.clip(p, 0, 255).astype(np.uint8))
    korvane.save(f"{folder}/photo{i:05d}.jpg", np.dstack(planes))
PY
fi
mapfile -t files < <(find "$work/in" -name '*.jpg' | sort | head -n "$n")

timed() {  # label, command...
  local label="$1"; shift
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  "$py" -c "import sys; t=float(sys.argv[2])-float(sys.argv[1]); print(f'{sys.argv[3]:<40} {t:8.2f} s  {int(sys.argv[4])/t:8.1f} files/s')" \
    "$t0" "$t1" "$label" "$n"
}

one_by_one() {
  mkdir -p "$work/seq"
  for f in "${files[@]}"; do "$run" "$f" "$work/seq/${f##*/}" median 5 5; done
}

rm -rf "$work/batch" "$work/seq" "$work/im"
echo "$n files of ${size}x${size}, $(nproc) cores"
timed "korvane-run --outdir (all cores)" "$run" --outdir "$work/batch" "${files[@]}" -- median 5 5
timed "korvane-run file by file" one_by_one
if command -v mogrify >/dev/null; then
  mkdir -p "$work/im"
  timed "mogrify -statistic Median 5x5" mogrify -path "$work/im" -statistic Median 5x5 "${files[@]}"
fi
