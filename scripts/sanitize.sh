#!/usr/bin/env bash
# Builds every test with AddressSanitizer (LeakSanitizer included) and UndefinedBehaviorSanitizer
# in build-asan/ (or $VELLUM_ASAN_DIR) and runs them headless. Left out: tests labelled slow (huge
# buffers, too slow under the sanitizers), huge (the same through the dialog), package (the .deb,
# nothing a sanitizer looks at) and smoke (the Release tests again on a real X server),
# and the out-of-memory tests, since AddressSanitizer aborts on a failed operator new instead of
# throwing std::bad_alloc. Any report fails the run. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VELLUM_ASAN_DIR:-build-asan}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUM_SANITIZE=ON -DVELLUM_BENCH=OFF \
  >/dev/null
cmake --build "$dir" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" -LE 'slow|smoke|huge|package' -E '^OutOfMemory\.' "$@"
