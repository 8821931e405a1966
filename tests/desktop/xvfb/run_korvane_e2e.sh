#!/usr/bin/env bash
# End-to-end run of the desktop program on a virtual X server (run under
# xvfb-run): korvane opens the file named on its command line; the
# screenshot shows the image at its natural size from the client's top-left
# and the caption names it with its size; End scrolls to the image's
# bottom-right corner; after a menu command, Alt+F4 asks about the change
# and No ends the program without writing; the profile is written back.
#   run_korvane_e2e.sh KORVANE WORKDIR
set -euo pipefail
korvane="$1"; work="$2"
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$work"; mkdir -p "$work/config"
export XDG_CONFIG_HOME="$work/config"
cd "$work"
. "$here/wait.sh"
wait_begin 80

# A 24-bit picture whose every 32 x 32 patch is unique: red = x, green = y
# (each modulo 256), blue = which 256-pixel tile.
python3 - <<'PY'
import struct
w, h = 1200, 900
row = (w * 3 + 3) & ~3
data = bytearray()
for y in range(h - 1, -1, -1):
    line = bytearray()
    for x in range(w):
        line += bytes((((x >> 8) << 5) | ((y >> 8) << 2), y & 255, x & 255))
    data += line + bytes(row - len(line))
hdr = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
hdr += struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open('picture.bmp', 'wb').write(hdr + data)
PY
"$korvane" "$work/picture.bmp" > korvane.log 2>&1 &
pid=$!
wait_until "no main window" main_window

# Where a patch of the picture (image point X,Y, 32 x 32; negated with a
# fourth argument) shows on the screen inside the region $3: sets at to
# "X Y" within the region, or to nothing.
where() {
  convert picture.bmp -crop "32x32+$1+$2" +repage ${4:+-negate} patch.png
  import -window root shot.png
  convert shot.png -crop "$3" +repage region.png
  compare -metric AE -subimage-search region.png patch.png null: 2> found.txt || true
  # Only an exact match counts ("0 @ X,Y").
  at=$(sed -n 's/^0 @ \([0-9]*\),\([0-9]*\).*/\1 \2/p' found.txt)
}
shows() { where "$@"; [ -n "$at" ]; }
# Whether the patch of image point X,Y (negated with a fifth argument) is
# exactly at screen point SX,SY.
shows_at() {
  convert picture.bmp -crop "32x32+$1+$2" +repage ${5:+-negate} patch.png
  import -window root shot.png
  convert shot.png -crop "32x32+$3+$4" +repage region.png
  [ "$(compare -metric AE region.png patch.png null: 2>&1 || true)" = "0" ]
}
# Natural size: a large piece of the screen equals the picture exactly (the
# area's outline covers the picture's first and last rows and columns), once
# the view has painted and the sign-on box has gone.
convert picture.bmp -crop "600x400+1+1" +repage same.png
at_natural_size() {
  if [ -z "${x0:-}" ]; then
    seen="the picture's top-left is not on the screen"
    shows 1 1 200x200+0+0 || return 1
    read -r x0 y0 <<< "$at"
  else
    import -window root shot.png
  fi
  convert shot.png -crop "600x400+$x0+$y0" +repage screen.png
  ae=$(compare -metric AE screen.png same.png null: 2>&1 || true)
  seen="$ae pixels differ"
  [ "$ae" = "0" ]
}
wait_until "the view does not show the picture at its natural size" at_natural_size
ox=$((x0 - 1)); oy=$((y0 - 1))
name=$(xdotool getwindowname "$wid")
[ "$name" = "KORVANE - picture.bmp (1200 x 900 x 24)" ] || fail "caption '$name'"

xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
xdotool key --window "$wid" End
corner="400x320+$((ox + 450))+$((oy + 300))"
wait_until "End did not show the picture's bottom-right corner" shows 1160 860 "$corner"
read -r x1 y1 <<< "$at"
echo "e2e: client at $ox,$oy; after End the corner patch shows at $((ox + 450 + x1)),$((oy + 300 + y1))"
convert shot.png after_end.png

# A command from the menu changes the image (Tools > Negative by its
# mnemonics, the item's key pressed once the popup is on the screen); Alt+F4
# then asks "Save changes to picture.bmp?", and No lets the program end
# without writing the picture.
before=$(md5sum picture.bmp)
xdotool key --window "$wid" alt+t
wait_until "Alt+T did not open the Tools menu" other_window
xdotool key --window "$wid" n
negated() { shows_at 1160 860 $((ox + 450 + x1)) $((oy + 300 + y1)) negated; }
wait_until "Tools > Negative did not change the view" negated
# The question is a box of its own, titled with the program's name (shown:
# the search ignores case, and a hidden window of the toolkit is "korvane").
question() { qid=$(xdotool search --onlyvisible --name '^KORVANE$' 2>/dev/null | sed -n 1p) && [ -n "$qid" ]; }
xdotool key --window "$wid" alt+F4
wait_until "no question before closing the changed image" question
import -window root question.png
# To the box itself: it may be on the screen before it has the focus.
xdotool key --window "$qid" alt+n
ended() { ! kill -0 "$pid" 2>/dev/null; }
wait_until "No did not let the program end" ended
wait "$pid" || fail "the program ended with status $?"
[ "$(md5sum picture.bmp)" = "$before" ] || fail "the picture was written"
grep -qx "MruName1=$work/picture.bmp" config/VELMONTA.INI || fail "the profile does not name the picture"
echo "e2e: passed"
