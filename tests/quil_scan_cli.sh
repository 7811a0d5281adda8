#!/usr/bin/env bash
# quil-scan as a user runs it: output and log file against expected texts
# (dates masked), every exit status, the prompt on a pseudo-terminal and
# Ctrl+C during a scan.
#   tests/quil_scan_cli.sh BIN_DIR [RUNNER]
set -u
bin=$(cd "$1" && pwd)
runner=${2:-}
ext=""
[ -n "$runner" ] && ext=".exe"
work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/quil-scan.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
# QUIL_SCAN_JOBS=N: every scan reads N files ahead (--jobs N); nothing
# expected changes.
jobs=()
[ -n "${QUIL_SCAN_JOBS:-}" ] && jobs=(--jobs "$QUIL_SCAN_JOBS")
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The summary block after the log lines has a test of its own.
scan() { (cd "$work" && $runner "$bin/quil-scan$ext" "${jobs[@]}" --no-summary "$@"); }
sample() { $runner "$bin/quil-test-make-sample$ext" "$1" >/dev/null 2>&1; }
# Dates masked, Windows line ends and Wine's drive letter for our folder
# taken out, so that one expected text serves both builds.
mask() {
  sed -e 's/\r$//' \
      -e 's/[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]$/DATE/' "$@"
}

mkdir -p "$work/tree/sub" "$work/clean"
sample "$work/tree/sub/evil.com"
printf 'harmless\n' >"$work/tree/notes.txt"
printf 'harmless\n' >"$work/clean/a.txt"

# A hit, report only: stdout and the log file hold the same lines.
scan -l quil.log tree >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 1 ] || fail "a hit: exit $status"
# The folder as the program sees it.
sep=/; wdir=$work
if [ -n "$runner" ]; then sep='\'; wdir="Z:${work//\//\\}"; fi
cat >"$work/expected" <<EXPECTED
Quil Scanner (build 3c)
last update: 2026-12-16
target: ${wdir}${sep}tree
action: report only
started scanning DATE

${wdir}${sep}tree${sep}sub${sep}evil.com	identified as EICAR-Test-File

Your computer is infected! Identified 1 file(s) as maleware.

finished scanning DATE
EXPECTED
mask "$work/out" | diff -u "$work/expected" - || fail "stdout of a hit"
mask "$work/quil.log" | diff -u "$work/expected" - || fail "log file of a hit"
[ -f "$work/tree/sub/evil.com" ] || fail "report only touched the file"
grep -q $'\r$' "$work/quil.log" || fail "the log file has no CR LF line ends"
grep -q 'files\]' "$work/err" && fail "progress shown without a terminal"

# Standard output closed: the log file must not take its place and get
# every line twice. (Standard input stays open: with the two lowest closed,
# Wine's loader itself takes them before the program starts.)
scan -l quil.log tree </dev/null >&- 2>"$work/err"; status=$?
[ $status -eq 1 ] || fail "stdout closed: exit $status: $(cat "$work/err")"
mask "$work/quil.log" | diff -u "$work/expected" - || fail "log file with stdout closed"

# --explain tells on standard error why each hit is one; the log is as
# without it.
mkdir -p "$work/near"
sample "$work/near/exact.com"
cp "$work/near/exact.com" "$work/near/near.com"
printf 'Y' | dd of="$work/near/near.com" bs=1 count=1 conv=notrunc 2>/dev/null
scan --explain -t 20 -l near.log near >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 1 ] || fail "explain: exit $status: $(cat "$work/err")"
grep -q 'exact.com: signature EICAR-Test-File, size window 54 to 154 bytes, exact (1 block(s))' "$work/err" &&
  grep -q 'near.com: signature EICAR-Test-File, size window 54 to 154 bytes, 1 block(s), 1 of 8 digits differ (12%, tolerance 20%), first differing block 1' "$work/err" ||
  fail "explain: $(cat "$work/err")"
grep -q 'digits differ' "$work/out" "$work/near.log" && fail "explain reached the log"

