#!/usr/bin/env bash
# Under a real X server: types a text into the built program, presses To Base64 (Alt+T) and
# From Base64 (Alt+F) with their mnemonics, takes a screenshot of each result, ends with Escape.
# Usage: commands.sh <program> <directory for the screenshots>
set -euo pipefail
exe=$1
out=$2

. "$(dirname "$0")/x11.sh"
in_xvfb "$0" "$@"
start_program commands "$exe"
sleep 1
xdotool windowfocus --sync "$wid" 2>/dev/null || true

shot() {
  sleep 0.5
  import -window "$wid" "$out/$1"
  [ -s "$out/$1" ] || { echo "commands: no screenshot $1" >&2; exit 1; }
}

xdotool type --delay 20 'Hello, Vellum!'
xdotool key --clearmodifiers ctrl+Return
xdotool type --delay 20 'Second line.'
xdotool key --clearmodifiers alt+t
shot commands-to-base64.png
# Empty the Text box, then bring the text back from the Base64 box.
xdotool key --clearmodifiers alt+x ctrl+a Delete alt+f
shot commands-from-base64.png
end_with_escape commands
echo "commands: screenshots in $out"
