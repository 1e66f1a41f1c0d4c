#!/usr/bin/env bash
# owlcmd COPY of a 1 GiB file side by side with cp of the same file on the same disk, then
# owlcmd's peak memory (and cp's, for scale).
#   bench/copy_vs_cp.sh [build folder] [work folder on the disk to measure]
#   (defaults: build, a new folder under /tmp)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d "${2:-/tmp}/copy_vs_cp-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((1 << 30)) /dev/urandom >BIG.DAT

hyperfine --warmup 3 --runs 20 \
  --prepare 'rm -f COPY.DAT' \
  --command-name "owlcmd COPY" "$build/bin/owlcmd /C 'COPY BIG.DAT COPY.DAT'" \
  --command-name "cp" "cp BIG.DAT COPY.DAT"

rm -f COPY.DAT
/usr/bin/time -f '%M' -o rss "$build/bin/owlcmd" /C 'COPY BIG.DAT COPY.DAT' >out
grep -q '1 file(s) copied' out || { echo "the copy did not succeed" >&2; exit 1; }
cmp BIG.DAT COPY.DAT
echo "peak RSS of owlcmd COPY: $(cat rss) KiB"
rm -f COPY.DAT
/usr/bin/time -f '%M' -o rss cp BIG.DAT COPY.DAT
echo "peak RSS of cp: $(cat rss) KiB"
