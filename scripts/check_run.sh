#!/usr/bin/env bash
# Runs installed programs on a new demo folder in stream mode and checks the outcome:
#   scripts/check_run.sh <folder of owlpatch, owlsave, owlcmd> <owldemo>
# owlpatch must make NIGHTVYR.EXE (VYR.EXE untouched), owlsave must convert Career04.sve after
# its backup Kareer04.sve; both with status 0.
set -euo pipefail
bin="$(cd "$1" && pwd)" owldemo="$(realpath "$2")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_run: $*" >&2; [ -f "$work/out" ] && cat "$work/out" >&2; exit 1; }

"$owldemo" owlpatch "$work/patch" >/dev/null
cp "$work/patch/VYR.EXE" "$work/VYR.EXE.before"
status=0
(cd "$work/patch" && printf 'fVYR.EXE\n\n' | "$bin/owlpatch" >"$work/out" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "owlpatch ended with status $status"
grep -q "successfully patched for full night missions as NIGHTVYR.EXE" "$work/out" ||
  fail "owlpatch did not report the patch"
cmp -s "$work/VYR.EXE.before" "$work/patch/VYR.EXE" || fail "VYR.EXE was changed"
[ -f "$work/patch/NIGHTVYR.EXE" ] || fail "NIGHTVYR.EXE was not made"
[ "$(stat -c %s "$work/patch/NIGHTVYR.EXE")" = "$(stat -c %s "$work/patch/VYR.EXE")" ] ||
  fail "NIGHTVYR.EXE has not the size of VYR.EXE"
! cmp -s "$work/patch/VYR.EXE" "$work/patch/NIGHTVYR.EXE" || fail "NIGHTVYR.EXE is not patched"

"$owldemo" owlsave "$work/save" >/dev/null
cp "$work/save/Career04.sve" "$work/Career04.before"
status=0
(cd "$work/save" && printf 'Career04.sve\n\n' | "$bin/owlsave" >"$work/out" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "owlsave ended with status $status"
cmp -s "$work/Career04.before" "$work/save/Kareer04.sve" || fail "no backup Kareer04.sve"
! cmp -s "$work/Career04.before" "$work/save/Career04.sve" || fail "Career04.sve is unchanged"
echo "check_run: owlpatch and owlsave from $bin work"
