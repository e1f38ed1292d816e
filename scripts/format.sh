#!/usr/bin/env bash
# Checks that every C++ file git tracks is as clang-format-14 (the repository's .clang-format)
# writes it, and shows where one is not; exits 1 when any differs. --fix rewrites them
# instead. Usage: scripts/format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null; then
  echo "format: $format not found (apt-get install clang-format-14, or scripts/setup.sh)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
# Each difference is shown as a warning at its file and line.
if ! "$format" --dry-run -Werror "${files[@]}"; then
  echo "format: files differ from .clang-format; scripts/format.sh --fix rewrites them" >&2
  exit 1
fi
