#!/usr/bin/env bash
# Builds the programs and starts one of them:
#   scripts/start.sh owlpatch [game folder]    scripts/start.sh owlsave [game folder]
# Without a game folder a new demo folder with generated files is made and used.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-owlpatch}"
case "$program" in owlpatch|owlsave) ;; *) echo "usage: $0 owlpatch|owlsave [folder]" >&2; exit 2;; esac
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" "$root/build" >/dev/null

if [ $# -ge 2 ]; then
  folder="$2"
else
  folder="$(mktemp -u "$root/demo-$program-XXXXXX")"  # owldemo makes it, refusing one that exists
  "$root/build/bin/owldemo" "$program" "$folder"
  echo "Demo folder: $folder" >&2
fi
cd "$folder"
exec "$root/build/bin/$program"
