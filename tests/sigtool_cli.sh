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

# A make that fails leaves the database and its check file as they were,
# and no new file beside them.
mkdir "$work/keep"
printf 'old\nOld\t3\t3\t0\t0\t10000194\n' >"$work/keep/list.tsv"
expect "make to keep" 0 "$tool" make "$work/keep/list.tsv" "$work/keep/quil.sig" --time "2026-01-02 03:04:05"
printf 'new\nNew\t3\t3\t0\t0\t10000194\n' >"$work/keep/list.tsv"
kept=$(ls "$work/keep")
failed_make() {  # failed_make DESCRIPTION [ENV=VALUE...] -- ARGS...
  local what=$1
  shift
  local vars=()
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  expect "$what" 2 env "${vars[@]}" "$tool" make "$work/keep/list.tsv" "$work/keep/quil.sig" "$@"
  expect "$what: old database intact" 0 "$tool" check "$work/keep/quil.sig"
  expect "$what: old database shown" 0 "$tool" show "$work/keep/quil.sig"
  expect_out "$what: old database shown" "$(printf 'last update: old\nOld\t3\t3\t0\t0\t10000194')"
  [ "$(ls "$work/keep")" = "$kept" ] ||
    { echo "FAIL: $what: left $(ls "$work/keep" | tr '\n' ' ')"; failures=$((failures + 1)); }
}
failed_make "year before 1900" -- --time "1899-06-01 12:00:00"
if [ -e /usr/share/zoneinfo/Europe/Berlin ]; then
  failed_make "time in the daylight-saving gap" TZ=Europe/Berlin -- --time "2026-03-29 02:30:00"
fi
failed_make "check file that is the list" -- --check "$work/keep/list.tsv"
failed_make "check file that is the database" -- --check "$work/keep/../keep/quil.sig"

# Outputs that are the list itself, by any name, are refused and the list
# stays as it was.
ln "$work/keep/list.tsv" "$work/keep/linked.tsv"
for out in "$work/keep/list.tsv" "$work/keep/./list.tsv" "$work/keep/linked.tsv"; do
  expect "database that is the list: $out" 2 "$tool" make "$work/keep/list.tsv" "$out"
  grep -q 'is the signature list' "$work/err" ||
    { echo "FAIL: database that is the list: $(cat "$work/err")"; failures=$((failures + 1)); }
done
[ "$(cat "$work/keep/list.tsv")" = "$(printf 'new\nNew\t3\t3\t0\t0\t10000194')" ] ||
  { echo "FAIL: the list was changed"; failures=$((failures + 1)); }
rm "$work/keep/linked.tsv"

# The second before 1970 is a time like any other, also in UTC.
expect "make 1969 UTC" 0 env TZ=UTC "$tool" make "$work/list.tsv" "$work/utc.sig" --check "$work/utc.chk" --time "1969-12-31 23:59:59"
expect "check 1969 UTC" 0 env TZ=UTC "$tool" check "$work/utc.sig" "$work/utc.chk"
[ "$(TZ=UTC date -r "$work/utc.sig" '+%Y-%m-%d %H:%M:%S')" = "1969-12-31 23:59:59" ] ||
  { echo "FAIL: 1969 UTC: modified $(TZ=UTC date -r "$work/utc.sig")"; failures=$((failures + 1)); }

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
# A checksum no file can have would let a sample pass as clean.
printf 'v1\nLower\t3\t3\t0\t0\t1000019a\n' >"$work/lower.tsv"
expect "lower-case checksum" 2 "$tool" make "$work/lower.tsv" "$work/lower.sig"
grep -q 'line 2: Checksum group 1, "1000019a", is not 8 upper-case hexadecimal digits' "$work/err" ||
  { echo "FAIL: lower-case checksum message: $(cat "$work/err")"; failures=$((failures + 1)); }
[ -e "$work/lower.sig" ] && { echo "FAIL: lower.sig was written"; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "sigtool_cli: all passed"
