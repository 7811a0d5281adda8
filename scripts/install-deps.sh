#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing.
#   scripts/install-deps.sh native   what a Linux build needs
#   scripts/install-deps.sh all      also the Windows cross compilers and Wine
#   scripts/install-deps.sh fuzz     clang and libFuzzer for the fuzz preset
#   scripts/install-deps.sh bench    what bench/run.sh needs besides a build
#   scripts/install-deps.sh package  what making and checking the packages needs
set -euo pipefail

# tzdata: the daylight-saving zones that the file-time tests run under;
# python3 and time: the deep tree test builds its tree past PATH_MAX and
# takes the scanner's peak memory. libhivex-dev: the registry hives of a
# Windows installation scanned offline.
# clang-format: test.sh checks that the C++ files keep .clang-format's layout.
# nlohmann-json3-dev: quil-scan's report, header-only, for the Linux and the
# mingw-w64 builds alike.
native=(cmake ninja-build g++ libgtest-dev googletest libfltk1.3-dev tzdata
        nlohmann-json3-dev
        python3 time libhivex-dev pkg-config clang-format)
# Real windows in tests and screenshots: a virtual X server, input and
# capture tools.
display=(xvfb xdotool imagemagick x11-utils)
windows=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
         binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine wine64)
# The fuzz preset: clang 14 and its runtime libraries, libFuzzer among them.
fuzz=(clang libclang-rt-14-dev)
# bench/run.sh: timing, the scanner to compare with (its databases are made
# by the script, never downloaded), Google Benchmark, a virtual display for
# the window program, and counting stat calls (peak memory's `time` comes
# with native).
bench=(hyperfine clamav libbenchmark-dev xvfb strace)
# Packages: dpkg-shlibdeps finds the Debian package's dependencies (with
# file, which CPack asks which files are programs), lintian checks it, man
# renders its manual pages in the tests.
package=(dpkg-dev file lintian man-db)

case "${1:-native}" in
  native) wanted=("${native[@]}") ;;
  all) wanted=("${native[@]}" "${display[@]}" "${windows[@]}" "${fuzz[@]}"
                "${package[@]}") ;;
  fuzz) wanted=("${native[@]}" "${fuzz[@]}") ;;
  bench) wanted=("${native[@]}" "${bench[@]}") ;;
  package) wanted=("${native[@]}" "${windows[@]}" "${package[@]}") ;;
  *) echo "usage: $0 native|all|bench|fuzz|package" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# Never wine32: with it the wine command picks the 32-bit loader, which
# these machines cannot run.
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
