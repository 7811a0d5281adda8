#!/usr/bin/env bash
# quil-scan on a Windows installation mounted on Linux: report first, then
# disable, which renames the samples and blanks their RunOnce values in the
# hive after a backup; found by QUIL_WINDOWS_ROOT and, as root, as a mount.
#   tests/rescue_scan.sh BIN_DIR
set -u
bin=$(cd "$1" && pwd)
work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/quil-rescue.XXXXXX")
mnt=""
cleanup() { [ -n "$mnt" ] && umount "$mnt" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scan() { (cd "$work" && "$bin/quil-scan" --no-summary "$@"); }
mask() {
  sed -e 's/\r$//' \
      -e 's/[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]$/DATE/' "$@"
}
value() { "$bin/quil-test-make-installation" --value "$@"; }

win=$work/win
"$bin/quil-test-make-installation" "$win" >/dev/null || { echo "FAIL: no installation"; exit 1; }
hive=$win/windows/SYSTEM32/Config/software
run_once='Microsoft\Windows\CurrentVersion\RunOnce'
cp -p "$hive" "$work/software.before"

# Report only: the samples of the Startup folder and of both RunOnce keys;
# evil.exe is named by a bare name, a full path and a command.
scan --windows-root "$win" >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 1 ] || fail "report: exit $status: $(cat "$work/err")"
HK='HKEY_LOCAL_MACHINE\Software\'
cat >"$work/expected" <<EXPECTED
Quil Scanner (build 3c)
last update: 2026-12-16
target: Windows installation at $win
action: report only
started scanning DATE

$win	processes: none run in an offline installation
$win/USERS/ann/appdata/Roaming/microsoft/WINDOWS/start menu/Programs/startup/worm.exe	identified as EICAR-Test-File
$win/windows/SYSTEM32/evil.exe	identified as EICAR-Test-File
$win/windows/SYSTEM32/evil.exe	identified as EICAR-Test-File
$win/windows/SYSTEM32/evil.exe	identified as EICAR-Test-File
$win/windows/SYSTEM32/wow.exe	identified as EICAR-Test-File

Your computer is infected! Identified 5 file(s) as maleware.

finished scanning DATE
EXPECTED
mask "$work/out" | diff -u "$work/expected" - || fail "report output"
cmp -s "$hive" "$work/software.before" || fail "report only changed the hive"
[ "$(ls "$win/windows/SYSTEM32/Config")" = software ] || fail "report only left files beside the hive"

# Disable: files renamed, exactly the acted-on values blanked, one backup.
scan -a disable --windows-root "$win" >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 1 ] || fail "disable: exit $status: $(cat "$work/err")"
for f in USERS/ann/appdata/Roaming/microsoft/WINDOWS/start\ menu/Programs/startup/worm \
         windows/SYSTEM32/evil windows/SYSTEM32/wow; do
  [ -f "$win/$f.VIR" ] || fail "not renamed: $f"
done
[ "$(value "$hive" "$run_once" one)" = "1	" ] || fail "one not blanked: $(value "$hive" "$run_once" one)"
[ "$(value "$hive" "WOW6432Node\\$run_once" wow)" = "1	" ] || fail "wow not blanked"
[ "$(value "$hive" "$run_once" two)" = "1	later.exe" ] || fail "two changed"
backups=("$win/windows/SYSTEM32/Config/software.quil-backup-"*)
[ ${#backups[@]} -eq 1 ] && cmp -s "${backups[0]}" "$work/software.before" ||
  fail "no single backup: ${backups[*]}"
grep -qxF "${HK}${run_once}\\one	value blanked in $hive" "$work/out" || fail "no blanked line"
grep -qxF "$hive	backup kept as ${backups[0]}" "$work/out" || fail "no backup line"
# The written hive opens: a new scan reads it without an error, and only
# the renamed file of the Startup folder, walked whole, is left.
scan --windows-root "$win" >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 1 ] && [ "$(grep -c identified "$work/out")" -eq 1 ] &&
  grep -q 'worm.VIR	identified' "$work/out" && ! grep -q error "$work/out" ||
  fail "after disable: exit $status: $(cat "$work/out")"

# RunOnce values awkward to read ahead of the worm's entry: a text that
# reads "[error]", names of 150 and 300 characters, a long file name. Each
# file named and the worm's after them are renamed, and their values
# blanked under their whole names.
rm -rf "$win"
"$bin/quil-test-make-installation" "$win" --awkward-run-once >/dev/null
scan -a disable --windows-root "$win" >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 1 ] || fail "awkward: exit $status: $(cat "$work/err")"
repeat() { printf "%${2}s" "" | tr ' ' "$1"; }
for f in named150 named300 "$(repeat l 120)" after; do
  [ -f "$win/windows/SYSTEM32/$f.VIR" ] || fail "awkward: not renamed: ${f:0:12}"
