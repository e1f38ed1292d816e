#!/usr/bin/env bash
# Configures and builds the Release tree in build/ (or $VELLUM_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VELLUM_BUILD_DIR:-build}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
