#!/bin/sh
# The clipboard with another program, through a real X server (Xvfb): Copy
# (Ctrl+C) in the program is read back with xclip as PNG and must be the
# image; a PNG put on the clipboard with xclip is pasted (Ctrl+V), dragged
# 30 pixels right and 20 down with the pointer, committed with a
# double-click, and the screen must show it there.
# Usage: run_clipboard.sh KORVANE KORVANE-RUN WORKDIR
set -eu
prog=$1
run=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
export XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM
# The image: a colour ramp; the pasted picture: another one, 40 x 30.
"$run" new:120,90,24 "$work/in.png" fountain
"$run" new:40,30,24 "$work/paste.png" fountain + negative + mirror
here=$(cd "$(dirname "$0")" && pwd)
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  set -eu
  prog=$1; work=$2
  . "$3/wait.sh"
  wait_begin 80
  "$prog" "$work/in.png" > "$work/prog.log" 2>&1 &
  pid=$!
  wait_until "no main window" main_window
  wait_until "the sign-on box stays" no_other_window
  # Edit > Copy, its key once the popup is on the screen; then the image
  # is on the clipboard.
  xdotool key alt+e
  wait_until "Alt+E did not open the Edit menu" other_window
  xdotool key c
  copied() { xclip -selection clipboard -t image/png -o > "$work/copied.png" 2>/dev/null && [ -s "$work/copied.png" ]; }
  wait_until "Copy put no image on the clipboard" copied
  wait_until "the Edit menu stays open" no_other_window
  # Another program offers a PNG (xclip owns the clipboard when it returns).
  xclip -selection clipboard -t image/png -i "$work/paste.png"
  xdotool key alt+e
  wait_until "Alt+E did not open the Edit menu" other_window
  xdotool key d
  # Where the floating window shows: the top-left of the view.
  floating() {
    import -window root "$work/floating.png"
    convert "$work/floating.png" -crop 400x300+0+0 +repage "$work/corner.png"
    at=$(compare -metric AE -subimage-search "$work/corner.png" "$work/paste.png" null: 2>&1 | sed -n "s/^0 @ \([0-9]*\),\([0-9]*\).*/\1 \2/p")
    [ -n "$at" ]
  }
  wait_until "Paste showed no floating picture" floating
  echo "floating at $at" >> "$work/prog.log"
  set -- $at
  echo "$1 $2" > "$work/origin.txt"
  ox=$1; oy=$2
  x=$(( $1 + 5 )); y=$(( $2 + 5 ))
  xdotool mousemove $x $y mousedown 1
  sleep 0.2
  xdotool mousemove $(( x + 15 )) $(( y + 10 ))
  sleep 0.1
  xdotool mousemove $(( x + 30 )) $(( y + 20 ))
  sleep 0.2
  xdotool mouseup 1
  xdotool click --repeat 2 --delay 80 1
  # Committed 30 right and 20 down (inside the outline the new selection
  # draws on its border).
  convert "$work/paste.png" -crop 38x28+1+1 +repage "$work/paste-inner.png"
  placed() {
    import -window root "$work/pasted.png"
    convert "$work/pasted.png" -crop 38x28+$((ox + 31))+$((oy + 21)) +repage "$work/placed.png"
    [ "$(compare -metric AE "$work/placed.png" "$work/paste-inner.png" null: 2>&1 || true)" = "0" ]
  }
  wait_until "the paste was not placed 30 right and 20 down" placed
  kill $pid
' sh "$prog" "$work" "$here"
cat "$work/prog.log"
# Copy gave the whole image to the other program, pixel for pixel.
[ "$(compare -metric AE "$work/copied.png" "$work/in.png" null: 2>&1)" = "0" ]
set -- $(cat "$work/origin.txt")
ox=$1; oy=$2
# The paste lies 30 right and 20 down of the view's corner (inside the
# outline the new selection draws on its border), and left of it the image
# is as it was.
convert "$work/pasted.png" -crop 38x28+$((ox + 31))+$((oy + 21)) +repage "$work/placed.png"
convert "$work/paste.png" -crop 38x28+1+1 +repage "$work/paste-inner.png"
[ "$(compare -metric AE "$work/placed.png" "$work/paste-inner.png" null: 2>&1)" = "0" ]
convert "$work/pasted.png" -crop 30x90+$ox+$oy +repage "$work/left.png"
convert "$work/in.png" -crop 30x90+0+0 +repage "$work/left-in.png"
[ "$(compare -metric AE "$work/left.png" "$work/left-in.png" null: 2>&1)" = "0" ]
echo "clipboard exchange: copy and paste through X ok"