done
for v in "$(repeat n 150)" "$(repeat n 300)" long worm; do
  [ "$(value "$hive" "$run_once" "$v")" = "1	" ] ||
    fail "awkward: not blanked: ${v:0:12}: $(value "$hive" "$run_once" "$v")"
done
[ "$(value "$hive" "$run_once" stop)" = "1	[error]" ] || fail "awkward: stop changed"
grep -q 'error' "$work/out" && fail "awkward: $(grep 'error' "$work/out")"

# A dirty hive is not written; the file is still renamed.
rm -rf "$win"
"$bin/quil-test-make-installation" "$win" --dirty >/dev/null
cp -p "$hive" "$work/software.before"
scan -a disable --windows-root "$win" >"$work/out" 2>"$work/err"
grep -q 'RunOnce\\one	value not blanked: Windows left the hive dirty' "$work/out" ||
  fail "dirty hive: $(cat "$work/out")"
cmp -s "$hive" "$work/software.before" || fail "a dirty hive was written"
[ -f "$win/windows/SYSTEM32/evil.VIR" ] || fail "the file remedy did not happen"

# A garbage hive: one error line, exit 2.
head -c 5000 /dev/urandom >"$hive"
scan --windows-root "$win" >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] || fail "garbage hive: exit $status"
[ "$(grep -c 'error: the SOFTWARE hive cannot be read' "$work/out")" -eq 1 ] ||
  fail "garbage hive: $(cat "$work/out")"

# Nothing beside the root is read or changed: a RunOnce entry that climbs
# out of the system folder, a Startup folder that is a link out, a folder
# on the way to one that is a link out. Links and ".." resolve as Windows
# would see them: ".." stops at the root, so the climbing entry names the
# root's own outside\victim.exe.
for action in disable remove; do
  rm -rf "$win" "$work/outside"
  "$bin/quil-test-make-installation" "$win" >/dev/null
  sample=$win/windows/SYSTEM32/evil.exe
  out=$work/outside
  mkdir -p "$out/deep" "$out/bob/Roaming/Microsoft/Windows/Start Menu/Programs/Startup" "$win/outside"
  cp "$sample" "$out/victim.exe"; cp "$sample" "$out/deep/victim.exe"
  cp "$sample" "$out/bob/Roaming/Microsoft/Windows/Start Menu/Programs/Startup/victim.exe"
  cp "$sample" "$win/outside/victim.exe"
  "$bin/quil-test-make-installation" --set "$hive" "$run_once" climb ../../../outside/victim.exe
  ann=$win/USERS/ann/appdata/Roaming/microsoft/WINDOWS/start\ menu/Programs/startup
  rm -rf "$ann"; ln -s "$out/deep" "$ann"
  rm -rf "$win/USERS/Bob/AppData"; ln -s "$out/bob" "$win/USERS/Bob/AppData"
  cp "$sample" "$out/lib.dll"; ln -s "$out/lib.dll" "$win/windows/SYSTEM32/linked.dll"
  (cd "$work" && find outside -type f -print0 | sort -z | xargs -0 md5sum) >"$work/outside.before"
  scan -a $action --windows-root "$win" >"$work/out" 2>"$work/err"
  (cd "$work" && find outside -type f -print0 | sort -z | xargs -0 md5sum) | diff "$work/outside.before" - ||
    fail "$action: changed beside the root: $(cat "$work/out")"
  grep -q "$work/outside" "$work/out" && fail "$action: reached beside the root: $(grep "$work/outside" "$work/out")"
  grep -q 'linked.dll	identified' "$work/out" && fail "$action: a link out of the system folder was read"
  [ -e "$win/outside/victim.exe" ] && fail "$action: the climbing entry's file under the root was not acted on"
  [ "$(value "$hive" "$run_once" climb)" = "1	" ] || fail "$action: climb not blanked"
