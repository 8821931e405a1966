#!/usr/bin/env bash
# Sets up, builds (release) and runs the batch runner with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh" >&2
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >&2
cmake --build "$here/build/release" --target korvane-run >&2
exec "$here/build/release/korvane-run" "$@"
