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
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  set -eu
  prog=$1; work=$2
  "$prog" "$work/in.png" > "$work/prog.log" 2>&1 &
  pid=$!
  for i in $(seq 100); do xdotool search --name "^KORVANE - " >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 1
  xdotool key alt+e; sleep 0.4; xdotool key c
  sleep 1
  xclip -selection clipboard -t image/png -o > "$work/copied.png"
  # Another program offers a PNG.
  xclip -selection clipboard -t image/png -i "$work/paste.png"
  sleep 0.5
  xdotool key alt+e; sleep 0.4; xdotool key d
  sleep 1
  import -window root "$work/floating.png"
  # Where the floating window shows: the top-left of the view.
  convert "$work/floating.png" -crop 400x300+0+0 +repage "$work/corner.png"
  at=$(compare -metric AE -subimage-search "$work/corner.png" "$work/paste.png" null: 2>&1 | sed -n "s/.* @ \([0-9]*\),\([0-9]*\).*/\1 \2/p")
  echo "floating at $at" >> "$work/prog.log"
  set -- $at
  x=$(( $1 + 5 )); y=$(( $2 + 5 ))
  xdotool mousemove $x $y mousedown 1
  sleep 0.2
  xdotool mousemove $(( x + 15 )) $(( y + 10 ))
  sleep 0.1
  xdotool mousemove $(( x + 30 )) $(( y + 20 ))
  sleep 0.2
  xdotool mouseup 1
  sleep 0.3
  xdotool click --repeat 2 --delay 80 1
  sleep 1
  import -window root "$work/pasted.png"
  echo "$1 $2" > "$work/origin.txt"
  kill $pid
' sh "$prog" "$work"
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