done

# The system folder a link out of the root: not followed, so no hive is
# found there, and nothing beside the root changes.
rm -rf "$win" "$work/outside"
"$bin/quil-test-make-installation" "$win" >/dev/null
mkdir -p "$work/outside"
mv "$win/windows/SYSTEM32" "$work/outside/sys32"
ln -s "$work/outside/sys32" "$win/windows/SYSTEM32"
(cd "$work" && find outside -type f -print0 | sort -z | xargs -0 md5sum) >"$work/outside.before"
scan -a disable --windows-root "$win" >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] || fail "system folder link: exit $status"
grep -q 'error: the SOFTWARE hive cannot be read' "$work/out" || fail "system folder link: $(cat "$work/out")"
(cd "$work" && find outside -type f -print0 | sort -z | xargs -0 md5sum) | diff "$work/outside.before" - ||
  fail "system folder link: changed beside the root"
rm -rf "$work/outside"

# A pipe in a hive's place holds no scan: one error line, and the scan
# goes on and ends.
for which in software ntuser; do
  rm -rf "$win"
  "$bin/quil-test-make-installation" "$win" >/dev/null
  if [ $which = software ]; then
    pipe=$hive; line="$win	error: the SOFTWARE hive cannot be read (not a plain file)"
  else
    pipe=$win/USERS/ann/NTUSER.DAT; line="$pipe	error: the user hive cannot be read (not a plain file)"
  fi
  rm -f "$pipe"; mkfifo "$pipe"
  (cd "$work" && timeout 60 "$bin/quil-scan" --no-summary --windows-root "$win") >"$work/out" 2>"$work/err"; status=$?
  [ $status -eq 2 ] || fail "pipe as $which: exit $status"
  grep -qxF "$line" "$work/out" && grep -q '^finished scanning' "$work/out" ||
    fail "pipe as $which: $(cat "$work/out")"
done
[ "$(grep -c identified "$work/out")" -eq 4 ] || fail "pipe as ntuser: the rest not scanned: $(cat "$work/out")"

# The same installation named twice, by its path and by a link to it, is
# scanned once.
rm -rf "$win"
"$bin/quil-test-make-installation" "$win" >/dev/null
ln -sfn "$win" "$work/link-to-win"
scan --windows-root "$win" --windows-root "$work/link-to-win" >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 1 ] || fail "named twice: exit $status"
[ "$(grep -c '^target: Windows installation at' "$work/out")" -eq 1 ] &&
  [ "$(grep -c identified "$work/out")" -eq 5 ] || fail "named twice: $(cat "$work/out")"
rm -f "$work/link-to-win"

# Another program changes the hive while the scan runs (here while it
# holds the hive's folder locked, so that the change surely comes between
# the scan's load and its write): the scan does not write its older hive
# over that change.
rm -rf "$win"
"$bin/quil-test-make-installation" "$win" >/dev/null
config=$win/windows/SYSTEM32/Config
rm -f "$work/locked" "$work/go"
flock "$config" sh -c "touch '$work/locked'; while [ ! -e '$work/go' ]; do sleep 0.05; done" &
holder=$!
while [ ! -e "$work/locked" ]; do sleep 0.05; done
: >"$work/out"
scan -a disable --windows-root "$win" >"$work/out" 2>"$work/err" &
scanner=$!
for _ in $(seq 600); do
  grep -q 'SYSTEM32/evil.exe	identified' "$work/out" 2>/dev/null && break
  sleep 0.05
done
"$bin/quil-test-make-installation" --set "$hive" "$run_once" other changed
touch "$work/go"
wait $holder
wait $scanner; status=$?
[ $status -eq 1 ] || fail "changed hive: exit $status"
grep -q 'RunOnce\\one	value not blanked: the hive changed during the scan' "$work/out" ||
  fail "changed hive: $(cat "$work/out")"
