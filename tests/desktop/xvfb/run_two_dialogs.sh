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
here=$(cd "$(dirname "$0")" && pwd)
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  prog=$0; out=$1; shot=$2
  . "$3/wait.sh"
  wait_begin 50
  "$prog" > "$out" &
  pid=$!
  reported() { grep -q "^sigma " "$out"; }
  wait_until "the Canny dialog did not come up" reported
  set -- $(sed -n "s/^sigma //p" "$out")
  shown() { xdotool search --onlyvisible --name "^Canny Edge Detector\$" > /dev/null 2>&1; }
  wait_until "the Canny dialog is not on the screen" shown
  # Into the sigma edit: a click there, its text cleared, a new value typed.
  xdotool mousemove "$1" "$2" click 1
  xdotool key --delay 20 End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
  xdotool type --delay 20 "1.5"
  # Both dialogs painted over the main window before the shot.
  painted() {
    import -window root "$shot"
    main=$(convert "$shot" -format "%[pixel:p{20,20}]" info:)
    dialog=$(convert "$shot" -format "%[pixel:p{44,84}]" info:)
    { [ "$main" = "srgb(127,127,127)" ] || [ "$main" = "gray(127)" ]; } &&
      [ "$dialog" != "$main" ] && [ "$dialog" != "srgb(0,0,0)" ] && [ "$dialog" != "black" ]
  }
  wait_until "the dialogs are not painted over the main window" painted
  xdotool key Return
  wait $pid
' "$prog" "$out" "$shot" "$here"
cat "$out"
grep -q "^canny 1 sigma 1.5 " "$out"
# The modeless dialog lies over the main window's grey at (40, 80).
main=$(convert "$shot" -format "%[pixel:p{20,20}]" info:)
dialog=$(convert "$shot" -format "%[pixel:p{44,84}]" info:)
echo "main window $main, dialog $dialog"
[ "$main" = "srgb(127,127,127)" ] || [ "$main" = "gray(127)" ]
[ "$dialog" != "$main" ] && [ "$dialog" != "srgb(0,0,0)" ] && [ "$dialog" != "black" ]
