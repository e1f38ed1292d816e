#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 in build-fuzz/ (or $VELLUM_FUZZ_DIR) and runs each for the
# given number of seconds (default 45), one after the other. Any finding -- a property violated, a
# sanitizer report, a crash, a hang of 10 s, memory over 2 GB -- fails the run and leaves the input
# in <dir>/artifacts/. The working corpora stay in <dir>/corpus/ and grow from run to run; the
# seeds are written here. VELLUM_FUZZ_ARGS adds libFuzzer options; VELLUM_FUZZ_JOBS runs that many
# fuzzing processes per target at once (libFuzzer's fork mode), and the count of executions given
# is then theirs together. Usage: scripts/fuzz.sh [seconds] [target...]
#
# CI runs each target for 60 s. A long run, as before a release, gives every target at least ten
# million executions; on short inputs, where the decoder and the edit-buffer programs make the
# most executions for what they find, and four processes per target (the times from runs of two
# to eight processes on a shared machine, scaled, with room to spare):
#   VELLUM_FUZZ_JOBS=4 VELLUM_FUZZ_ARGS=-max_len=512 scripts/fuzz.sh 1800 editbuffer textforms
#   VELLUM_FUZZ_JOBS=4 VELLUM_FUZZ_ARGS=-max_len=512 scripts/fuzz.sh 1200 decode classify
#   VELLUM_FUZZ_JOBS=4 VELLUM_FUZZ_ARGS=-max_len=512 scripts/fuzz.sh 300 roundtrip dump
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-45}
shift || true
dir=${VELLUM_FUZZ_DIR:-build-fuzz}
targets=("$@")
((${#targets[@]})) || targets=(decode roundtrip classify dump textforms editbuffer)

CC=${CC:-clang-14} CXX=${CXX:-clang++-14} cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLUM_FUZZ=ON -DVELLUM_GUI=OFF -DVELLUM_TESTS=OFF -DVELLUM_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]/%/_fuzzer}"

# seed <target> <name> <printf format...>
seed() {
  mkdir -p "$dir/seeds/$1"
  # shellcheck disable=SC2059
  printf "${@:3}" >"$dir/seeds/$1/$2"
}
seed decode empty ''
seed decode abc 'QUJD'
seed decode pad-middle 'QQ==QUJD'
seed decode hello 'SGVsbG8sIHdvcmxkIQ=='
seed decode zero-at-group 'QUJD\0RA'
seed decode zero-in-group 'QU\0JD'
seed decode spaces 'Q\tU=J=D\r\nQU JD'
seed decode non-ascii 'QUJ\xc3\xa9D-_'
seed decode long "$(head -c 300 /dev/zero | tr '\0' 'A')"
seed roundtrip one 'a'
seed roundtrip two 'ab'
seed roundtrip three 'abc'
seed roundtrip line '%057d' 0
seed roundtrip line-and-one '%058d' 0
seed roundtrip high '\xff\xfe\x80\x00\x01'
seed classify ascii16 'A\0B\0\r\0\n\0'
seed classify signature '\xff\xfeA\0'
seed classify ansi 'Hello, world'
seed classify zeros '\0\0\0'
seed classify cjk '\x2d\x4e\x87\x65\x00\x30\x2d\x4e'
seed classify odd 'A\0B'
seed dump seventeen '0123456789:;<=>?@'
seed dump example 'AB\0\n\xff'
seed dump controls '\x09\x0a\x0d\x00\x1b\x7f\x80\xe9\xff\xab'
seed textforms ascii-c '\x00A\0B\0\r\0\n\0'
seed textforms utf8-thread '\x01A\0\xe9\0\x0a\x30\x3d\xd8\x00\xde'
seed textforms utf8-both '\x03\x00\xd8A\0\x00\xdc\xff\xff\0\0x\0'
seed textforms bad-utf8 '\x03\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xed\xa0\x80\xff'
# Text longer than the conversion kernels' vector blocks (64 bytes, 32 units), in each script,
# with an ill-formed piece or a lone surrogate somewhere inside.
rep() { local out='' i; for ((i = 0; i < $2; ++i)); do out+=$1; done; printf '%s' "$out"; }
seed textforms cyrillic-utf8 "\\x03$(rep '\xd0\xbf\xd1\x80 ' 30)\\xe2\\x82$(rep '\xd0\xb8' 40)"
seed textforms cjk-utf8 "\\x01$(rep '\xe6\x97\xa5' 30)\\xed\\xa0\\x80$(rep '\xe6\x9c\xac' 30)$(rep '\xf0\x9f\x98\x80' 10)"
seed textforms mixed-utf8 "\\x03$(rep 'ab \xce\xb1\xe8\xaa\x9e\xd0\xb4 \xf0\x90\x80\x80' 12)\\xc0\\xaf$(rep 'xyz\xc3\xa9' 20)"
seed textforms cjk-utf16 "\\x02$(rep '\xe5\x65' 40)$(rep '\x3d\xd8\x00\xde' 8)\\x00\\xdc$(rep 'A\0\x3f\x04' 20)\\x00\\xd8"
seed editbuffer typing '\x90\x00\x00a\x00\x00b\x00\x00c\x05\x05\x05'
seed editbuffer deletes '\x10\x07\x10\x08\x00\x01\x02\x03\x04\x02\x00\x00\x02\x00\x00\x03\x01\x00\x05'
seed editbuffer breaks '\x20\x01\x02\x06\x03\x04\x03\x04\x02\x00\x04\x04\x05\x07\x0a\x0c\x00\x00'

mkdir -p "$dir/artifacts"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t"
  echo "fuzz: $t for ${seconds}s"
  log="$dir/artifacts/$t.log"
  # A fixed seed makes a bounded run repeat itself, so a finding shows up in every run of the
  # same code; VELLUM_FUZZ_SEED=0 asks libFuzzer for a random one.
  jobs=${VELLUM_FUZZ_JOBS:-1}
  fork=()
  ((jobs > 1)) && fork=(-fork="$jobs")
  if ! "$dir/fuzz/${t}_fuzzer" "${fork[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -seed="${VELLUM_FUZZ_SEED:-1}" -print_final_stats=1 -artifact_prefix="$dir/artifacts/$t-" \
      ${VELLUM_FUZZ_ARGS:-} \
      "$dir/corpus/$t" "$dir/seeds/$t" >"$log" 2>&1; then
    echo "fuzz: $t FAILED; see $log" >&2
    grep -E 'property violated|ERROR:|SUMMARY:|Test unit written' "$log" >&2 || tail -20 "$log" >&2
    status=1
    continue
  fi
  if ((jobs > 1)); then
    # The fork mode's last progress line counts the executions of all its processes.
    last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1)
    execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
    final=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' <<<"$last")
  else
    execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$')
    final=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+')
  fi
  echo "fuzz: $t ok: $execs executions, $final"
done
exit $status