[ "$(value "$hive" "$run_once" other)" = "1	changed" ] || fail "changed hive: the other change was lost"
[ "$(value "$hive" "$run_once" one)" = "1	evil.exe" ] || fail "changed hive: one was written"
[ "$(ls "$config")" = software ] || fail "changed hive: left $(ls "$config")"

# Ctrl+C twice while the hive is being written (here: while the write
# waits for the folder's lock) ends the scan only once the write is done:
# the new hive whole, the backup whole, no temporary file.
rm -rf "$win"
"$bin/quil-test-make-installation" "$win" >/dev/null
cp -p "$hive" "$work/software.before"
rm -f "$work/locked" "$work/go"
flock "$config" sh -c "touch '$work/locked'; while [ ! -e '$work/go' ]; do sleep 0.05; done" &
holder=$!
while [ ! -e "$work/locked" ]; do sleep 0.05; done
: >"$work/out"
# Reading ahead on workers: a signal must still wait for the write.
(cd "$work" && exec "$bin/quil-scan" --no-summary --jobs 8 -a disable --windows-root "$win") >"$work/out" 2>"$work/err" &
scanner=$!
for _ in $(seq 600); do
  grep -q 'SYSTEM32/evil.exe	identified' "$work/out" 2>/dev/null && break
  sleep 0.05
