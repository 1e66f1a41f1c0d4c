#!/usr/bin/env bash
# The steps of a whole owlpatch run in stream mode, each timed on its own with hyperfine, beside
# the whole run and a durable cp: the program's start and end alone (the first key quits), the
# copy command alone (owlcmd's start, the copy and its syncs), the whole run. What the run does
# in between (compare, scan, sync, report) is the whole less those two; scan_bench times the
# compare, the scan and the sync in the process.
#   bench/owlpatch_steps.sh [build folder]      (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -u /tmp/owlpatch_steps-XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$build/bin/owldemo" owlpatch "$work" >/dev/null
cd "$work"
printf 'fVYR.EXE\n\n' >keys
printf 'Q' >quit

# Through the shell, for the redirections; hyperfine takes the shell's own start off.
hyperfine --warmup 5 --min-runs "${RUNS:-60}" \
  --prepare 'rm -f NIGHTVYR.EXE COPY.EXE' \
  --command-name "start and end (Q at once)" "$build/bin/owlpatch <quit >/dev/null" \
  --command-name "copy command (owlcmd)" "$build/bin/owlcmd /C 'COPY VYR.EXE NIGHTVYR.EXE' >/dev/null" \
  --command-name "whole run" "$build/bin/owlpatch <keys >/dev/null" \
  --command-name "cp + sync" "cp VYR.EXE COPY.EXE && sync COPY.EXE"
