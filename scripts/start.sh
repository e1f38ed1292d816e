#!/usr/bin/env bash
# Installs what is missing, builds the Release tree and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec "${VELLUM_BUILD_DIR:-build}/app/vellum"
