#!/usr/bin/env bash
# A whole owlpatch run in stream mode (copy, scan, report) on the 1.6 MB demo executable,
# side by side with a durable cp of the same file (cp, then sync of the copy, as the run's
# copy is synced too); then the run's peak memory.
#   bench/owlpatch_run.sh [build folder]      (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -u /tmp/owlpatch_run-XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$build/bin/owldemo" owlpatch "$work"
cd "$work"
printf 'fVYR.EXE\n\n' >keys

# Both through the shell, whose own start hyperfine measures and takes off.
hyperfine --warmup 5 --min-runs "${RUNS:-100}" \
  --prepare 'rm -f NIGHTVYR.EXE COPY.EXE' \
  --command-name "owlpatch (stream mode)" "$build/bin/owlpatch <keys >/dev/null" \
  --command-name "cp + sync" "cp VYR.EXE COPY.EXE && sync COPY.EXE"

rm -f NIGHTVYR.EXE
/usr/bin/time -f '%M' -o rss "$build/bin/owlpatch" <keys >out
grep -q 'successfully patched' out || { echo "the run did not succeed" >&2; exit 1; }
echo "peak RSS of owlpatch: $(cat rss) KiB"
