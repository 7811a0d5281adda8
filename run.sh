#!/usr/bin/env bash
# Builds what is missing and runs Quil Scanner.
#   ./run.sh          the scanner window (needs a display)
#   ./run.sh PATH     scan PATH from the command line (quil-scan; report only)
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh native
[ -f build/linux/build.ninja ] || cmake --preset linux >/dev/null
cmake --build --preset linux --target quil quil-scan quil-sigtool quil_database >/dev/null

if [ $# -gt 0 ]; then
  exec build/linux/bin/quil-scan "$@"
fi
if [ -n "${DISPLAY:-}" ]; then
  exec build/linux/bin/quil
fi
echo "No display: run ./run.sh PATH to scan PATH from the command line," >&2
echo "or start build/linux/bin/quil on a desktop." >&2
exit 2
