#!/usr/bin/env bash
# A whole owlsave run in stream mode (presence test, checks, the backup's copy and its sync,
# the night block, the report) on the demo career file, a first backup each time; with a
# second build folder, the same run of its owlsave side by side.
#   bench/owlsave_run.sh [build folder] [other build folder]      (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
other="${2:+$(cd "$2" && pwd)}"
work="$(mktemp -u /tmp/owlsave_run-XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$build/bin/owldemo" owlsave "$work"
cd "$work"
cp Career04.sve original.sve
printf 'Career04.sve\n\n' >keys

# Each owlsave starts the owlcmd beside it; every run begins with the original and no backup.
commands=(--command-name "owlsave (stream mode)" "$build/bin/owlsave <keys >/dev/null")
if [ -n "$other" ]; then
  commands+=(--command-name "owlsave of $other" "$other/bin/owlsave <keys >/dev/null")
fi
hyperfine --warmup 5 --min-runs "${RUNS:-100}" \
  --prepare 'cp original.sve Career04.sve && rm -f Kareer04.sve' "${commands[@]}"

cp original.sve Career04.sve && rm -f Kareer04.sve
"$build/bin/owlsave" <keys >out
grep -q 'has been modified for night missions' out || { echo "the run did not succeed" >&2; exit 1; }
