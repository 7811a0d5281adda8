#!/usr/bin/env bash
# quil-scan on a tree nested far past PATH_MAX and wide at every level: a
# chain of 300 folders with 200-character names, each level holding 31
# more such folders that wait while the walk goes down the chain (their
# names sort after it). The scan must reach the test file at the bottom,
# go on to the one in the last folder at the top, and keep its peak
# resident memory under a loose bound: waiting folders held by their whole
# paths would take gigabytes.
#   tests/deep_tree.sh BIN_DIR
set -u
if [ "$(uname -s)" != Linux ]; then
  echo "SKIP: deep_tree runs on Linux only"
  exit 0
fi
export LC_ALL=C
bin=$(cd "$1" && pwd)
for tool in python3 /usr/bin/time; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool is missing (scripts/install-deps.sh native)"; exit 1; }
done
levels=300
per_level=32
name_length=200
peak_limit_kib=$((128 * 1024))

work=$(cd "$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/quil-deep.XXXXXX")" && pwd -P)
# rm -rf is not sure to get down past PATH_MAX; rmtree works through open
# folders.
cleanup() {
  python3 -c 'import shutil, sys; shutil.rmtree(sys.argv[1])' "$work" ||
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
# QUIL_SCAN_JOBS=N: every scan reads N files ahead (--jobs N); nothing
# expected changes.
jobs=()
[ -n "${QUIL_SCAN_JOBS:-}" ] && jobs=(--jobs "$QUIL_SCAN_JOBS")
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$bin/quil-test-make-sample" "$work/sample.com" >/dev/null 2>&1 ||
  { echo "FAIL: quil-test-make-sample"; exit 1; }

# Built step by step from the folder above, held open; prints the paths,
# below the tree, of the file at the bottom and of the one in the last
# folder at the top.
T=$work/tree
mkdir "$T"
paths=$(python3 - "$T" "$work/sample.com" $levels $per_level $name_length <<'PY'
import os
import sys

root, sample, levels, per_level, length = sys.argv[1:]
levels, per_level, length = int(levels), int(per_level), int(length)
with open(sample, "rb") as f:
    data = f.read()


def put(name, fd):
    out = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=fd)
    with os.fdopen(out, "wb") as f:
        f.write(data)


chain = []
fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
for level in range(levels):
    name = f"c{level:03}".ljust(length, "c")
    os.mkdir(name, dir_fd=fd)
    for n in range(1, per_level):
        os.mkdir(f"w{level:03}-{n:02}".ljust(length, "w"), dir_fd=fd)
    if level == 0:
        last = f"w000-{per_level - 1:02}".ljust(length, "w")
        below = os.open(last, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        put("after.com", below)
        os.close(below)
    below = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = below
    chain.append(name)
put("bottom.com", fd)
os.close(fd)
print("/".join(chain + ["bottom.com"]))
print(f"{last}/after.com")
PY
) || { echo "FAIL: could not build the tree"; exit 1; }
bottom=$T/$(sed -n 1p <<<"$paths")
after=$T/$(sed -n 2p <<<"$paths")
[ ${#bottom} -gt 4096 ] || fail "the tree does not pass PATH_MAX"

(cd "$work" && exec /usr/bin/time -f %M -o "$work/peak" \
  timeout 300 "$bin/quil-scan" "${jobs[@]}" --no-summary -l deep.log "$T") >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 124 ] && fail "no end within 300 s"
[ $status -eq 1 ] || fail "exit $status, expected 1: $(head -c 300 "$work/err")"
tail -1 "$work/out" | grep -q '^finished scanning ' || fail "no closing line"
# The two hits, in the walk's order, and no other line for an entry.
expected=$(printf '%s\tidentified as EICAR-Test-File\n' "$bottom" "$after")
got=$(grep $'\t' "$work/out")
if [ "$got" != "$expected" ]; then
  fail "the walk logged other lines than the two files (shortened):"
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got") |
    sed 's/^\(.\{100\}\).*\(.\{100\}\)$/\1...\2/' | head -20
fi

# The address sanitizer keeps freed memory in quarantine: its peak says
# nothing of the program's.
peak=$(tail -1 "$work/peak")
if [ -n "${ASAN_OPTIONS:-}" ]; then
  echo "SKIP: peak memory under the address sanitizer ($peak KiB)"
elif ! [[ $peak =~ ^[0-9]+$ ]]; then
  fail "no peak memory from /usr/bin/time: $(cat "$work/peak")"
elif [ "$peak" -gt $peak_limit_kib ]; then
  fail "peak resident memory $peak KiB, more than $peak_limit_kib KiB"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "deep_tree: all passed (peak $peak KiB)"