# A TAB in a Linux file name is written as \x09: a clean file's line
# never looks like a hit, in standard output or the log file.
if [ -z "$runner" ]; then
  mkdir -p "$work/tabs"
  printf 'harmless\n' >"$work/tabs/fake.com"$'\t'"identified as EICAR-Test-File"
  scan --list-clean -l tabs.log tabs >"$work/out" 2>"$work/err"; status=$?
  [ $status -eq 0 ] || fail "tab name: exit $status"
  grep -qF 'fake.com\x09identified as EICAR-Test-File' "$work/out" &&
    grep -qF 'fake.com\x09identified as EICAR-Test-File' "$work/tabs.log" ||
    fail "tab name: $(cat "$work/out")"
  grep -q $'\t' "$work/out" "$work/tabs.log" && fail "tab name: a line with a TAB"
fi

# Standard output on a full disk: the lines are lost, which is no success.
if [ -z "$runner" ] && [ -w /dev/full ]; then
  scan -l full.log tree >/dev/full 2>"$work/err"; status=$?
  [ $status -eq 2 ] && grep -q 'standard output cannot be written' "$work/err" ||
    fail "stdout full: exit $status: $(cat "$work/err")"
fi

# Clean, with clean files listed, a tolerance and another log file.
scan -t 5 --list-clean -l other.log clean >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 0 ] || fail "clean: exit $status"
grep -q '^tolerance: 5%' "$work/out" || fail "no tolerance line"
grep -qF "clean${sep}a.txt" "$work/other.log" || fail "clean file not listed"
grep -q 'Your computer seems to be clean.' "$work/out" || fail "no clean summary"

# Auto-disable renames; quiet prints the hit, what was done and the
# verdict, never the header or clean files; --infected only the hit.
cp -r "$work/tree" "$work/tree2"
cp -r "$work/tree" "$work/tree3"
scan -q --list-clean -a disable -l quil.log tree2 >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 1 ] || fail "disable: exit $status"
[ -f "$work/tree2/sub/evil.VIR" ] || fail "not renamed"
grep -q 'file renamed' "$work/quil.log" || fail "no outcome line"
tr -d '\r' <"$work/out" | sed -e 's/^.*[\\/]tree2[\\/]/TREE\//' -e 's/\\/\//g' >"$work/quiet.txt"
printf '%s\n' "TREE/sub/evil.com	identified as EICAR-Test-File" \
  "file renamed" \
  "Your computer is infected! Identified 1 file(s) as maleware." |
  diff -u - "$work/quiet.txt" || fail "quiet printed otherwise"
scan -i --list-clean tree3 >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 1 ] && [ "$(wc -l <"$work/out")" -eq 1 ] &&
  grep -q 'evil.com	identified as EICAR-Test-File' "$work/out" ||
  fail "--infected: exit $status: $(cat "$work/out")"

# Errors.
scan "$work/nowhere" >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] || fail "missing path: exit $status"
grep -q 'error: Custom path does not exist!' "$work/out" || fail "missing path line"
scan --bogus tree >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] || fail "unknown option: exit $status"
[ "$(tr -d '\r' <"$work/err")" = "$(printf "quil-scan: unknown option '--bogus'\nTry 'quil-scan --help' for more information.")" ] ||
  fail "unknown option message: $(cat "$work/err")"
scan -V >"$work/out" 2>&1 && grep -q '^quil-scan ' "$work/out" || fail "-V: $(cat "$work/out")"
# The version names the database in use, and plainly when it is the shipped
# one that finds only the test file.
grep -q 'last update 2026-12-16, 1 signature(s)' "$work/out" &&
  grep -q 'finds no real worm' "$work/out" || fail "-V: no database: $(cat "$work/out")"
scan -h >"$work/out" 2>&1 && grep -q -- '-V, --version' "$work/out" || fail "-h"
# A missing database is told as missing, every message with the name.
scan --database "$work/none.sig" tree >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] && grep -q '^quil-scan: .*none.sig: no such file' "$work/err" &&
  grep -q '^quil-scan: .*none.chk: no such file' "$work/err" ||
  fail "missing database: exit $status: $(cat "$work/err")"
grep -q '^Quil Scanner:' "$work/err" && fail "a message without the name: $(cat "$work/err")"
scan -t 21 tree >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] || fail "tolerance 21: exit $status"
scan -l "$work/no-folder/x.log" tree >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] || fail "unwritable log: exit $status"
grep -q 'cannot be created' "$work/err" || fail "unwritable log message: $(cat "$work/err")"
# A log file only when -l names one; "-" is standard output alone, and a
# device such as /dev/null is taken as named.
rm -f "$work/quil.log"
scan tree >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 1 ] && [ ! -e "$work/quil.log" ] && grep -q 'identified as' "$work/out" ||
  fail "no -l: exit $status, $(ls "$work"/*.log 2>/dev/null)"
