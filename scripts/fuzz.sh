#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cpp, with clang) in build-fuzz and runs them, all at
# once, each over a copy of its seed corpus fuzz/corpus/<target>.
#   scripts/fuzz.sh short                      each target 20 s; the copy is thrown away after
#   scripts/fuzz.sh long SECONDS [TARGET...]   each target SECONDS; the grown corpus is kept in
#                                              build-fuzz/work/<target>/corpus
# Prints one line per target; on a finding, the fuzzer's report and the input as hex, and fails.
# Findings are kept in build-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/fuzz.sh short | long SECONDS [TARGET...]" >&2
  exit 2
}
mode=${1:-}
case "$mode" in
  short) seconds=20; shift ;;
  long) [[ ${2:-} =~ ^[0-9]+$ ]] || usage; seconds=$2; shift 2 ;;
  *) usage ;;
esac

# Debian's clang 14 cannot compile std::source_location of the GNU C++ library: use clang 16
# (deps.sh installs it with its fuzzer runtime).
bash scripts/deps.sh test
compiler=clang++-16

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    [ -e "$source" ] && targets+=("$(basename "$source" .cpp)")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets" >&2; exit 1; }

dir=build-fuzz
build_log=$(mktemp)
trap 'rm -f "$build_log"' EXIT
if ! { CXX=$compiler cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
         -DOWL_FUZZ=ON -DOWL_TESTS=OFF -DOWL_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON &&
       cmake --build "$dir" --target "${targets[@]}"; } >"$build_log" 2>&1; then
  cat "$build_log" >&2
  echo "fuzz: build failed" >&2
  exit 1
fi

if [ "$mode" = short ]; then
  work_root=$(mktemp -d)
  trap 'rm -f "$build_log"; rm -rf "$work_root"' EXIT
else
  work_root=$dir/work
fi
mkdir -p "$dir/findings"
bin=$PWD/$dir/bin
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)

# Runs one target in its own work folder; the fuzzer's exit status goes to <work>/status.
run() {
  local target=$1 work=$2 status=0
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -n fuzz/corpus/"$target"/* "$work/corpus/" 2>/dev/null || true
  (
    cd "$work"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ASAN_SYMBOLIZER_PATH=$symbolizer \
      "$bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$PWD/artifacts/" "$PWD/corpus" >log 2>&1
  ) || status=$?
  echo "$status" >"$work/status"
}

for target in "${targets[@]}"; do
  [ -x "$dir/bin/$target" ] || { echo "fuzz: $target was not built" >&2; exit 1; }
  [ -n "$(ls -A fuzz/corpus/"$target" 2>/dev/null)" ] ||
    { echo "fuzz: $target has no seed corpus in fuzz/corpus/$target" >&2; exit 1; }
done
pids=()
for target in "${targets[@]}"; do
  run "$target" "$work_root/$target" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

failed=0
for target in "${targets[@]}"; do
  work=$work_root/$target
  done_line=$(grep -ao 'Done [0-9]* runs in [0-9]* second(s)' "$work/log" | tail -n 1 || true)
  if [ "$(cat "$work/status" 2>/dev/null)" = 0 ] && [ -n "$done_line" ]; then
    echo "fuzz: $target: ${done_line#Done }, corpus $(ls "$work/corpus" | wc -l) inputs"
    continue
  fi
  failed=1
  echo "fuzz: $target FAILED" >&2
  tail -n 80 "$work/log" >&2
  for artifact in "$work"/artifacts/*; do
    [ -e "$artifact" ] || continue
    cp "$artifact" "$dir/findings/$target-$(basename "$artifact")"
    echo "input $dir/findings/$target-$(basename "$artifact") ($(stat -c %s "$artifact") bytes):" >&2
    od -An -tx1 -v "$artifact" | head -n 32 >&2
  done
done
exit $failed
