#!/usr/bin/env bash
# Runs a client of ours (a11y_test.py unless another is named) against the built program in a
# private X server (Xvfb) and a private session D-Bus with the accessibility bus, and stops
# everything it started when done.
# Usage: a11y_test.sh <program> [<client.py> [<client's arguments>...]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
client=${2:-a11y_test.py}

if [ -z "${VELLUM_A11Y_STAGE:-}" ]; then
  # Xvfb picks a free display itself and reports it, so parallel tests with their own X servers
  # never race for a number. Without -noreset the server resets whenever its last client leaves
  # (the bus launcher does, early) and refuses connections for a moment.
  scratch=$(mktemp -d)
  xvfb=
  cleanup() {
    if [ -n "$xvfb" ]; then
      kill "$xvfb" 2>/dev/null || true
      wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$scratch"
  }
  trap cleanup EXIT
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb=$!
  for _ in $(seq 1 100); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if ! [ -s "$scratch/display" ]; then
    cat "$scratch/xvfb.log" >&2
    echo "a11y_test: Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=:$(head -1 "$scratch/display")
  status=0
  VELLUM_A11Y_STAGE=1 dbus-run-session -- bash "$0" "$@" || status=$?
  exit "$status"
fi

runtime=$(mktemp -d)
launcher=
cleanup() {
  if [ -n "$launcher" ] && kill -0 "$launcher" 2>/dev/null; then
    kill "$launcher" 2>/dev/null || true
    wait "$launcher" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$runtime
unset QT_QPA_PLATFORM

# The accessibility bus of this session; the registry daemon starts on it when first asked for.
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
      >/dev/null 2>&1; then
    break
  fi
  sleep 0.1
done

# The interpreter Debian's python3-pyatspi is installed for, not another one on the PATH.
timeout "${VELLUM_A11Y_TIMEOUT:-120}" /usr/bin/python3 "$here/$client" "$exe" "${@:3}"