scan -l - tree >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 1 ] && [ ! -e "$work/-" ] && [ ! -e "$work/quil.log" ] || fail "-l -: exit $status"
if [ -z "$runner" ]; then
  scan -l /dev/null tree >"$work/out" 2>"$work/err"; status=$?
  [ $status -eq 1 ] || fail "-l /dev/null: exit $status: $(cat "$work/err")"
fi

# The summary block after the log lines (standard output only), which
# --no-summary and --infected leave out.
cp -r "$work/tree" "$work/sumtree"
(cd "$work" && $runner "$bin/quil-scan$ext" "${jobs[@]}" -a disable -l sum.log sumtree) >"$work/out" 2>"$work/err"; status=$?
sed -i 's/\r$//' "$work/out"
[ $status -eq 1 ] || fail "summary: exit $status"
for line in '----------- SCAN SUMMARY -----------' \
    'Signature database: last update 2026-12-16, 1 signature(s)' 'Folders examined: 2' \
    'Files examined: 2' 'Identified: 1' 'Renamed: 1' 'Deleted: 0' 'Remedies failed: 0' \
    'Not examined: 0'; do
  grep -qxF -- "$line" "$work/out" || fail "summary: no '$line': $(cat "$work/out")"
done
grep -q '^Data read: [1-9][0-9]* bytes' "$work/out" && grep -q '^Time: [0-9.]* s$' "$work/out" ||
  fail "summary: $(tail -3 "$work/out")"
grep -q 'SCAN SUMMARY' "$work/sum.log" && fail "summary: in the log file"
tail -1 "$work/sum.log" | grep -q '^finished scanning' || fail "summary: the log file's last line"

# --exclude keeps names (or, with a separator, paths) out; --exclude-dir
# keeps folders out: a second scan passes over the files already disabled.
mkdir -p "$work/ex/keep" "$work/ex/skip"
sample "$work/ex/keep/evil.com"
cp "$work/ex/keep/evil.com" "$work/ex/keep/old.VIR"
cp "$work/ex/keep/evil.com" "$work/ex/skip/evil.com"
cp "$work/ex/keep/evil.com" "$work/ex/keep/path.exe"
scan --exclude '*.VIR' --exclude '*/keep/path.exe' --exclude-dir skip ex >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 1 ] && [ "$(grep -c 'identified as' "$work/out")" -eq 1 ] &&
  grep -q 'keep.evil.com	identified as' "$work/out" ||
  fail "exclude: exit $status: $(cat "$work/out")"
# A scan of / passes over the kernel's pseudo file systems with one line
# each (the other top folders are kept out here to keep it short).
if [ -z "$runner" ] && awk '$5 == "/proc"' /proc/self/mountinfo | grep -q ' - proc '; then
  scan --exclude-dir '/[!p]*' --exclude-dir '/p[!r]*' / >"$work/out" 2>"$work/err"; status=$?
  grep -q '^/proc	passed over: proc file system, no files to scan$' "$work/out" ||
    fail "pseudo file systems: exit $status: $(cat "$work/out")"
fi

# Several PATHs, files among them, and lists of paths: each is scanned in
# turn, a file by itself; a missing one is an error line and exit 2.
scan --list-clean tree/notes.txt tree/sub/evil.com clean >"$work/out" 2>"$work/err"; status=$?
sed -i 's/\r$//' "$work/out"
[ $status -eq 1 ] || fail "paths: exit $status: $(cat "$work/err")"
[ "$(grep -c '^target: ' "$work/out")" -eq 3 ] || fail "paths: targets: $(cat "$work/out")"
grep -q 'notes.txt$' "$work/out" && grep -q 'evil.com	identified as' "$work/out" &&
  grep -q 'a.txt$' "$work/out" || fail "paths: $(cat "$work/out")"
scan tree/notes.txt nowhere >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] && grep -q 'nowhere	error: Custom path does not exist!' "$work/out" ||
  fail "a missing path among others: exit $status: $(cat "$work/out")"
