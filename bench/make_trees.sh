#!/usr/bin/env bash
# Makes the benchmark trees under DIR: bench/make_trees.sh DIR [TREE...]
# (many-small, few-large, deep-wide; default the first two). See
# make_trees.py for what they hold. A tree whose stamp says it is complete
# is not made again.
set -euo pipefail
if [ $# -lt 1 ] || [ "$1" = --help ]; then
  echo "usage: $0 DIR [many-small|few-large|deep-wide]... [--seed N]" >&2
  exit 2
fi
mkdir -p "$1"
exec python3 "$(dirname "$0")/make_trees.py" "$@"
