#!/usr/bin/env bash
# Makes the README's screenshots anew: runs the window test of the linux
# and win64 builds under a virtual display and copies its pictures to
# docs/screenshots/. Build both first (./test.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p docs/screenshots
# Wine's services must not inherit the test runner's pipes (see test.sh).
export WINEPREFIX="$(pwd)/build/win64/wineprefix"
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
build/win64/wine-run.sh wineboot </dev/null >/dev/null 2>&1 || true
for build in linux win64; do
  [ -d "build/$build" ] || { echo "build/$build is missing; run ./test.sh first" >&2; exit 1; }
  rm -rf "build/$build/screenshots"
  (cd "build/$build" && xvfb-run -a -s "-screen 0 1280x1024x24" \
      ctest -R '^quil_window' --output-on-failure)
  name=$build; [ "$build" = win64 ] && name=windows
  for shot in idle scan-finished options prompt; do
    # The main window's corner of the virtual screen is enough.
    convert "build/$build/screenshots/$shot.png" -trim +repage \
      "docs/screenshots/$name-$shot.png"
  done
done
echo "docs/screenshots/ updated"