printf '%s\n' "$work/tree/sub/evil.com" "" "clean" >"$work/list.txt"
scan --list-clean -f list.txt >"$work/out" 2>"$work/err"; status=$?
sed -i 's/\r$//' "$work/out"
[ $status -eq 1 ] && grep -q 'evil.com	identified as' "$work/out" && grep -q 'a.txt$' "$work/out" ||
  fail "-f: exit $status: $(cat "$work/out" "$work/err")"
if [ -z "$runner" ]; then
  (cd "$work" && find clean tree -name '*.txt' -print0) |
    scan --list-clean -0 -f - >"$work/out" 2>"$work/err"; status=$?
  [ $status -eq 0 ] && [ "$(grep -c '^target: ' "$work/out")" -eq 2 ] ||
    fail "-0 -f -: exit $status: $(cat "$work/out" "$work/err")"
fi
: >"$work/empty.txt"
scan -f empty.txt >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] && grep -q 'empty.txt names no path' "$work/err" || fail "empty list: exit $status"
scan -0 tree >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] || fail "-0 without -f: exit $status"
# Log names that would destroy another file are refused: the database and
# its check file, under any name that leads to them, and a file of more
# than one name (its other name would be emptied too).
cp -p "$bin/quil.sig" "$work/db.sig"
cp -p "$bin/quil.chk" "$work/db.chk"
echo precious >"$work/victim.txt"
ln "$work/victim.txt" "$work/hard.log"
for c in "db.sig:is the signature database" "./db.chk:is its check file" \
         "$work/db.sig:is the signature database"; do
  log=${c%%:*}
  scan --database db.sig --check "$work/db.chk" -l "$log" tree >"$work/out" 2>"$work/err"
  status=$?
  [ $status -eq 2 ] || fail "log $log: exit $status"
  grep -qF "${c#*:}" "$work/err" || fail "log $log: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "log $log: scanned"
done
cmp -s "$bin/quil.sig" "$work/db.sig" && cmp -s "$bin/quil.chk" "$work/db.chk" ||
  fail "a log file overwrote the database or its check file"
scan -l hard.log tree >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] || fail "hard-linked log: exit $status"
grep -q 'cannot be created' "$work/err" || fail "hard-linked log: $(cat "$work/err")"
[ "$(cat "$work/victim.txt")" = precious ] || fail "a hard-linked log emptied its other name"
cp "$bin/quil.sig" "$work/moved.sig"          # another time: refused
touch -d '2001-02-03 04:05:06' "$work/moved.sig"
scan --database "$work/moved.sig" --check "$bin/quil.chk" tree >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 2 ] || fail "refused database: exit $status"
grep -q 'WARNING! The signature file was damaged or modified!' "$work/err" ||
  fail "refused database message: $(cat "$work/err")"
[ -s "$work/out" ] && fail "a refused database scanned"
grep -q 'quil-sigtool check --repair-time ".*moved.sig" ".*quil.chk"' "$work/err" ||
  fail "refused database: no hint to repair the time: $(cat "$work/err")"
# The check file holds no password: a database made with another one is
# refused at start-up, as a damaged one, and standard error says why.
{
  printf '2026-12-16\n'
  for i in $(seq 0 289); do printf 'W32/Sample-%d\t1\t2\t0\t0\t10000194\n' "$i"; done
} >"$work/many.tsv"
(cd "$work" && QUIL_DATABASE_PASSWORD=one $runner "$bin/quil-sigtool$ext" make many.tsv \
  other.sig --check other.chk) >/dev/null 2>&1 || fail "make other.sig"
QUIL_DATABASE_PASSWORD=one scan --database other.sig --check other.chk tree >"$work/out" 2>"$work/err"
[ $? -eq 0 ] || fail "the right password: $(cat "$work/err")"
scan --database other.sig --check other.chk tree >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] || fail "another password: exit $status"
grep -q 'WARNING! The signature file was damaged or modified!' "$work/err" ||
  fail "another password: no warning: $(cat "$work/err")"
grep -qF 'the database does not decipher to signatures: the password may be wrong (QUIL_DATABASE_PASSWORD)' \
  "$work/err" || fail "another password: $(cat "$work/err")"
grep -q 'repair-time' "$work/err" && fail "another password: the hint to repair the time"
[ -s "$work/out" ] && fail "another password: scanned"
# A database whose time reads an hour later (another zone; 08:40:45 has no
# twin that shares its check text) is read at the time it was made, said
# in the log, and left as it is; --repair-time sets the time back for good.
cp "$(dirname "$0")/../data/signatures.tsv" "$work/"
(cd "$work" && $runner "$bin/quil-sigtool$ext" make signatures.tsv shifted.sig \
  --check shifted.chk --time "2026-01-15 08:40:45") >/dev/null 2>&1 || fail "make shifted.sig"