done
sleep 0.2
kill -INT $scanner; sleep 0.1; kill -INT $scanner
touch "$work/go"
wait $holder
wait $scanner
[ "$(value "$hive" "$run_once" one)" = "1	" ] || fail "interrupted write: one not blanked: $(cat "$work/out")"
backups=("$config/software.quil-backup-"*)
[ ${#backups[@]} -eq 1 ] && cmp -s "${backups[0]}" "$work/software.before" ||
  fail "interrupted write: no whole backup: $(ls "$config")"
[ "$(ls "$config" | grep -c quil-new)" -eq 0 ] || fail "interrupted write: left $(ls "$config")"

# A file size limit smaller than the hive: the backup cannot be written,
# which is one line; the scan ends with its summary, and the hive and its
# folder are as they were.
rm -rf "$win"
"$bin/quil-test-make-installation" "$win" >/dev/null
cp -p "$hive" "$work/software.before"
(ulimit -f 4; scan -a disable --windows-root "$win") >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 1 ] || fail "file size limit: exit $status"
grep -q 'RunOnce\\one	value not blanked: no backup could be made (file too large)' "$work/out" &&
  grep -q '^Your computer is infected!' "$work/out" || fail "file size limit: $(cat "$work/out")"
cmp -s "$hive" "$work/software.before" || fail "file size limit: the hive changed"
[ "$(ls "$win/windows/SYSTEM32/Config")" = software ] ||
  fail "file size limit: left $(ls "$win/windows/SYSTEM32/Config")"

# Found without --windows-root: named, and as a mount (root only).
rm -rf "$win"
"$bin/quil-test-make-installation" "$win" >/dev/null
(cd "$work" && QUIL_SYSTEM_DIR="$work" QUIL_WINDOWS_ROOT="$win" "$bin/quil-scan" --no-summary) \
  >"$work/out" 2>"$work/err"
grep -qx 'target: process files and default areas' "$work/out" || fail "named: no default-areas line"
grep -qxF "target: Windows installation at $win" "$work/out" || fail "named: no target line"
grep -q 'wow.exe	identified' "$work/out" || fail "named: not scanned"
(cd "$work" && env -u QUIL_WINDOWS_ROOT "$bin/quil-scan" --no-summary) >"$work/out" 2>"$work/err"
grep -qx 'No Windows installation found: the start-up places were not scanned.' "$work/out" ||
  fail "none found: $(cat "$work/out")"
grep -q 'Registry\|Error accessing' "$work/out" "$work/err" && fail "registry errors shown"
if [ "$(id -u)" -eq 0 ] && mkdir "$work/mnt" && mount --bind "$win" "$work/mnt" 2>/dev/null; then
  mnt=$work/mnt
  (cd "$work" && env -u QUIL_WINDOWS_ROOT "$bin/quil-scan" --no-summary) >"$work/out" 2>"$work/err"
  grep -qxF "target: Windows installation at $mnt" "$work/out" || fail "mount not found: $(cat "$work/out")"
  umount "$mnt"; mnt=""
else
  echo "bind mount skipped: not root"
fi

# Places of a 64-bit installation and entries that name their program by a
# path, in quotes, with arguments or variables.
wow64_and_full_paths() {
  rm -rf "$win"
  "$bin/quil-test-make-installation" "$win" >/dev/null
  local sys32=$win/windows/SYSTEM32 sys64=$win/windows/SysWOW64
  local set="$bin/quil-test-make-installation --set $hive"
  # The 32-bit view's wow.exe lies in SysWOW64, as do 32-bit libraries.
  mkdir -p "$sys64"
  mv "$sys32/wow.exe" "$sys64/wow.exe"
  cp "$sys64/wow.exe" "$sys64/w32.dll"
  cp "$sys32/evil.exe" "$sys32/worm2.exe"
  mkdir -p "$win/Program Files/x"
  cp "$sys32/evil.exe" "$win/Program Files/x/worm.exe"
  $set "$run_once" quoted '"%SystemRoot%\System32\worm2.exe" /run'
  $set "$run_once" spaced 'C:\Program Files\x\worm.exe -q'
  $set "$run_once" drive 'D:\tools\x.exe'
  $set "$run_once" unset '%QUILNOPE%\x.exe'
  scan -a disable --windows-root "$win" >"$work/out" 2>"$work/err"; status=$?
  # Two entries cannot be resolved: not examined.
  [ $status -eq 2 ] || fail "wow64: exit $status: $(cat "$work/err")"
  for f in "$sys64/wow" "$sys64/w32" "$sys32/worm2" "$win/Program Files/x/worm"; do
    [ -f "$f.VIR" ] || fail "wow64: not renamed: $f"
  done
  [ "$(value "$hive" "WOW6432Node\\$run_once" wow)" = "1	" ] || fail "wow64: wow not blanked"
  for v in quoted spaced; do
    [ "$(value "$hive" "$run_once" "$v")" = "1	" ] || fail "wow64: $v not blanked"
  done
  grep -qxF "${HK}${run_once}\\drive	error: cannot resolve D:\\tools\\x.exe (it lies outside the installation)" "$work/out" ||
    fail "wow64: no line for another drive: $(cat "$work/out")"
  grep -qxF "${HK}${run_once}\\unset	error: cannot resolve %QUILNOPE%\\x.exe (%QUILNOPE% is not set)" "$work/out" ||
    fail "wow64: no line for an unset variable"
  [ "$(value "$hive" "$run_once" drive)" = '1	D:\tools\x.exe' ] || fail "wow64: drive changed"
  # SysWOW64's libraries are walked too.
  grep -q "^$sys64/w32.dll	identified" "$work/out" || fail "wow64: SysWOW64 not walked"
}
wow64_and_full_paths

# A rescue clean in one run: the start-up places, then PATHs named with
# --windows-root, and with --full the whole drive.
rescue_with_paths() {
  rm -rf "$win" "$work/extra"
  "$bin/quil-test-make-installation" "$win" >/dev/null
  mkdir -p "$work/extra" "$win/Temp"
  cp "$win/windows/SYSTEM32/evil.exe" "$work/extra/x.exe"
  cp "$win/windows/SYSTEM32/evil.exe" "$win/Temp/y.exe"
  scan --windows-root "$win" extra >"$work/out" 2>"$work/err"; status=$?
  [ $status -eq 1 ] && grep -q "^target: Windows installation at $win\$" "$work/out" &&
    grep -q "^target: $work/extra\$" "$work/out" &&
    grep -q "^$work/extra/x.exe	identified" "$work/out" ||
    fail "root and PATH: exit $status: $(cat "$work/out" "$work/err")"
  grep -q 'Temp/y.exe' "$work/out" && fail "root and PATH: the drive was walked without --full"
  scan --windows-root "$win" --full >"$work/out" 2>"$work/err"; status=$?
  [ $status -eq 1 ] && grep -q "^$win/Temp/y.exe	identified" "$work/out" ||
    fail "--full: exit $status: $(cat "$work/out" "$work/err")"
  scan --full extra >"$work/out" 2>"$work/err"; status=$?
  [ $status -eq 2 ] || fail "--full without --windows-root: exit $status"
}
rescue_with_paths

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "rescue_scan: all passed"
