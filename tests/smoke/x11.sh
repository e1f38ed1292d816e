# Shared by the scripts that drive the built program under Xvfb; sourced, not run.

# in_xvfb "$0" "$@": runs the sourcing script again inside its own Xvfb server, unless it is
# already running inside one.
in_xvfb() {
  if [ -z "${VELLUM_SMOKE_IN_XVFB:-}" ]; then
    exec env VELLUM_SMOKE_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" bash "$@"
  fi
}

# start_xvfb <name> <scratch dir>: starts an Xvfb server of the caller's own, which picks a free
# display itself and reports it, so that parallel runs never race for a number; -noreset keeps it
# from resetting, and refusing connections for a moment, whenever its last client leaves. Sets
# xvfb to its process and exports DISPLAY; shows the server's log and fails if it does not start.
start_xvfb() {
  local name=$1 scratch=$2
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$scratch/display" \
    2>"$scratch/xvfb.log" &
  xvfb=$!
  for _ in $(seq 1 100); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if ! [ -s "$scratch/display" ]; then
    cat "$scratch/xvfb.log" >&2
    echo "$name: Xvfb did not start" >&2
    exit 1
  fi
  DISPLAY=:$(head -1 "$scratch/display")
  export DISPLAY
}

# stop_xvfb: ends the server start_xvfb started, if it did, and waits for it.
stop_xvfb() {
  if [ -n "${xvfb:-}" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
}

# start_program <name> <program> [args...]: starts it on the real X11 platform and waits for the
# window "Base 64 Conversion". Sets pid and wid; the program is killed if the script leaves early.
start_program() {
  local name=$1
  shift
  export QT_QPA_PLATFORM=xcb
  "$@" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Base 64 Conversion$' | head -1 || true)
  if [ -z "$wid" ]; then
    echo "$name: the window \"Base 64 Conversion\" did not appear" >&2
    exit 1
  fi
}

# end_with_escape <name>: presses Escape and waits up to 5 s for the program to end; fails unless
# it ends with status 0.
end_with_escape() {
  local name=$1 status=0
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key --clearmodifiers Escape
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "$name: the program did not end within 5 s of Escape" >&2
    exit 1
  fi
  wait "$pid" || status=$?
  trap - EXIT
  if [ "$status" -ne 0 ]; then
    echo "$name: exit status $status" >&2
    exit 1
  fi
}

# start_window_manager <name>: starts openbox and waits until it manages the screen; it is ended
# when the script leaves.
start_window_manager() {
  local name=$1
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "$name: openbox did not start" >&2
  exit 1
}
