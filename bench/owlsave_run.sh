#!/usr/bin/env bash
# A whole owlsave run in stream mode (presence test, checks, the backup's copy and its sync,
# the night block, the report) on the demo career file, a first backup each time; with a
# second build folder, the same run of its owlsave side by side. Then the figures of each
# build: the bytes a run writes to the folder's files (both processes), the time from the
# copy's end to the run's end inside the run (strace's timestamps), the ratio of the run to cp
# + sync of the career file over alternating pairs, and the peak memory.
#   bench/owlsave_run.sh [build folder] [other build folder]      (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
other="${2:+$(cd "$2" && pwd)}"
source "$root/bench/run_figures.sh"
work="$(mktemp -u /tmp/owlsave_run-XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$build/bin/owldemo" owlsave "$work"
cd "$work"
cp Career04.sve original.sve
printf 'Career04.sve\n\n' >keys

# Each owlsave starts the owlcmd beside it; every run begins with the original and no backup.
prepare='cp original.sve Career04.sve && rm -f Kareer04.sve'
commands=(--command-name "owlsave (stream mode)" "$build/bin/owlsave <keys >/dev/null")
if [ -n "$other" ]; then
  commands+=(--command-name "owlsave of $other" "$other/bin/owlsave <keys >/dev/null")
fi
hyperfine --warmup 5 --min-runs "${RUNS:-100}" --prepare "$prepare" "${commands[@]}"

pairs="${PAIRS:-40}"
traced="${TRACED:-20}"
echo
echo "Figures (medians; $traced traced runs, $pairs alternating pairs with cp + sync):"
printf '%-28s %12s %14s %10s %10s %10s %10s\n' "build" "bytes" "copy end->end" "run ms" \
  "cp+sync" "ratio" "peak KiB"
for b in "$build" ${other:+"$other"}; do
  read -r bytes tail_ms < <(traced_figures "$traced" "$prepare" keys . "$b/bin/owlsave")
  read -r run_ms copy_ms ratio < <(ratio_to_durable_copy "$pairs" "$prepare" keys original.sve \
    "$b/bin/owlsave")
  printf '%-28s %12s %14s %10s %10s %10s %10s\n' "$(label "$build" "$b")" \
    "$bytes" "$tail_ms" "$run_ms" "$copy_ms" "$ratio" "$(peak_memory "$prepare" keys "$b/bin/owlsave")"
done
echo "(the backup's copy alone writes $(stat -c %s original.sve) bytes)"

eval "$prepare"
"$build/bin/owlsave" <keys >out
grep -q 'has been modified for night missions' out || { echo "the run did not succeed" >&2; exit 1; }
