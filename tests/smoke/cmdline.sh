#!/usr/bin/env bash
# The program reads nothing from its command line: started with Qt's own options (mirroring, a
# caption, a style, another platform) it shows the same window, pixel for pixel, as without them.
# Usage: cmdline.sh <program> <directory for the screenshots>
set -euo pipefail
exe=$1
out=$2

. "$(dirname "$0")/x11.sh"
in_xvfb "$0" "$@"

# shoot <file> [args...]: starts the program with the arguments, moves the focus off the Text box
# (whose caret blinks), takes a picture of the window and ends the program.
shoot() {
  local file=$1
  shift
  start_program cmdline "$exe" "$@"
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key --clearmodifiers Tab
  sleep 0.7
  import -window "$wid" "$out/$file"
  end_with_escape cmdline
}

shoot cmdline-plain.png
shoot cmdline-options.png -reverse -qwindowtitle Foo -style fusion -platform offscreen \
  -stylesheet /nonexistent -geometry 200x100+0+0
differing=$(compare -metric AE "$out/cmdline-plain.png" "$out/cmdline-options.png" null: 2>&1 || true)
if [ "$differing" != 0 ]; then
  echo "cmdline: the window differs in $differing pixels when started with Qt's options" >&2
  exit 1
fi
echo "cmdline: the window is the same with and without Qt's options"
