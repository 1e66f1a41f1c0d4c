#!/usr/bin/env bash
# Builds the programs and starts one of them:
#   scripts/start.sh owlpatch [game folder]    scripts/start.sh owlsave [game folder]
# Without a game folder a new demo folder with generated files is made and used.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage() { echo "usage: scripts/start.sh owlpatch|owlsave [game folder]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage
program="$1"
case "$program" in owlpatch|owlsave) ;; *) usage ;; esac
if [ $# -eq 2 ] && [ ! -d "$2" ]; then
  echo "start: no such folder: $2" >&2
  exit 2
fi

bash "$root/scripts/deps.sh" build
# Only the programs: a user's first build needs no test library and has no warnings as errors.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$root/build" -G Ninja &&
       cmake --build "$root/build" --target owlpatch owlsave owlcmd owldemo; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "start: the build failed (the messages above say why)" >&2
  exit 1
fi
rm -f "$log"

demo=false
if [ $# -eq 2 ]; then
  folder="$2"
else
  folder="$(mktemp -u "$root/demo-$program-XXXXXX")"  # owldemo makes it, refusing one that exists
  "$root/build/bin/owldemo" "$program" "$folder"
  echo "Demo folder: $folder" >&2
  demo=true
fi
cd "$folder"
if ! $demo; then exec "$root/build/bin/$program"; fi

# The screen takes the terminal over, so the demo folder's path is said again after the run.
# Ctrl+C reaches the program as it reaches the whole foreground group; the script only waits
# for the program's end (a trap, not an ignored signal, which the program would inherit).
trap ':' INT
status=0
"$root/build/bin/$program" || status=$?
echo "Demo folder: $folder" >&2
# The programs end by a signal, never with a status above 128: such a status is the signal
# that ended the program, and the script ends by it too, so that a shell loop around it stops.
if [ "$status" -gt 128 ]; then
  trap - INT
  kill -s "$((status - 128))" $$
fi
exit "$status"
