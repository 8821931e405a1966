# Waiting in the end-to-end runs on a virtual X server (sourced by them).
# A step waits for the condition it needs (a window, pixels on the screen,
# the program's end), however long a loaded machine takes, within one bound
# for the whole run that ends it with a message before ctest's own timeout.
# The pauses between two looks grow to a second: a look at the screen costs
# the machine about as much as the program's own work, which it would
# otherwise slow down.
#   wait_begin SECONDS      sets the bound, from now
#   wait_until WHAT CMD...  runs CMD until it succeeds; past the bound prints
#                           "e2e: WHAT" (with what CMD last left in $seen),
#                           kills $pid when it is set, and exits with 1
wait_begin() { wait_deadline=$(($(date +%s) + $1)); }
fail() { echo "e2e: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }
wait_until() {
  wait_what=$1; shift
  seen=
  wait_pause=0.1
  until "$@"; do
    [ "$(date +%s)" -lt "$wait_deadline" ] || fail "$wait_what${seen:+ ($seen)}"
    sleep "$wait_pause"
    case $wait_pause in 0.1) wait_pause=0.2 ;; 0.2) wait_pause=0.5 ;; *) wait_pause=1 ;; esac
  done
}

# The program's main window (its id in wid), and a window of the program's
# own beside it on the screen: a popup menu, the sign-on box. The filters
# read all of xdotool's output: one that stopped early could end xdotool
# with SIGPIPE, which a caller's pipefail takes for "not seen".
main_window() { wid=$(xdotool search --name '^KORVANE - ' 2>/dev/null | sed -n 1p) && [ -n "$wid" ]; }
other_window() { xdotool search --onlyvisible --classname '^korvane$' 2>/dev/null | grep -vx "$wid" > /dev/null; }
no_other_window() { ! other_window; }
