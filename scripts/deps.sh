#!/usr/bin/env bash
# Installs the Debian packages of one use when any is missing (apt-get, as root or through sudo):
#   scripts/deps.sh build    what the programs need to build and run
#   scripts/deps.sh package  that, and what cpack and the package check need
#   scripts/deps.sh test     that, and the tests, benchmarks, fuzzing and formatting
#   scripts/deps.sh --list build|package|test    the names only, one a line, nothing installed
set -euo pipefail

build=(cmake ninja-build g++ pkg-config libncurses-dev)
# The README's package step names these same packages (a test compares the two).
package=(file dpkg-dev lintian)
test=(libvterm-dev libgtest-dev libbenchmark-dev clang-16 libclang-rt-16-dev clang-format
      hyperfine time util-linux strace unzip git
      g++-mingw-w64-x86-64-posix wine wine64 googletest)
list=false
if [ "${1:-}" = --list ]; then list=true; shift; fi
case "${1:-}" in
  build) packages=("${build[@]}") ;;
  package) packages=("${build[@]}" "${package[@]}") ;;
  test) packages=("${build[@]}" "${package[@]}" "${test[@]}") ;;
  *) echo "usage: scripts/deps.sh [--list] build|package|test" >&2; exit 2 ;;
esac
if $list; then printf '%s\n' "${packages[@]}"; exit 0; fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null ||
    { echo "deps: these packages are missing and sudo is not here: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The output is shown only when the installation fails.
if ! { "${sudo_cmd[@]}" apt-get update -qq &&
       "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
         apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "deps: the installation failed" >&2
  exit 1
fi
