#!/usr/bin/env bash
# Runs a client of ours (a11y_test.py unless another is named) against the built program in a
# private X server (Xvfb) and a private session D-Bus with the accessibility bus, and stops
# everything it started when done.
# Usage: a11y_test.sh <program> [<client.py> [<client's arguments>...]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
client=${2:-a11y_test.py}
# shellcheck source=tests/smoke/x11.sh
. "$here/../smoke/x11.sh"

if [ -z "${VELLUM_A11Y_STAGE:-}" ]; then
  # The server must not reset when its last client leaves: the bus launcher does, early.
  scratch=$(mktemp -d)
  xvfb=
  cleanup() {
    stop_xvfb
    rm -rf "$scratch"
  }
  trap cleanup EXIT
  start_xvfb a11y_test "$scratch"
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
