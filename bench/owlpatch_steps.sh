#!/usr/bin/env bash
# The steps of a whole owlpatch run in stream mode, each timed on its own with hyperfine, beside
# the whole run, the worst input and a durable cp: the program's start and end alone (the first
# key quits), the copy command alone (owlcmd's start, the copy and its syncs), the whole run,
# and the run on a file where every position matches (a failed patch, its copy erased). Then
# the figures of each build: the bytes a run writes to the folder's files (both processes), the
# time from the copy's end to the run's end inside the run (strace's timestamps, so a little
# slower than untraced), the ratio of the whole run to cp + sync over alternating pairs, the
# worst input against the typical run, and the peak memory. With a second build folder, its
# programs are measured the same way in the same command, side by side.
#   bench/owlpatch_steps.sh [build folder] [other build folder]      (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
other="${2:+$(cd "$2" && pwd)}"
source "$root/bench/run_figures.sh"
work="$(mktemp -u /tmp/owlpatch_steps-XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$build/bin/owldemo" owlpatch "$work" >/dev/null
cd "$work"
printf 'fVYR.EXE\n\n' >keys
printf 'Q' >quit
# The worst input: one byte throughout, and patch data of that byte, so that every position
# matches and is written.
mkdir worst
head -c 1600000 /dev/zero | tr '\0' 'Z' >worst/VYR.EXE
head -c 128 /dev/zero | tr '\0' 'Z' >worst/NITE.FIL
builds=("$build")
[ -n "$other" ] && builds+=("$other")

# Through the shell, for the redirections; hyperfine takes the shell's own start off.
commands=(
  --command-name "start and end (Q at once)" "$build/bin/owlpatch <quit >/dev/null"
  --command-name "copy command (owlcmd)" "$build/bin/owlcmd /C 'COPY VYR.EXE NIGHTVYR.EXE' >/dev/null")
for b in "${builds[@]}"; do
  commands+=(--command-name "whole run, $(label "$build" "$b")" "$b/bin/owlpatch <keys >/dev/null"
    --command-name "worst input, $(label "$build" "$b")" "cd worst && $b/bin/owlpatch <../keys >/dev/null || true")
done
commands+=(--command-name "cp + sync" "cp VYR.EXE COPY.EXE && sync COPY.EXE")
hyperfine --warmup 5 --min-runs "${RUNS:-60}" \
  --prepare 'rm -f NIGHTVYR.EXE COPY.EXE worst/NIGHTVYR.EXE' "${commands[@]}"

prepare='rm -f NIGHTVYR.EXE worst/NIGHTVYR.EXE'
pairs="${PAIRS:-40}"
traced="${TRACED:-20}"
echo
echo "Figures (medians; $traced traced runs, $pairs alternating pairs with cp + sync):"
printf '%-28s %12s %14s %10s %10s %10s %10s %12s %12s\n' "build" "bytes" "copy end->end" \
  "run ms" "cp+sync" "ratio" "worst ms" "worst/run" "peak KiB"
for b in "${builds[@]}"; do
  read -r bytes tail_ms < <(traced_figures "$traced" "$prepare" keys . "$b/bin/owlpatch")
  read -r run_ms copy_ms ratio < <(ratio_to_durable_copy "$pairs" "$prepare" keys VYR.EXE \
    "$b/bin/owlpatch")
  read -r worst_ms _ _ < <(cd worst && ratio_to_durable_copy "$pairs" "$prepare" ../keys VYR.EXE \
    "$b/bin/owlpatch")
  peak=$(peak_memory "$prepare" keys "$b/bin/owlpatch")
  peak_worst=$(cd worst && peak_memory "$prepare" ../keys "$b/bin/owlpatch")
  printf '%-28s %12s %14s %10s %10s %10s %10s %12s %12s\n' "$(label "$build" "$b")" "$bytes" "$tail_ms" \
    "$run_ms" "$copy_ms" "$ratio" "$worst_ms" \
    "$(awk -v w="$worst_ms" -v r="$run_ms" 'BEGIN { printf "%.2f", w / r }')" \
    "$peak / $peak_worst"
done
echo "(the copy alone writes $(stat -c %s VYR.EXE) bytes; peak memory: typical / worst input)"
rm -f NIGHTVYR.EXE
"$build/bin/owlpatch" <keys >out
grep -q 'successfully patched' out || { echo "the run did not succeed" >&2; exit 1; }
