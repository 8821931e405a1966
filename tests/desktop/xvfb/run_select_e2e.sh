#!/bin/sh
# End to end on a virtual X server: a rectangle dragged over the view with
# real pointer events becomes the area, Tools > Negative (chosen through the
# menu bar's mnemonics) changes that area alone, and Window > Histogram
# opens the histogram window.
#   run_select_e2e.sh KORVANE KORVANE-RUN WORKDIR
set -eu
prog=$1
run=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
export XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM
"$run" new:300,200,24 "$work/in.png" fountain
here=$(cd "$(dirname "$0")" && pwd)
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  set -eu
  prog=$1; work=$2
  . "$3/wait.sh"
  wait_begin 80
  "$prog" "$work/in.png" > "$work/prog.log" 2>&1 &
  pid=$!
  wait_until "no main window" main_window
  # Where the picture shows: its patch at (1, 1), inside the outline, once
  # the view has painted and the sign-on box has gone.
  convert "$work/in.png" -crop 32x32+1+1 +repage "$work/patch.png"
  painted() {
    other_window && return 1
    import -window root "$work/start.png"
    convert "$work/start.png" -crop 200x200+0+0 +repage "$work/corner.png"
    at=$(compare -metric AE -subimage-search "$work/corner.png" "$work/patch.png" null: 2>&1 | sed -n "s/^0 @ \([0-9]*\),\([0-9]*\).*/\1 \2/p")
    [ -n "$at" ]
  }
  wait_until "the picture is not on the screen" painted
  set -- $at
  ox=$(( $1 - 1 )); oy=$(( $2 - 1 ))
  echo "$ox $oy" > "$work/origin.txt"
  # The drag, from image point (40, 30) to (160, 120).
  xdotool mousemove $(( ox + 40 )) $(( oy + 30 )) mousedown 1
  sleep 0.2
  xdotool mousemove $(( ox + 100 )) $(( oy + 80 ))
  sleep 0.2
  xdotool mousemove $(( ox + 160 )) $(( oy + 120 ))
  sleep 0.2
  xdotool mouseup 1
  # Tools > Negative, its key once the popup is on the screen; then the
  # inside of the area shows inverted.
  xdotool key alt+t
  wait_until "Alt+T did not open the Tools menu" other_window
  xdotool key n
  convert "$work/in.png" -crop 115x85+43+33 +repage -negate "$work/inside-expected.png"
  inverted() {
    import -window root "$work/negative.png"
    convert "$work/negative.png" -crop 115x85+$((ox + 43))+$((oy + 33)) +repage "$work/inside.png"
    [ "$(compare -metric AE "$work/inside.png" "$work/inside-expected.png" null: 2>&1 || true)" = "0" ]
  }
  wait_until "Tools > Negative did not invert the area" inverted
  wait_until "the Tools menu stays open" no_other_window
  xdotool key alt+w
  wait_until "Alt+W did not open the Window menu" other_window
  xdotool key h
  histogram() { xdotool search --onlyvisible --name "^Histogram" > "$work/histogram.txt" 2>/dev/null; }
  wait_until "no histogram window" histogram
  import -window root "$work/histogram.png"
  kill $pid
' sh "$prog" "$work" "$here"
read -r ox oy < "$work/origin.txt"
# Inside the area (clear of its outline) the picture is inverted ...
convert "$work/negative.png" -crop 115x85+$((ox + 43))+$((oy + 33)) +repage "$work/inside.png"
convert "$work/in.png" -crop 115x85+43+33 +repage -negate "$work/inside-expected.png"
[ "$(compare -metric AE "$work/inside.png" "$work/inside-expected.png" null: 2>&1)" = "0" ]
# ... and left of it and below it, nothing moved.
convert "$work/negative.png" -crop 36x200+$((ox + 1))+$((oy + 1)) +repage "$work/left.png"
convert "$work/in.png" -crop 36x200+1+1 +repage "$work/left-expected.png"
[ "$(compare -metric AE "$work/left.png" "$work/left-expected.png" null: 2>&1)" = "0" ]
convert "$work/negative.png" -crop 298x75+$((ox + 1))+$((oy + 124)) +repage "$work/below.png"
convert "$work/in.png" -crop 298x75+1+124 +repage "$work/below-expected.png"
[ "$(compare -metric AE "$work/below.png" "$work/below-expected.png" null: 2>&1)" = "0" ]
# The histogram window is on the screen.
[ -s "$work/histogram.txt" ]
echo "drag, menu command on the area alone, histogram window: ok"
