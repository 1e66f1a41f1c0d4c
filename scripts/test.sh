#!/usr/bin/env bash
# Builds and runs every test: the normal build, the sanitizer build, clang 16 in Release, the
# other build types (built, not run), the package and the static programs, short fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
phase() { echo "== $1 (${SECONDS}s so far)"; }
# What was skipped, listed at the end: the tests of each build with the reason each gave, and
# the checks of this script with theirs.
skipped=$(mktemp)
# What the script makes in the temporary folder, removed at its end however it ends.
made=("$skipped")
trap 'rm -rf "${made[@]}"' EXIT
skip() { echo "$1"; echo "  $1" >>"$skipped"; }
# The tests that the build's last ctest run skipped, from its log (GoogleTest prints the
# reason between "file:line: Skipped" and "[  SKIPPED ] name"; under wine with CR LF).
note_skips() {
  awk -v build="$1" '
    { sub(/\r$/, "") }
    /: Skipped$/ { reason = ""; taking = 1; next }
    taking && /^\[  SKIPPED \] / {
      sub(/ +$/, "", reason)
      printf "  %s: %s: %s\n", build, $4, reason
      taking = 0; next
    }
    taking && NF { reason = reason $0 " " }
  ' "$1/Testing/Temporary/LastTest.log" >>"$skipped"
}
# The programs in the folder are stripped and hold no compiler notes (.comment).
stripped() {
  local program
  for program in owlpatch owlsave owlcmd owldemo; do
    file -L "$1/$program" | grep -q ', stripped' ||
      { echo "$2: $program is not stripped" >&2; exit 1; }
    if readelf -S "$1/$program" | grep -q '\.comment'; then
      echo "$2: $program holds a .comment section" >&2; exit 1
    fi
  done
}

phase "packages"
bash scripts/deps.sh test

phase "format"
# The files to check are the tracked ones. A checkout owned by another user (a copy made as
# root, a user's clone checked by root) is still this one: git is told so for this command.
if ! command -v git >/dev/null; then
  skip "format: skipped, git is not installed (the files to check are the tracked ones)"
elif git -c safe.directory="$PWD" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -c safe.directory="$PWD" ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
else
  skip "format: skipped, not a git checkout (the files to check are the tracked ones)"
fi

phase "normal build (GCC, RelWithDebInfo)"
bash scripts/build.sh build -DOWL_TESTS=ON -DOWL_BENCH=ON
ctest --test-dir build --output-on-failure -j "$jobs"
note_skips build
# The crash-state runs again, for their figures: calls, crash points and states of each run.
ctest --test-dir build -R '^Crash' -V | sed -n 's/^[0-9]*: \[ crash    \] /crash states: /p'

# Unoptimised, with assertions: quicker to build on a small machine, and the checks see more.
phase "sanitizer build (Debug: address, undefined behaviour)"
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DOWL_SANITIZE=ON -DOWL_TESTS=ON -DOWL_BENCH=OFF -DOWL_WINE_TESTS=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
note_skips build-asan

phase "clang 16 build (Release)"
bash scripts/build.sh build-clang -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=Release \
  -DOWL_TESTS=ON -DOWL_BENCH=ON -DOWL_WINE_TESTS=OFF
ctest --test-dir build-clang --output-on-failure -j "$jobs"
note_skips build-clang

# Every other build a user or packager makes, warning-free. For CI time the programs alone.
phase "other build types"
read -r -a debian_cxxflags <<<"$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
debian_ldflags=$(dpkg-buildflags --get LDFLAGS)
# With the files that cpack installs beside them (the compressed pages, the changelog).
programs=(owlpatch owlsave owlcmd owldemo owl_package_files)
matrix=(
  "g++ Debug programs"
  "g++ Release programs"
  "g++ MinSizeRel programs"
  "g++ None debian"
  "clang++-16 Debug programs"
  "clang++-16 RelWithDebInfo programs"
  "clang++-16 MinSizeRel programs"
)
for entry in "${matrix[@]}"; do
  read -r compiler type what <<<"$entry"
  dir=build-matrix/$compiler-$type
  options=(-DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE="$type")
  echo "   $compiler $type ($what)"
  if [ "$what" = debian ]; then
    bash scripts/build.sh "$dir" "${options[@]}" -DOWL_TESTS=OFF -DOWL_BENCH=OFF \
      "-DCMAKE_CXX_FLAGS=${debian_cxxflags[*]}" "-DCMAKE_EXE_LINKER_FLAGS=$debian_ldflags" -- \
      "${programs[@]}"
  else
    bash scripts/build.sh "$dir" "${options[@]}" -DOWL_TESTS=OFF -DOWL_BENCH=OFF -- \
      "${programs[@]}"
  fi
done

