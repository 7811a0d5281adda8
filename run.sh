#!/usr/bin/env bash
# Builds what is missing and runs Quil Scanner.
#   ./run.sh [PATH]
# For now this shows the signature database the build ships; the scanner
# window and the command-line scanner are being built.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh native
[ -f build/linux/build.ninja ] || cmake --preset linux >/dev/null
cmake --build --preset linux --target quil-sigtool quil_database >/dev/null

echo "Signature database build/linux/bin/quil.sig:"
build/linux/bin/quil-sigtool check build/linux/bin/quil.sig
build/linux/bin/quil-sigtool show build/linux/bin/quil.sig
echo
if [ $# -gt 0 ]; then
  echo "Scanning $1 needs the scanner (quil-scan), which comes next."
else
  echo "The scanner (the quil window and quil-scan) comes next."
fi
