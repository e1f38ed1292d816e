#!/usr/bin/env bash
# Odd toolkit settings and no display. A scale or font-resolution setting the toolkit would crash
# or show no window on is dropped with a line on stderr, and the window appears as usual; without
# a usable display, or with a platform the toolkit does not have, the program ends with one line
# on stderr and status 1, not the toolkit's abort.
# Usage: environment.sh <program>
set -euo pipefail
exe=$1

. "$(dirname "$0")/x11.sh"
in_xvfb "$0" "$@"

err=$(mktemp)
trap 'rm -f "$err"' EXIT

# odd <variable> <value> <what stderr must hold>: the window appears, the line is there, Escape
# ends the program with status 0.
odd() {
  local var=$1 value=$2 expected=$3
  start_program environment env "$var=$value" "$exe" 2>"$err"
  end_with_escape environment
  if ! grep -qF -- "$expected" "$err"; then
    echo "environment: $var=$value: stderr lacks \"$expected\":" >&2
    cat "$err" >&2
    exit 1
  fi
  echo "environment: $var=$value: a window, and \"$(grep -F -- "$expected" "$err")\""
}

for v in -1 0 nan 1e308 inf ' ' 2x; do
  odd QT_SCALE_FACTOR "$v" "QT_SCALE_FACTOR=$v ignored"
done
for v in -1 1e308 'left=1;right=0'; do
  odd QT_SCREEN_SCALE_FACTORS "$v" "QT_SCREEN_SCALE_FACTORS=$v ignored"
done
odd QT_FONT_DPI 1000000 "QT_FONT_DPI=1000000 ignored"
# A sane value is kept, without a word.
odd QT_SCALE_FACTOR 1.5 ''
if [ -s "$err" ] && grep -q ignored "$err"; then
  echo "environment: QT_SCALE_FACTOR=1.5 was reported:" >&2
  cat "$err" >&2
  exit 1
fi

# unusable <description> <env arguments...>: status 1 and exactly one line on stderr that names
# the program.
unusable() {
  local what=$1 status=0
  shift
  timeout 20 env "$@" "$exe" 2>"$err" >/dev/null || status=$?
  local lines
  lines=$(wc -l <"$err")
  if [ "$status" -ne 1 ] || [ "$lines" -ne 1 ] || ! grep -q "^$(basename "$exe"): " "$err"; then
    echo "environment: $what: status $status, $lines lines on stderr:" >&2
    cat "$err" >&2
    exit 1
  fi
  echo "environment: $what: status 1, \"$(cat "$err")\""
}

unusable "DISPLAY unset" -u DISPLAY QT_QPA_PLATFORM=xcb
# A display number no server listens on.
unusable "DISPLAY=:999" DISPLAY=:999 QT_QPA_PLATFORM=xcb
unusable "an unknown platform" QT_QPA_PLATFORM=nosuchplatform
