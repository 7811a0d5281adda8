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
[ -f "$work/db.chk" ] || { echo "FAIL: make wrote no db.chk"; failures=$((failures + 1)); }
expect "show made" 0 "$tool" show "$work/db.sig"
expect_out "show made" "$(printf 'last update: v1\nOne\t3\t3\t0\t0\t10000194')"
expect "check made" 0 "$tool" check "$work/db.sig"
mkdir "$work/copy" "$work/touched"
cp -p "$work/db.sig" "$work/db.chk" "$work/copy/"
expect "copy keeping time" 0 "$tool" check "$work/copy/db.sig"
cp "$work/db.sig" "$work/db.chk" "$work/touched/"
expect "copy with new time" 1 "$tool" check "$work/touched/db.sig"
expect_out "copy with new time" "damaged or modified"

# Made with another password, an intact database deciphers to nonsense:
# check refuses it (exit 2) and says why, instead of "intact".
{
  printf 'v2\n'
  for i in $(seq 0 289); do printf 'W32/Sample-%d\t1\t2\t0\t0\t10000194\n' "$i"; done
} >"$work/many.tsv"
mkdir "$work/other"
expect "make with another password" 0 env QUIL_DATABASE_PASSWORD=one "$tool" make "$work/many.tsv" "$work/other/db.sig"
expect "check with that password" 0 env QUIL_DATABASE_PASSWORD=one "$tool" check "$work/other/db.sig"
expect_out "check with that password" "intact"
expect "check with another password" 2 "$tool" check "$work/other/db.sig"
expect_out "check with another password" ""
grep -qF 'the database does not decipher to signatures: the password may be wrong (QUIL_DATABASE_PASSWORD)' "$work/err" ||
  { echo "FAIL: check with another password: $(cat "$work/err")"; failures=$((failures + 1)); }

# A database whose time a copy shifted is found back, its bytes and the
# check file untouched; one it cannot tell is left as it is. 08:40:45 has
# no twin 4 h 30 min away that would share its check text.
mtime() { stat -c %Y "$1"; }
mkdir "$work/shift"
expect "make to shift" 0 "$tool" make "$work/list.tsv" "$work/shift/db.sig" --time "2026-01-15 08:40:45"
cp -p "$work/shift/db.sig" "$work/shift.orig"
made=$(mtime "$work/shift/db.sig")
for move in 3600 -3600 20700 46800; do
  touch -d "@$((made + move))" "$work/shift/db.sig"
  # Read at the one time the move explains, as the scanners do.
  expect "shifted by $move s" 0 "$tool" check "$work/shift/db.sig"
  grep -q "^signature file time read as 2026-01-15 08:40:45 ($(printf '%+d' $((move / 3600))) h $(printf '%02d' $((move % 3600 / 60))) min from its local time; a time zone change)" "$work/out" ||
    { echo "FAIL: check shifted by $move s: $(cat "$work/out")"; failures=$((failures + 1)); }
  expect "repair $move s" 0 "$tool" check --repair-time "$work/shift/db.sig"
  grep -q "^moved by $(printf '%+d' $((move / 3600))) h $(printf '%02d' $((move % 3600 / 60))) min" "$work/out" ||
    { echo "FAIL: repair $move s: $(cat "$work/out")"; failures=$((failures + 1)); }
  [ "$(mtime "$work/shift/db.sig")" = "$made" ] ||
    { echo "FAIL: repair $move s: modified $(date -r "$work/shift/db.sig")"; failures=$((failures + 1)); }
  expect "repaired $move s" 0 "$tool" check "$work/shift/db.sig"
done
cmp -s "$work/shift/db.sig" "$work/shift.orig" ||
  { echo "FAIL: repair changed the bytes"; failures=$((failures + 1)); }
[ "$(ls "$work/shift")" = "$(printf 'db.sig\ndb.chk' | sort)" ] ||
  { echo "FAIL: repair left $(ls "$work/shift" | tr '\n' ' ')"; failures=$((failures + 1)); }
not_repaired() {  # not_repaired DESCRIPTION STATUS COMMAND...
  local what=$1 want=$2 before
  shift 2
  before=$(mtime "$work/shift/db.sig")
  expect "$what" "$want" "$@"
  [ "$(mtime "$work/shift/db.sig")" = "$before" ] ||
    { echo "FAIL: $what: the time was changed"; failures=$((failures + 1)); }
}
touch -d "@$((made + 7))" "$work/shift/db.sig"
not_repaired "moved by 7 s" 1 "$tool" check --repair-time "$work/shift/db.sig"
grep -q '^not repaired: no time' "$work/out" ||
  { echo "FAIL: moved by 7 s: $(cat "$work/out")"; failures=$((failures + 1)); }
