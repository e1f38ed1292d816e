#!/usr/bin/env bash
# Sets up, checks the formatting of every C++ file (scripts/format.sh), builds the Release tree with
# warnings as errors and runs every test, headless; then every test again under the address, leak
# and undefined-behaviour sanitizers, and each fuzz target for $VELLUM_FUZZ_SECONDS (default 60)
# seconds. VELLUM_SANITIZE_FUZZ=0 stops after the Release tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/format.sh
VELLUM_WERROR=ON bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${VELLUM_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" "$@"
if [ "${VELLUM_SANITIZE_FUZZ:-1}" != 0 ]; then
  bash scripts/sanitize.sh
  bash scripts/fuzz.sh "${VELLUM_FUZZ_SECONDS:-60}"
fi
