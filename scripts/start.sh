#!/usr/bin/env bash
# Installs what is missing, builds the program alone in the Release tree and starts it; the tests
# and benchmarks are built by scripts/build.sh and scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=${VELLUM_BUILD_DIR:-build}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j"$(nproc)" --target vellum
exec "$dir/app/vellum"
