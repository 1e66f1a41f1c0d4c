#!/usr/bin/env bash
# Builds and runs every test: the normal build, the sanitizer build, then short fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
phase() { echo "== $1 (${SECONDS}s so far)"; }

phase "packages"
bash scripts/deps.sh

phase "format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

phase "normal build"
bash scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs"

phase "sanitizer build (address, undefined behaviour)"
bash scripts/build.sh build-asan -DOWL_SANITIZE=ON -DOWL_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

phase "short fuzz runs"
bash scripts/fuzz.sh short
phase "all tests passed"
