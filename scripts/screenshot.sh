#!/usr/bin/env bash
# Makes docs/screenshot.png: the dialog with its title bar and frame, under a window manager
# (openbox) in a private X server (Xvfb), after a To Base64 conversion of a line of text typed
# into it. Builds the program first if it is missing.
# Usage: scripts/screenshot.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/screenshot.png}")
exe=${VELLUM_BUILD_DIR:-build}/app/vellum

if [ -z "${VELLUM_SCREENSHOT_IN_XVFB:-}" ]; then
  [ -x "$exe" ] || bash scripts/build.sh
  exec env VELLUM_SCREENSHOT_IN_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$out"
fi

# shellcheck source=tests/smoke/x11.sh
source tests/smoke/x11.sh
start_window_manager screenshot
start_program screenshot "$exe"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 0.5
# The Text box has the focus at start; Alt+T presses To Base64.
xdotool type --delay 20 'Hello, Vellum! Grüße aus Köln.'
xdotool key --clearmodifiers alt+t
sleep 1
mkdir -p "$(dirname "$out")"
# The window manager's frame around the window, title bar included.
import -frame -window "$wid" "$out"
echo "screenshot: $out ($(identify -format '%wx%h' "$out"))"