made=$(stat -c %Y "$work/shifted.sig")
touch -d "@$((made + 3600))" "$work/shifted.sig"
scan --database shifted.sig --check shifted.chk tree >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 1 ] && grep -q '^signature file time read as 2026-01-15 08:40:45 (+1 h 00 min from its local time; a time zone change)' "$work/out" ||
  fail "shifted database: exit $status: $(cat "$work/out" "$work/err")"
[ "$(stat -c %Y "$work/shifted.sig")" = $((made + 3600)) ] || fail "the scan changed the database's time"
(cd "$work" && $runner "$bin/quil-sigtool$ext" check --repair-time shifted.sig shifted.chk) \
  >"$work/out" 2>&1 || fail "repair shifted.sig: $(cat "$work/out")"
scan --database shifted.sig --check shifted.chk tree >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "repaired database: exit $status: $(cat "$work/err")"
grep -q 'repair-time\|time read as' "$work/out" "$work/err" && fail "a database that passes got a note"
# 08:15:00 has the twin 03:45:00: shifted, it passes at both, so it is
# refused, with the hint.
(cd "$work" && $runner "$bin/quil-sigtool$ext" make signatures.tsv twin.sig \
  --check twin.chk --time "2026-01-15 08:15:00") >/dev/null 2>&1 || fail "make twin.sig"
touch -d "@$(($(stat -c %Y "$work/twin.sig") + 3600))" "$work/twin.sig"
scan --database twin.sig --check twin.chk tree >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 2 ] && grep -q 'check --repair-time "twin.sig" "twin.chk"' "$work/err" ||
  fail "twin database: exit $status: $(cat "$work/err")"
scan -a prompt tree </dev/null >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] || fail "prompt without a terminal: exit $status"
scan --help >"$work/out" 2>&1 || fail "--help"
grep -q 'Exit status' "$work/out" || fail "help text"
scan --version >"$work/out" 2>&1 || fail "--version"

