#!/usr/bin/env bash
# quil-scan's process pass against running programs as a user meets them:
# one whose path is longer than the process list's 260-character records,
# and, when run as root, one that the scanning user may not read and one
# whose pid goes to another program while the prompt waits.
#   tests/process_scan.sh BIN_DIR
set -u
bin=$(cd "$1" && pwd)
work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/quil-process.XXXXXX")
worm=""
trap '[ -n "$worm" ] && kill -9 $worm 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A copy of the sleeper with bytes of its own, so that no other test's
# sleeper shares its signature, and a database that knows it.
make_worm() {
  cp "$bin/quil-test-sleeper" "$1"
  printf 'quil-process-scan-%s' "$2" >>"$1"
  printf '2026-12-16\n' >"$work/$2.tsv"
  "$bin/quil-sigtool" signature Test-Worm "$1" >>"$work/$2.tsv" &&
    "$bin/quil-sigtool" make "$work/$2.tsv" "$work/$2.sig" --check "$work/$2.chk" \
      >/dev/null || fail "make $2.sig"
}

# Starts `$1` and waits until it runs as that program.
start_worm() {
  # Its own output: a pipe it held would keep the test's reader waiting.
  "$1" 60 </dev/null >/dev/null 2>&1 &
  worm=$!
  for _ in $(seq 1 200); do
    [ "$(readlink "/proc/$worm/exe")" = "$1" ] && return; sleep 0.01
  done
  fail "$1 did not start"
}

# The default areas from the folder `$1`, which holds the database `$2`,
# with an empty system folder; the rest runs quil-scan (as another user).
scan_defaults() {
  local dir=$1 db=$2
  shift 2
  mkdir -p "$work/sysdir"
  (cd "$dir" && QUIL_SYSTEM_DIR="$work/sysdir" exec "$@" "$bin/quil-scan" \
    --database "$db.sig" --check "$db.chk" -l "$db.log" --report "$db.jsonl" \
    -a disable) \
    >"$work/out" 2>"$work/err"
}

# A program deep enough that its path does not fit the record: it is found
# under its whole path, terminated and renamed.
deep="$work"
while [ ${#deep} -lt 300 ]; do deep="$deep/$(printf 'd%.0s' $(seq 1 40))"; done
mkdir -p "$deep"
make_worm "$deep/worm" long
start_worm "$deep/worm"
scan_defaults "$work" long; status=$?
tr -d '\r' <"$work/long.log" >"$work/long.txt"
# Another process may end while it is examined: exit 2 then, and said so.
[ $status -eq 1 ] || { [ $status -eq 2 ] && grep -q '^Not examined' "$work/out"; } ||
  fail "long path: exit $status: $(cat "$work/err")"
grep -A1 -xF "$deep/worm"$'\t'"identified as Test-Worm" "$work/long.txt" |
  tail -n +2 | grep -qx 'process terminated, file renamed' ||
  fail "long path: $(grep -v '^/proc' "$work/long.txt")"
# The report names the process that was terminated.
python3 - "$work/long.jsonl" "$deep/worm" "$worm" <<'PY' ||
import json, sys
report, path, pid = sys.argv[1], sys.argv[2], int(sys.argv[3])
hits = [json.loads(l) for l in open(report, "rb")]
hits = [r for r in hits if r["kind"] == "identified" and r["path"] == path]
assert len(hits) == 1, hits
assert hits[0]["processes"] == [{"pid": pid, "terminated": True}], hits
assert hits[0]["remedy"] == "renamed", hits
PY
  fail "long path: the report: $(cat "$work/long.jsonl")"
if kill -0 $worm 2>/dev/null; then
  fail "the deep program still runs"
  kill -9 $worm
fi
wait $worm 2>/dev/null
worm=""
[ -e "$deep/worm.VIR" ] && [ ! -e "$deep/worm" ] || fail "the deep program was not renamed"

# Root's program, scanned by a user who may not read it: one line says so,
# and it counts among what was not examined.
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  mkdir -p "$work/root" "$work/nobody"
  make_worm "$work/root/worm" other
  # Where the other user may read the database and write the log.
  chmod 755 "$work"
  cp "$work/other.sig" "$work/other.chk" "$work/nobody/"
  chmod 777 "$work/nobody"
  chmod 644 "$work/nobody/other.sig" "$work/nobody/other.chk"
  if as_nobody test -x "$bin/quil-scan" -a -r "$work/nobody/other.sig" \
    -a -w "$work/nobody"; then
    start_worm "$work/root/worm"
    scan_defaults "$work/nobody" other setpriv --reuid=nobody --regid=nogroup \
      --clear-groups; status=$?
    [ $status -eq 2 ] || fail "another user's program: exit $status: $(cat "$work/err")"
    tr -d '\r' <"$work/nobody/other.log" >"$work/other.txt"
    grep -qxF "process $worm"$'\t'"error: access denied" "$work/other.txt" ||
      fail "another user's program: $(cat "$work/other.txt")"
    grep -q '^Not examined: ' "$work/other.txt" || fail "no not-examined count"
    kill -0 $worm 2>/dev/null || fail "another user's program was ended"
    kill -9 $worm 2>/dev/null
    wait $worm 2>/dev/null
    worm=""
  else
    echo "process_scan: nobody cannot reach the programs or $work; that case did not run"
  fi
fi

# While the prompt waits, the worm ends and an unrelated program gets its
# pid (the kernel hands it out again on request, for root): terminating
# says the process had ended, and the newcomer runs on.
if [ -w /proc/sys/kernel/ns_last_pid ] && command -v script >/dev/null; then
  mkdir -p "$work/reuse"
  make_worm "$work/reuse/worm" reuse
  start_worm "$work/reuse/worm"
  old=$worm
  {
    for _ in $(seq 1 200); do
      grep -q 'identified as' "$work/reuse.log" 2>/dev/null && break; sleep 0.05
    done
    kill -9 $old
    # The shell reaps it; only then is the pid free.
    for _ in $(seq 1 200); do [ -e "/proc/$old" ] || break; sleep 0.01; done
    for _ in $(seq 1 100); do
      echo $((old - 1)) >/proc/sys/kernel/ns_last_pid
      sleep 60 </dev/null >/dev/null 2>&1 &
      [ $! -eq $old ] && { echo $! >"$work/newcomer"; break; }
      kill $!
    done
    printf 't\ne\n'
  } | (cd "$work" && QUIL_SYSTEM_DIR="$work/sysdir" script -qec \
    "$bin/quil-scan -a prompt -l reuse.log --database reuse.sig --check reuse.chk" \
    /dev/null) >"$work/out" 2>&1
  worm=""
  if [ -s "$work/newcomer" ]; then
    newcomer=$(cat "$work/newcomer")
    tr -d '\r' <"$work/reuse.log" >"$work/reuse.txt"
    grep -A1 -xF "$work/reuse/worm"$'\t'"identified as Test-Worm" "$work/reuse.txt" |
      tail -n +2 | grep -qx 'process had already ended' ||
      fail "a reused pid: $(grep -v '^/proc' "$work/reuse.txt")"
    # Not reaped by a parent of ours, an ended newcomer stays a zombie.
    state=$(awk '{print $3}' "/proc/$newcomer/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ] ||
      fail "the program that took over the pid was ended"
    kill "$newcomer" 2>/dev/null
  else
    echo "process_scan: pid $old was not handed out again; the reuse case did not run"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "process_scan: all passed"
