#!/usr/bin/env bash
# Starts the built program under a real X server (Xvfb), waits for its window, takes a
# screenshot, presses Escape and checks that the program ended, with exit status 0.
# Usage: smoke.sh <program> <screenshot.png>
set -euo pipefail
exe=$1
shot=$2

. "$(dirname "$0")/x11.sh"
in_xvfb "$0" "$@"

# The test runner asks for the headless platform; this test is about the real one.
# Arguments are ignored by the program; pass some to show it.
start_program smoke "$exe" --ignored argument
sleep 1
import -window root "$shot"
colours=$(convert "$shot" -format '%k' info:)
if [ "$colours" -lt 8 ]; then
  echo "smoke: the screenshot has only $colours colours" >&2
  exit 1
fi

end_with_escape smoke
echo "smoke: window shown, screenshot $shot, ended by Escape with status 0"