not_repaired "missing check file" 2 "$tool" check --repair-time "$work/shift/db.sig" "$work/shift/none.chk"
cp -p "$work/shift.orig" "$work/shift/db.sig"
byte=$(od -An -tu1 -j5 -N1 "$work/shift/db.sig")
printf "\\$(printf %03o $(((byte + 1) % 256)))" |
  dd of="$work/shift/db.sig" bs=1 seek=5 conv=notrunc 2>/dev/null
touch -d "@$((made + 3600))" "$work/shift/db.sig"
not_repaired "changed byte" 1 "$tool" check --repair-time "$work/shift/db.sig"
# Where the clocks change: the same instant moved by an hour, as Windows
# does when it unpacks in the other half of the year, reads 2 hours later
# in spring; in autumn the doubled hour reads as one.
if [ -e /usr/share/zoneinfo/Europe/Berlin ]; then
  for row in "2026-03-29 01:10:45|3600|+2 h 00 min" "2026-10-25 01:10:45|7200|+1 h 00 min"; do
    IFS='|' read -r time move moved <<<"$row"
    expect "Berlin $time" 0 env TZ=Europe/Berlin "$tool" make "$work/list.tsv" "$work/shift/db.sig" --time "$time"
    made=$(mtime "$work/shift/db.sig")
    touch -d "@$((made + move))" "$work/shift/db.sig"
    expect "Berlin $time moved $move s" 0 env TZ=Europe/Berlin "$tool" check --repair-time "$work/shift/db.sig"
    grep -q "^moved by $moved" "$work/out" ||
      { echo "FAIL: Berlin $time moved $move s: $(cat "$work/out")"; failures=$((failures + 1)); }
    expect "Berlin $time repaired" 0 env TZ=Europe/Berlin "$tool" check "$work/shift/db.sig"
  done
  # Made where 02:10:45 exists; in Berlin that day it never does, so the
  # one matching time cannot be given to the file.
  expect "UTC in the gap" 0 env TZ=UTC "$tool" make "$work/list.tsv" "$work/shift/db.sig" --time "2026-03-29 02:10:45"
  not_repaired "matching time in the gap" 1 env TZ=Europe/Berlin "$tool" check --repair-time "$work/shift/db.sig"
  grep -q 'does not exist in local time' "$work/out" ||
    { echo "FAIL: matching time in the gap: $(cat "$work/out")"; failures=$((failures + 1)); }
fi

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

# A result that cannot be written is no success: a signature appended to a
# list on a full disk must not vanish with exit 0.
if [ -w /dev/full ]; then
  for args in "fingerprint $work/abc" "signature ABC $work/abc" "show $bin_dir/quil.sig" \
      "check $bin_dir/quil.sig"; do
    # shellcheck disable=SC2086
    "$tool" $args >/dev/full 2>"$work/err"; got=$?
    [ "$got" = 2 ] && grep -q 'standard output cannot be written' "$work/err" ||
      { echo "FAIL: $args >/dev/full: exit $got: $(cat "$work/err")"; failures=$((failures + 1)); }
  done
fi

# A make past the file size limit fails cleanly: the old pair stays and no
# new file is left behind.
mkdir "$work/limit"
{ printf 'v1\n'; for i in $(seq 1 400); do printf 'W32/S-%d\t1\t2\t0\t0\t10000194\n' "$i"; done; } >"$work/limit/l.tsv"
expect "make to limit" 0 "$tool" make "$work/limit/l.tsv" "$work/limit/db.sig"
cp -p "$work/limit/db.sig" "$work/limit.sig"
(ulimit -f 8; "$tool" make "$work/limit/l.tsv" "$work/limit/db.sig") >"$work/out" 2>"$work/err"; got=$?
[ "$got" = 2 ] && [ "$(ls "$work/limit")" = "$(printf 'db.chk\ndb.sig\nl.tsv')" ] &&
  cmp -s "$work/limit/db.sig" "$work/limit.sig" ||
  { echo "FAIL: make past ulimit -f: exit $got, left $(ls "$work/limit" | tr '\n' ' ')"; failures=$((failures + 1)); }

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
