#!/usr/bin/env bash
# Cross-builds the Windows side with mingw-w64, runs its tests under wine and makes the zip of
# the Windows programs:
#   scripts/windows.sh [folder] [cmake options...]     (folder: build-windows)
# The build folder holds its own wine prefix; the user's prefix is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-windows}"; shift || true
cmake -S . -B "$dir" -G Ninja --toolchain cmake/mingw-w64.cmake "$@" >/dev/null
jobs=$(nproc)
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" -j "$jobs" --output-on-failure
(cd "$dir" && cpack)
