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
rm -rf "$work"; mkdir -p "$work/config"
export XDG_CONFIG_HOME="$work/config"
cd "$work"
fail() { echo "e2e: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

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
for i in $(seq 1 100); do
  wid=$(xdotool search --name '^KORVANE - ' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || fail "no main window"
sleep 1.5  # the sign-on box closes, the view paints
name=$(xdotool getwindowname "$wid")
[ "$name" = "KORVANE - picture.bmp (1200 x 900 x 24)" ] || fail "caption '$name'"

# Where a patch of the picture (image point X,Y, 32 x 32) shows on the screen.
where() {
  convert picture.bmp -crop "32x32+$1+$2" +repage patch.png
  import -window root shot.png
  convert shot.png -crop "$3" +repage region.png
  compare -metric AE -subimage-search region.png patch.png null: 2> found.txt || true
  # Only an exact match counts ("0 @ X,Y").
  echo "$(sed -n 's/^0 @ \([0-9]*\),\([0-9]*\).*/\1 \2/p' found.txt)"
}
read -r x0 y0 < <(where 1 1 200x200+0+0)
[ -n "${x0:-}" ] || fail "the picture's top-left is not on the screen"
# Natural size: a large piece of the screen equals the picture exactly (the
# area's outline covers the picture's first and last rows and columns).
convert shot.png -crop "600x400+$x0+$y0" +repage screen.png
convert picture.bmp -crop "600x400+1+1" +repage same.png
ae=$(compare -metric AE screen.png same.png null: 2>&1 || true)
[ "$ae" = "0" ] || fail "the view differs from the picture ($ae pixels)"
ox=$((x0 - 1)); oy=$((y0 - 1))

xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
xdotool key --window "$wid" End
sleep 1
read -r x1 y1 < <(where 1160 860 "400x320+$((ox + 450))+$((oy + 300))")
[ -n "${x1:-}" ] || fail "End did not show the picture's bottom-right corner"
echo "e2e: client at $ox,$oy; after End the corner patch shows at $((ox + 450 + x1)),$((oy + 300 + y1))"
convert shot.png after_end.png

# A command from the menu changes the image (Tools > Negative by its
# mnemonics); Alt+F4 then asks "Save changes to picture.bmp?", and No lets
# the program end without writing the picture.
before=$(md5sum picture.bmp)
xdotool key --window "$wid" alt+t
sleep 0.5
xdotool key --window "$wid" n
sleep 1
xdotool key --window "$wid" alt+F4
sleep 1
import -window root question.png
# The question is a box of its own, titled with the program's name.
xdotool search --name '^KORVANE$' > /dev/null || fail "no question before closing the changed image"
xdotool key alt+n
for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then fail "No did not let the program end"; fi
wait "$pid" || fail "the program ended with status $?"
[ "$(md5sum picture.bmp)" = "$before" ] || fail "the picture was written"
grep -qx "MruName1=$work/picture.bmp" config/VELMONTA.INI || fail "the profile does not name the picture"
echo "e2e: passed"
