#!/usr/bin/env bash
# The clipboard benchmark under its own Xvfb server, on the real X11 platform. Needs xclip and a
# Release build in build/ (or $1). Usage: bench/clipboard.sh [build dir] [paste MB] [copy MB] [rounds]
set -euo pipefail
build=${1:-build}
shift || true
exec xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb "$build/bench/clipboard_bench" "$@"
