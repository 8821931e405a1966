#!/bin/sh
# End-to-end run of the desktop backend on a real X server (Xvfb): the
# program opens two dialogs; xdotool types a sigma into the Canny dialog
# and presses Return; the screenshot shows both dialogs over the main
# window. Usage: run_two_dialogs.sh PROGRAM SHOT.png
set -eu
prog=$1
shot=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
export XDG_CONFIG_HOME=$(mktemp -d)
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  "$0" > "$1" &
  pid=$!
  for i in $(seq 100); do grep -q "^sigma " "$1" && break; sleep 0.1; done
  set -- "$@" $(sed -n "s/^sigma //p" "$1")
  sleep 0.3
  # Into the sigma edit: a click there, its text cleared, a new value typed.
  xdotool mousemove "$3" "$4" click 1
  sleep 0.2
  xdotool key --delay 20 End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
  xdotool type --delay 20 "1.5"
  sleep 0.3
  import -window root "$2"
  xdotool key Return
  wait $pid
' "$prog" "$out" "$shot"
cat "$out"
grep -q "^canny 1 sigma 1.5 " "$out"
# The modeless dialog lies over the main window's grey at (40, 80).
main=$(convert "$shot" -format "%[pixel:p{20,20}]" info:)
dialog=$(convert "$shot" -format "%[pixel:p{44,84}]" info:)
echo "main window $main, dialog $dialog"
[ "$main" = "srgb(127,127,127)" ] || [ "$main" = "gray(127)" ]
[ "$dialog" != "$main" ] && [ "$dialog" != "srgb(0,0,0)" ] && [ "$dialog" != "black" ]