if [ -z "$runner" ]; then
  # Standard output and the log file are no list box: more than 32760 lines
  # (a clean line for each of 32770 files) do not end the walk, which goes
  # on to the worm in the folder after them. Natively only: under Wine the
  # files take half a minute, and the walker's tests cover that build.
  mkdir -p "$work/big/zz"
  (cd "$work/big" && touch f{00000..32769}.txt)
  sample "$work/big/zz/worm.com"
  scan --list-clean -l big.log big >"$work/out" 2>"$work/err"; status=$?
  [ $status -eq 1 ] || fail "32770 files: exit $status: $(tail -5 "$work/out")"
  grep -qF "big${sep}zz${sep}worm.com	identified as EICAR-Test-File" "$work/out" ||
    fail "32770 files: the worm after them was not found: $(tail -5 "$work/out")"
  grep -q 'Abort\|Not examined' "$work/out" "$work/err" && fail "32770 files: the walk was cut short"
  [ "$(grep -c '^finished scanning' "$work/big.log")" = 1 ] || fail "32770 files: log file"
  rm -rf "$work/big"

  # The prompt on a pseudo-terminal: terminate (no process known: not
  # offered, so 't' is asked again), then delete.
  cp -r "$work/tree" "$work/tree3"
  printf 't\nd\n' | (cd "$work" && script -qec "$bin/quil-scan ${jobs[*]} -a prompt -l quil.log tree3" /dev/null) \
    >"$work/out" 2>&1
  grep -q 'file deleted' "$work/quil.log" || fail "prompt: $(tr -d '\r' <"$work/out")"
  [ -f "$work/tree3/sub/evil.com" ] && fail "prompt: not deleted"
  grep -q '\[e\] report only' "$work/out" || fail "prompt choices: $(tr -d '\r' <"$work/out")"
  grep -q '\[t\]' "$work/out" && fail "terminate offered without a process"
  grep -q '\[1 files\] ' "$work/out" || fail "no progress on a terminal"
  # A name's escape sequences reach neither the progress line nor the
  # prompt: they are written as in the log lines.
  mkdir -p "$work/tree6"
  sample "$work/tree6/"$'e\e]0;owned\a\e[2J\nx.com'
  printf 'e\n' | (cd "$work" && script -qec "$bin/quil-scan ${jobs[*]} -a prompt -l esc.log tree6" /dev/null) \
    >"$work/out" 2>&1
  grep -q 'identified as' "$work/esc.log" || fail "escapes: no hit: $(cat -v "$work/out")"
  grep -q $'[\e\a]' "$work/out" && fail "escapes reached the terminal: $(cat -v "$work/out")"
  [ "$(grep -oF 'e\x1B]0;owned\x07\x1B[2J\x0Ax.com' "$work/out" | wc -l)" -ge 3 ] ||
    fail "escapes: the name not shown escaped on the progress line, the prompt and the log line"
  # Enter renames.
  cp -r "$work/tree" "$work/tree4"
  printf '\n' | (cd "$work" && script -qec "$bin/quil-scan ${jobs[*]} -a prompt tree4" /dev/null) \
    >"$work/out" 2>&1
  [ -f "$work/tree4/sub/evil.VIR" ] || fail "Enter did not rename: $(tr -d '\r' <"$work/out")"
  # Another file put in the identified file's place while the prompt waits:
  # the rename is refused and neither file is touched.
  cp -r "$work/tree" "$work/tree5"
  {
    for _ in $(seq 1 200); do
      grep -q 'identified as' "$work/swap.log" 2>/dev/null && break; sleep 0.05
    done
    printf 'harmless\n' >"$work/tree5/sub/new.com"
    mv -f "$work/tree5/sub/new.com" "$work/tree5/sub/evil.com"
    printf 'r\n'
  } | (cd "$work" && script -qec "$bin/quil-scan ${jobs[*]} -a prompt -l swap.log tree5" /dev/null) \
    >"$work/out" 2>&1
  grep -q '^unable to rename file (file changed since it was identified)' "$work/swap.log" ||
    fail "a swapped file: $(tr -d '\r' <"$work/swap.log")"
  [ "$(cat "$work/tree5/sub/evil.com")" = harmless ] || fail "the swapped-in file was touched"
  [ -e "$work/tree5/sub/evil.VIR" ] && fail "a swapped file was renamed"

  # A running program whose file was deleted, as malware does: the scan of
  # the default areas reads it through its process, names it as the system
  # shows it, terminates it, and touches no file (not even a new one at its
  # former path).
  mkdir -p "$work/progs" "$work/sysdir"
  cp "$bin/quil-test-sleeper" "$work/progs/worm"
  # Bytes of its own: no other test's sleeper shares its signature.
  printf 'quil-deleted-program' >>"$work/progs/worm"
  printf '2026-12-16\n' >"$work/worm.tsv"
  "$bin/quil-sigtool" signature Test-Worm "$work/progs/worm" >>"$work/worm.tsv" &&
    "$bin/quil-sigtool" make "$work/worm.tsv" "$work/worm.sig" --check "$work/worm.chk" \
      >/dev/null || fail "make worm.sig"
  "$work/progs/worm" 60 &
  worm=$!
  for _ in $(seq 1 200); do
    [ "$(readlink "/proc/$worm/exe")" = "$work/progs/worm" ] && break; sleep 0.01
  done
  rm "$work/progs/worm"
  printf 'new\n' >"$work/progs/worm"
  (cd "$work" && QUIL_SYSTEM_DIR="$work/sysdir" exec "$bin/quil-scan" "${jobs[@]}" --no-summary --database worm.sig \
      --check worm.chk -a remove -l deleted.log) >"$work/out" 2>"$work/err"
  status=$?
  tr -d '\r' <"$work/deleted.log" >"$work/deleted.txt"
  # Another process may end while it is examined: exit 2 then, and said so.
  [ $status -eq 1 ] || { [ $status -eq 2 ] && grep -q '^Not examined' "$work/out"; } ||
    fail "deleted program: exit $status: $(cat "$work/err")"
  grep -A1 -xF "$work/progs/worm (deleted)"$'\t'"identified as Test-Worm" "$work/deleted.txt" |
    tail -n +2 | grep -qx 'process terminated, file already deleted' ||
    fail "deleted program: $(cat "$work/deleted.txt")"
  kill -0 $worm 2>/dev/null && fail "deleted program still runs" && kill -9 $worm
  wait $worm 2>/dev/null
  [ "$(cat "$work/progs/worm")" = new ] || fail "the new file at the former path was touched"

  # Ctrl+C during a scan of many files, each listed as it is done. Once:
  # the file in work is finished, then "User abort", the summary and the
  # closed log file. Twice: the program ends at once, and every line
  # written is whole.
  printf '2026-12-16\nAny\t0\t2147483647\t0\t0\t1000000010000000\n' >"$work/any.tsv"
  "$bin/quil-sigtool" make "$work/any.tsv" "$work/any.sig" --check "$work/any.chk" >/dev/null ||
    fail "make any.sig"
  python3 - "$work/slow" <<'PY'
