#!/usr/bin/env bash
# Sets up, builds (release) and starts the desktop program on the user's
# display: korvane.sh [FILE]. Without a display it says how to run it under
# a virtual X server.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh" >&2
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >&2
cmake --build "$here/build/release" --target korvane >&2
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "korvane: no display (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "Run it on a virtual X server instead, e.g.:" >&2
  echo "  xvfb-run -a -s '-screen 0 1024x768x24' $here/build/release/korvane ${1:-}" >&2
  exit 1
fi
exec "$here/build/release/korvane" "$@"
