#!/usr/bin/env bash
# Builds what is missing and runs Quil Scanner.
#   ./run.sh          the scanner window (needs a display)
#   ./run.sh PATH     scan PATH from the command line (comes with quil-scan)
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh native
[ -f build/linux/build.ninja ] || cmake --preset linux >/dev/null
cmake --build --preset linux --target quil quil-sigtool quil_database >/dev/null

if [ $# -eq 0 ] && [ -n "${DISPLAY:-}" ]; then
  exec build/linux/bin/quil
fi

echo "Signature database build/linux/bin/quil.sig:"
build/linux/bin/quil-sigtool check build/linux/bin/quil.sig
build/linux/bin/quil-sigtool show build/linux/bin/quil.sig
echo
if [ $# -gt 0 ]; then
  echo "Scanning $1 from the command line needs quil-scan, which comes next."
else
  echo "No display: start build/linux/bin/quil on a desktop to scan."
fi
