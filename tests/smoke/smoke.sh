#!/usr/bin/env bash
# Starts the built program under a real X server (Xvfb), waits for its window, takes a
# screenshot, presses Escape and checks that the program ended, with exit status 0.
# Usage: smoke.sh <program> <screenshot.png>
set -euo pipefail
exe=$1
shot=$2

if [ -z "${VELLUM_SMOKE_IN_XVFB:-}" ]; then
  exec env VELLUM_SMOKE_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

# The test runner asks for the headless platform; this test is about the real one.
export QT_QPA_PLATFORM=xcb

# Arguments are ignored by the program; pass some to show it.
"$exe" --ignored argument &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Base 64 Conversion$' | head -1 || true)
if [ -z "$wid" ]; then
  echo "smoke: the window \"Base 64 Conversion\" did not appear" >&2
  exit 1
fi
sleep 1
import -window root "$shot"
colours=$(convert "$shot" -format '%k' info:)
if [ "$colours" -lt 8 ]; then
  echo "smoke: the screenshot has only $colours colours" >&2
  exit 1
fi

xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers Escape

for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "smoke: the program did not end within 5 s of Escape" >&2
  exit 1
fi
status=0
wait "$pid" || status=$?
trap - EXIT
if [ "$status" -ne 0 ]; then
  echo "smoke: exit status $status" >&2
  exit 1
fi
echo "smoke: window shown, screenshot $shot, ended by Escape with status 0"
