#!/usr/bin/env bash
# The big-text job through a real X server, step by step, each step beside its limit measured in
# the same run, and the whole job beside the shell pipeline a user would type instead. Run on
# demand on a Release build (not in CI); it takes about five minutes and up to ~3 GB of memory.
#
# Usage: bench/bigtext_bench.sh [--exe PROGRAM] [--kernels BIGTEXT_KERNELS] [--sizes MB,MB]
#                               [--runs N] [--quiet-ms MS] [--trace DIR] [--json FILE]
#   defaults: build/app/vellum, build/bench/bigtext_kernels, 10,100 MB, 3 runs, 30 ms;
#   --trace writes every step's damage and CPU events to DIR, --json the raw figures to FILE;
#   `python3 bench/bigtext_bench.py --compare BEFORE.json AFTER.json` sets two such files side by
#   side, each ratio against its own run's limit.
#
# What it does. In an X server of its own (Xvfb, which picks a free display itself) with openbox
# as the window manager, bench/bigtext_bench.py starts the program afresh for each part of the job
# and drives it with keys through XTest, as a user would, while xclip owns the clipboard with SIZE
# MB of English prose in printable ASCII and LF lines (bench/bigtext_prose.py: the English gettext
# catalogs and the licence texts on the machine, repeated), in the locale C.UTF-8:
#  1. keys in the empty boxes (the limits below), then Alt+X, Ctrl+V; a key, BackSpace, Ctrl+Home,
#     a key at the start, BackSpace, Ctrl+End;
#  2. and 3. Alt+X, Ctrl+V, Alt+U (or Alt+A), To Base64 (Alt+T), Alt+B, Ctrl+C read back by
#     `xclip -o`, From Base64 (Alt+F), Alt+X, Alt+B and Alt+X again, Ctrl+C read back;
#  4. the Unicode Base64 pasted into the Base64 box (Alt+B, Ctrl+V), From Base64, Alt+X, Ctrl+C
#     read back.
# Every read-back is compared byte for byte with the expected text or Base64 (Python's base64
# module, of UTF-16LE for the Unicode form), so a step that went wrong fails the bench instead of
# giving a figure.
#
# When a step ends. A step starts when its keys are sent (the clock is read just before the XTest
# requests go out) and ends at the later of the window's last damage and the program's last use
# of CPU before both have been still for a quiet period (--quiet-ms, 30 ms), which is not counted:
# the step ends where the stillness began. The damage comes as DamageReportRawRectangles reports
# on the program's window (every area it drew, as the X server carried out the drawing); the CPU
# time of all the program's threads is read about every millisecond from
# /proc/PID/task/TID/schedstat (ns), or /proc/PID/stat (clock ticks) where the kernel keeps no
# schedstat. The quiet period also waits for the X server and the xclip owning the clipboard to
# stop using CPU, so that a paste waiting on them is not taken for finished. A busy thread's CPU
# time moves at least once a scheduler tick (4 ms), so 30 ms of stillness is no pause within a
# step; in the traces of the big steps no pause reached 9 ms.
#   The caret blinks: every 500 ms the focused box repaints, damage and CPU that belong to no
# step. Before each step the bench waits for stillness and then for the next blink, and sends the
# keys just after it, so the blink's timer, which the keys restart, does not fire for ~500 ms. A
# step still running then is blocked in the program's one thread, and the blink's repaint comes
# just after the step's own; a step's last burst that starts 470 ms or more after the keys, after
# a pause of 20 ms, and is nothing but rectangles seen blinking with under 3 ms of CPU is taken
# for a blink and left out (the count is printed under each table).
#   Ctrl+C ends when `xclip -o`, started as soon as XFixes reports that the clipboard changed
# hands, has read all of it: the copy and the transfer the user waits for, together.
#
# The limits, measured in the same run. Paste and read-back: `xclip -o` from an xclip owning the
# same bytes (the X transfer alone; every read, ours and the limit's, goes to a file in the
# bench's tmpfs directory). To Base64 and From Base64: bigtext_kernels on warm buffers, the
# encoder on the form's bytes; decoding, the text test and a copy of the decoded bytes. Keys: the
# same key in a box of one line, in the same run of the program (the median of three). The whole
# job: the sum of its steps against the coreutils pipeline, timed from its start until `xclip -o`
# has read its result back: `xclip -o | base64 -w0 | xclip -i` (with `iconv -t UTF-16LE` for the
# Unicode form; `base64 -d | iconv -f UTF-16LE` to decode). Each figure is the median over the
# runs, beside the lowest and highest; the ratio is Vellum's median ÷ the limit's. Under each
# table: the engine's conversions alone, and the program's peak resident memory (VmHWM) in each
# of its four runs above what it held at start, over the text's UTF-16 size.
#
# Needs Xvfb, openbox, xdotool, xclip, python3-xlib (for /usr/bin/python3), iconv, base64 and cmp;
# it names the Debian packages it misses.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
# shellcheck source=tests/smoke/x11.sh
. "$root/tests/smoke/x11.sh"
exe=$root/build/app/vellum
kernels=$root/build/bench/bigtext_kernels
pass=()
while [ $# -gt 0 ]; do
  case $1 in
    --exe) exe=$2; shift 2 ;;
    --kernels) kernels=$2; shift 2 ;;
    --sizes | --runs | --quiet-ms | --json | --trace) pass+=("$1" "$2"); shift 2 ;;
    *) echo "bigtext_bench: unknown argument $1" >&2; exit 2 ;;
  esac
done

missing=()
for tool in Xvfb:xvfb openbox:openbox xdotool:xdotool xclip:xclip iconv:libc-bin base64:coreutils \
            cmp:diffutils; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
/usr/bin/python3 -c 'import Xlib.ext.damage' 2>/dev/null || missing+=(python3-xlib)
if [ ${#missing[@]} -gt 0 ]; then
  echo "bigtext_bench: missing tools; install them with: apt-get install ${missing[*]}" >&2
  exit 1
fi
for f in "$exe" "$kernels"; do
  if ! [ -x "$f" ]; then
    echo "bigtext_bench: $f is not built (a Release build, see README)" >&2
    exit 1
  fi
done

scratch=$(mktemp -d /dev/shm/bigtext_bench.XXXXXX)
xvfb=
wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  stop_xvfb
  rm -rf "$scratch"
}
trap cleanup EXIT
start_xvfb bigtext_bench "$scratch"
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
  { echo "bigtext_bench: openbox did not start" >&2; exit 1; }

/usr/bin/python3 "$here/bigtext_bench.py" --exe "$exe" --kernels "$kernels" --xvfb-pid "$xvfb" \
  --scratch "$scratch" "${pass[@]}"
