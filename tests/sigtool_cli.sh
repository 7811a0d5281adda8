#!/usr/bin/env bash
# quil-sigtool as a user runs it: exit statuses and outputs of each command,
# and the database the build ships.
set -u
tool=$1
bin_dir=$2
work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/quil-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

expect() {  # expect DESCRIPTION EXPECTED-STATUS COMMAND...
  local what=$1 want=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: exit $got, expected $want"
    sed 's/^/  stdout: /' "$work/out"
    sed 's/^/  stderr: /' "$work/err"
    failures=$((failures + 1))
  fi
}

expect_out() {  # expect_out DESCRIPTION TEXT
  if [ "$(cat "$work/out")" != "$2" ]; then
    echo "FAIL: $1: stdout was '$(cat "$work/out")', expected '$2'"
    failures=$((failures + 1))
  fi
}

# The shipped database.
expect "check shipped" 0 "$tool" check "$bin_dir/quil.sig"
expect_out "check shipped" "intact"
expect "show shipped" 0 "$tool" show "$bin_dir/quil.sig"
expect_out "show shipped" "$(printf 'last update: 2026-12-16\nEICAR-Test-File\t68\t128\t1\t68\t100272FE')"

# A database made, shown, checked, copied with and without its time.
printf '# list\nv1\nOne\t3\t3\t0\t0\t10000194\n' >"$work/list.tsv"
expect "make" 0 "$tool" make "$work/list.tsv" "$work/db.sig" --time "2026-12-16 09:15:00"
[ -f "$work/quil.chk" ] || { echo "FAIL: make wrote no quil.chk"; failures=$((failures + 1)); }
expect "show made" 0 "$tool" show "$work/db.sig"
expect_out "show made" "$(printf 'last update: v1\nOne\t3\t3\t0\t0\t10000194')"
expect "check made" 0 "$tool" check "$work/db.sig"
mkdir "$work/copy" "$work/touched"
cp -p "$work/db.sig" "$work/quil.chk" "$work/copy/"
expect "copy keeping time" 0 "$tool" check "$work/copy/db.sig"
cp "$work/db.sig" "$work/quil.chk" "$work/touched/"
expect "copy with new time" 1 "$tool" check "$work/touched/db.sig"
expect_out "copy with new time" "damaged or modified"

# Fingerprints.
printf 'ABC' >"$work/abc"
expect "fingerprint" 0 "$tool" fingerprint "$work/abc"
expect_out "fingerprint" "10000194"
expect "fingerprint missing" 2 "$tool" fingerprint "$work/nothing"
expect_out "fingerprint missing" "[error]"
expect "signature" 0 "$tool" signature "ABC file" "$work/abc"
expect_out "signature" "$(printf 'ABC file\t3\t3\t0\t0\t10000194')"

# Refusals and help.
expect "no command" 2 "$tool"
expect "unknown command" 2 "$tool" nonsense
expect "help" 0 "$tool" --help
expect "make help" 0 "$tool" make --help
printf 'v1\nbroken line\n' >"$work/bad.tsv"
expect "malformed list" 2 "$tool" make "$work/bad.tsv" "$work/bad.sig"
grep -q 'line 2: expected 6 TAB-separated fields' "$work/err" ||
  { echo "FAIL: malformed list message: $(cat "$work/err")"; failures=$((failures + 1)); }
expect "show garbage" 2 "$tool" show "$work/abc"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "sigtool_cli: all passed"