phase "package (Debian package and tar archive, installed into a temporary root)"
release=build-matrix/g++-Release
rm -f "$release"/*.deb "$release"/*.tar.gz
# Without dpkg-shlibdeps cpack stops with what to install, and makes no package without its
# Depends. Root only: a mount namespace hides the tool (a chroot or container may refuse one).
if [ "$(id -u)" -ne 0 ]; then
  skip "package: the check without dpkg-shlibdeps skipped (it needs root for a mount namespace)"
elif ! refused=$(unshare -m true 2>&1); then
  skip "package: the check without dpkg-shlibdeps skipped (unshare -m is refused here: $(head -n 1 <<<"${refused:-no reason given}"))"
else
  if unshare -m sh -c 'mount --bind /dev/null "$(command -v dpkg-shlibdeps)" && cd "$1" &&
                       cpack -G DEB' sh "$release" >"$release/cpack.log" 2>&1 ||
     ! grep -q "install the packages file and dpkg-dev" "$release/cpack.log" ||
     ls "$release"/*.deb >/dev/null 2>&1; then
    cat "$release/cpack.log" >&2; echo "package: made without dpkg-shlibdeps" >&2; exit 1
  fi
fi
(cd "$release" && cpack >cpack.log 2>&1) || { cat "$release/cpack.log" >&2; exit 1; }
deb=$(ls "$release"/owl-night-missions_*.deb)
root=$(mktemp -d)
made+=("$root")
dpkg -x "$deb" "$root"
for file in usr/bin/owlpatch usr/bin/owlsave usr/bin/owlcmd usr/bin/owldemo \
            usr/share/man/man1/owlpatch.1.gz usr/share/man/man1/owlsave.1.gz \
            usr/share/man/man1/owlcmd.1.gz usr/share/man/man1/owldemo.1.gz \
            usr/share/doc/owl-night-missions/copyright \
            usr/share/doc/owl-night-missions/changelog.gz; do
  [ -e "$root/$file" ] || { echo "package: $file is missing" >&2; exit 1; }
done
stripped "$root/usr/bin" package
# lintian's default profile: no error and no warning but those that the missing mail address
# causes (none is invented), each allowed here by its whole line, with its reason.
allowed=(
  # The maintainer field is the developers' name, with no address.
  "E: owl-night-missions: malformed-contact Maintainer The"
  # The changelog's trailer line has no address either: its parser stops at that line, and
  # then misses the trailer at the end.
  'W: owl-night-missions: syntax-error-in-debian-changelog "badly formatted trailer line" [usr/share/doc/owl-night-missions/changelog.gz:5]'
  'W: owl-night-missions: syntax-error-in-debian-changelog "found eof where expected more change data or trailer" [usr/share/doc/owl-night-missions/changelog.gz:6]'
)
report=$(lintian --tag-display-limit 0 "$deb" 2>&1) || true
# A lintian that did not check the package prints no tag: the maintainer's tag shows it did.
grep -qxF "${allowed[0]}" <<<"$report" ||
  { echo "package: lintian did not check the package:" >&2; echo "$report" >&2; exit 1; }
others=$(grep -E '^[EW]: ' <<<"$report" | grep -vxF -f <(printf '%s\n' "${allowed[@]}") || true)
[ -z "$others" ] || { echo "package: lintian reports:" >&2; echo "$others" >&2; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libtinfo6* ]] ||
  { echo "package: runtime dependencies incomplete: $depends" >&2; exit 1; }
# grep reads the whole list: an early end would stop tar with SIGPIPE.
listing=$(tar -tzf "$(ls "$release"/owl-night-missions-*.tar.gz)")
for program in owlpatch owldemo; do
  grep -q "bin/$program\$" <<<"$listing" ||
    { echo "package: the tar archive has no bin/$program" >&2; exit 1; }
done
# The packaged owldemo makes the folder that the packaged programs run on.
bash scripts/check_run.sh "$root/usr/bin" "$root/usr/bin/owldemo"
echo "package: $(basename "$deb") $(stat -c %s "$deb") bytes; Depends: $depends; lintian clean"
# A source install and its undoing: the uninstall target removes every file the install put.
prefix=$(mktemp -d)
made+=("$prefix")
cmake --install "$release" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/owlpatch" ] || { echo "install: no bin/owlpatch under $prefix" >&2; exit 1; }
cmake --build "$release" --target uninstall >/dev/null
left=$(find "$prefix" -not -type d)
[ -z "$left" ] || { echo "uninstall: left behind: $left" >&2; exit 1; }

phase "static programs"
bash scripts/build.sh build-static -DCMAKE_BUILD_TYPE=Release -DOWL_STATIC=ON -DOWL_TESTS=OFF \
  -DOWL_BENCH=OFF
for program in owlpatch owlsave owlcmd owldemo; do
  file -L "build-static/bin/$program" | grep -q 'statically linked' ||
    { echo "static: $program is not statically linked" >&2; exit 1; }
done
stripped build-static/bin static
bash scripts/check_run.sh build-static/bin build-static/bin/owldemo

# The Windows programs: cross-built in the folder where the normal build made its Windows test
# programs, their tests run under wine, and the zip for Windows users checked.
phase "Windows (mingw-w64, tests under wine, zip)"
bash scripts/windows.sh build/windows -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
note_skips build/windows
zip=$(ls build/windows/owl-night-missions-*-windows-x64.zip)
listed=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$listed" = "README.txt owlcmd.exe owldemo.exe owlpatch.exe owlsave.exe " ] ||
  { echo "windows: the zip holds $listed" >&2; exit 1; }
# README.txt as Notepad shows it: every line ends with CR LF, and its first step names the three
# programs to copy into the game's folder.
bare=$(unzip -p "$zip" README.txt | grep -vc $'\r$' || true)
last=$(unzip -p "$zip" README.txt | tail -c 2 | od -An -tx1 | tr -d ' \n')
[ "$bare" = 0 ] && [ "$last" = 0d0a ] ||
  { echo "windows: README.txt has $bare lines without CR LF (ends in $last)" >&2; exit 1; }
first_step=$(unzip -p "$zip" README.txt | sed -n '/^  1\. /,/^  2\. /p')
for program in owlpatch.exe owlsave.exe owlcmd.exe; do
  grep -q "$program" <<<"$first_step" ||
    { echo "windows: README.txt's first step does not name $program" >&2; exit 1; }
done
echo "windows: $(basename "$zip") $(stat -c %s "$zip") bytes"

phase "short fuzz runs"
bash scripts/fuzz.sh short
phase "all tests passed"
if [ -s "$skipped" ]; then
  echo "skipped:"
  cat "$skipped"
else
  echo "skipped: nothing"
fi