import os, sys
for d in range(10):
    folder = os.path.join(sys.argv[1], "d%d" % d)
    os.makedirs(folder)
    for i in range(15000):
        open(os.path.join(folder, "f%05d.bin" % i), "w").close()
PY
  interrupt_scan() {  # interrupt_scan LOG SIGNALS [held]
    # held: standard output is a pipe nobody reads, so the scan is still
    # writing when the signals come, however fast it ends after the first.
    local out=$work/out
    if [ "${3:-}" = held ]; then
      out=$work/held.pipe
      rm -f "$out"; mkfifo "$out"
    fi
    (cd "$work" && exec "$bin/quil-scan" "${jobs[@]}" --no-summary --database any.sig --check any.chk \
        --list-clean -l "$1" slow) >"$out" 2>&1 &
    local pid=$! n
    [ "${3:-}" = held ] && exec 3<"$out"
    for _ in $(seq 1 400); do grep -q 'f00000.bin' "$work/$1" 2>/dev/null && break; sleep 0.02; done
    if [ "${3:-}" = held ]; then
      # Until the pipe is full: the log stops growing.
      local before=-1 now=0
      while [ "$now" != "$before" ]; do
        before=$now; sleep 0.2; now=$(wc -l <"$work/$1")
      done
    fi
    for n in $(seq 1 "$2"); do kill -INT $pid; sleep 0.05; done
    # Two signals that reach a busy machine before the program runs again
    # are one pending signal: interrupt again until the program is gone.
    if [ "$2" -ge 2 ]; then
      for _ in $(seq 1 100); do
        kill -0 $pid 2>/dev/null || break
        kill -INT $pid 2>/dev/null; sleep 0.1
      done
    fi
    wait $pid
    local status=$?
    [ "${3:-}" = held ] && exec 3<&-
    return $status
  }
  interrupt_scan once.log 1; status=$?
  # Cut short, the scan did not examine everything: no clean exit.
  [ $status -eq 2 ] || fail "Ctrl+C once: exit $status"
  grep -q '^User abort' "$work/once.log" || fail "no User abort: $(cat "$work/once.log")"
  tail -6 "$work/once.log" | tr -d '\r' | head -2 | diff - <(printf '%s\n' \
    'the scan was cancelled; the rest was not examined' \
    'Not examined: 1 item(s); see the error lines above.') >/dev/null ||
    fail "Ctrl+C once: no not-examined line: $(tail -6 "$work/once.log")"
  tail -1 "$work/once.log" | grep -q 'finished scanning' || fail "no closing line after Ctrl+C"
  listed=$(grep -c 'slow.d[0-9].f[0-9]*.bin' "$work/once.log")
  [ "$listed" -ge 1 ] && [ "$listed" -lt 150000 ] || fail "Ctrl+C once did not stop after the file in work ($listed files)"
  grep -B1 '^User abort' "$work/once.log" | head -1 | grep -q 'bin.$' ||
    fail "User abort does not follow the last file"
  interrupt_scan twice.log 2 held; status=$?
  [ $status -eq 130 ] || fail "Ctrl+C twice: exit $status"
  [ "$(tail -c 2 "$work/twice.log" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "a torn last line"
  grep -q 'finished scanning' "$work/twice.log" && fail "Ctrl+C twice let the scan finish"
else
  # The default areas: processes, Startup folder, RunOnce, system folder.
  scan >"$work/out" 2>"$work/err"; status=$?
  [ $status -le 1 ] || fail "default areas: exit $status: $(cat "$work/err"; grep -a 'error' "$work/out")"
  grep -q 'target: process files and default areas' "$work/out" || fail "default areas target"
  grep -q 'finished scanning' "$work/out" || fail "default areas did not finish"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "quil_scan_cli: all passed"
