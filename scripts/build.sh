#!/usr/bin/env bash
# Configures and builds the Release tree in build/ (or $VELLUM_BUILD_DIR); VELLUM_WERROR=ON makes
# every compiler warning an error, as CI builds it. Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VELLUM_BUILD_DIR:-build}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVELLUM_WERROR="${VELLUM_WERROR:-OFF}" "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
