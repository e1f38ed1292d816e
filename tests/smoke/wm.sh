#!/usr/bin/env bash
# Under a real window manager (openbox on Xvfb): the main dialog asks for no maximize button and
# has a fixed size; Move on the window menu moves it by the arrow keys; Shift+F10 on a button
# opens the window menu, A chooses About; the About box is a dialog transient for the main
# dialog, without maximize; Escape closes both, status 0.
# Usage: wm.sh <program> <directory for the screenshot>
set -euo pipefail
exe=$1
out=$2

. "$(dirname "$0")/x11.sh"
in_xvfb "$0" "$@"

fail() {
  echo "wm: $*" >&2
  exit 1
}

start_window_manager wm
start_program wm "$exe"
xdotool windowfocus --sync "$wid" 2>/dev/null || true

# check_no_maximize <window> <what>: the window offers no maximize, by the hints Qt sets and by
# the actions the window manager allows, and its size is fixed.
check_no_maximize() {
  local w=$1 what=$2 motif hints
  motif=$(xprop -id "$w" _MOTIF_WM_HINTS | sed -n 's/.*= //p')
  # flags, functions, decorations: with functions given, the maximize bit (0x10) is clear, and
  # with decorations given, the maximize button's (0x40).
  IFS=', ' read -r flags functions decorations _ <<<"$motif"
  [ -n "$flags" ] || fail "$what has no _MOTIF_WM_HINTS"
  if (((flags & 1) && (functions & 0x11))); then fail "$what allows maximize ($motif)"; fi
  if (((flags & 2) && (decorations & 0x41))); then fail "$what asks for a maximize button ($motif)"; fi
  if xprop -id "$w" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE; then
    fail "$what: the window manager allows maximize"
  fi
  hints=$(xprop -id "$w" WM_NORMAL_HINTS)
  min=$(sed -n 's/.*minimum size: //p' <<<"$hints")
  max=$(sed -n 's/.*maximum size: //p' <<<"$hints")
  [ -n "$min" ] && [ "$min" = "$max" ] || fail "$what has no fixed size (min '$min', max '$max')"
}

check_no_maximize "$wid" "the main dialog"

# Tab from the Text box to the radio button, then to To Base64; the context-menu key opens the
# window menu there. M chooses Move: the arrow keys move the window, Enter ends the move.
xdotool key --clearmodifiers Tab Tab
sleep 0.3
position() { xdotool getwindowgeometry "$wid" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p'; }
before=$(position)
xdotool key --clearmodifiers shift+F10
sleep 0.5
xdotool key --clearmodifiers m
sleep 0.5
xdotool key --clearmodifiers --delay 50 Right Right Right Down Down Return
sleep 0.5
after=$(position)
IFS=, read -r x0 y0 <<<"$before"
IFS=, read -r x1 y1 <<<"$after"
[ -n "$x1" ] && ((x1 > x0 && y1 > y0)) ||
  fail "Move and the arrow keys did not move the window right and down ($before, then $after)"

# The context-menu key again; A chooses About.
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers shift+F10
sleep 0.5
xdotool key --clearmodifiers a
about=$(timeout 10 xdotool search --sync --onlyvisible --name '^About Vellum$' | head -1 || true)
[ -n "$about" ] || fail "Shift+F10 on a button and A did not open the About box"
sleep 0.5
import -window root "$out/wm-about.png"
check_no_maximize "$about" "the About box"
owner=$(xprop -id "$about" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
[ -n "$owner" ] && [ $((owner)) -eq $((wid)) ] ||
  fail "the About box is transient for '$owner', not the main dialog ($wid)"
xprop -id "$about" _NET_WM_WINDOW_TYPE | grep -q '_NET_WM_WINDOW_TYPE_DIALOG' ||
  fail "the About box is not a dialog window"

xdotool windowfocus --sync "$about" 2>/dev/null || true
xdotool key --clearmodifiers Escape
for _ in $(seq 1 50); do
  xdotool search --onlyvisible --name '^About Vellum$' >/dev/null || break
  sleep 0.1
done
if xdotool search --onlyvisible --name '^About Vellum$' >/dev/null; then
  fail "Escape did not close the About box"
fi
end_with_escape wm
echo "wm: no maximize, Move moved the window from $before to $after, Shift+F10 reaches About, which is transient for the dialog; $out/wm-about.png"
