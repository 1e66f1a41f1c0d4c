#!/usr/bin/env bash
# Installs the Debian packages of one use when any is missing (apt-get, as root or through sudo):
#   scripts/deps.sh build    what the programs need to build and run
#   scripts/deps.sh test     that, and the tests, benchmarks, fuzzing, formatting and packaging
set -euo pipefail

build=(cmake ninja-build g++ pkg-config libncurses-dev)
test=(libvterm-dev libgtest-dev libbenchmark-dev clang-16 libclang-rt-16-dev clang-format
      hyperfine time util-linux dpkg-dev file strace unzip
      g++-mingw-w64-x86-64-posix wine wine64 googletest)
case "${1:-}" in
  build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${test[@]}") ;;
  *) echo "usage: scripts/deps.sh build|test" >&2; exit 2 ;;
esac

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
