#!/usr/bin/env bash
# Configures and builds one tree with warnings as errors (the project's own builds):
#   scripts/build.sh <folder> [cmake options...] [-- targets...]
# Quiet when it works; the whole output when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$1"; shift
options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
[ $# -gt 0 ] && shift
targets=("$@")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${options[@]}" &&
       cmake --build "$dir" ${targets[@]:+--target "${targets[@]}"}; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "build: $dir failed" >&2
  exit 1
fi
