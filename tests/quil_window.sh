#!/usr/bin/env bash
# The window program as a user drives it, in a real window on an X display
# (run it under xvfb-run): a custom-path scan of a folder holding the test
# file, started by a click and again by Enter, the options dialog and the
# prompt dialog, with screenshots. Escape closes no window; Enter presses
# the focused button.
#   tests/quil_window.sh BIN_DIR SCREENSHOT_DIR [RUNNER]
# RUNNER runs the program (the Wine wrapper for the Windows build).
set -u
bin=$(cd "$1" && pwd)
shots=$2
runner=${3:-}
exe=quil
[ -n "$runner" ] && exe=quil.exe
name=${exe%.exe}
mkdir -p "$shots"
if [ -n "$runner" ]; then
  # Under Wine the tree lies on drive C: of the prefix, so that the path box
  # keeps its "C:\" and only unshifted keys need typing (Wine loses the
  # shift state of synthetic keys).
  work="$(dirname "$runner")/wineprefix/drive_c/quil-window-$$"
  mkdir -p "$work"
else
  work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/quil-window.XXXXXX")
fi
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$pid" ] && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The program with its database, times kept.
cp -p "$bin/$exe" "$bin/quil.sig" "$bin/quil.chk" "$work/" || fail "copy"
mkdir -p "$work/tree/sub"
$runner "$bin/quil-test-make-sample${exe#quil}" "$work/tree/sub/sample.com" >/dev/null 2>&1 ||
  fail "sample"
printf 'harmless\n' >"$work/tree/notes.txt"

(cd "$work" && exec $runner "./$exe") >"$work/out.log" 2>&1 &
pid=$!

wid=$(timeout 60 xdotool search --sync --onlyvisible --name 'Quil Scanner \(build 3c\)' | head -1)
[ -n "$wid" ] || fail "the main window did not appear"
sleep 1

# Client coordinates from twips: the window may carry a frame around its
# 639 x 245 pixel client area.
eval "$(xdotool getwindowgeometry --shell "$wid")"
bx=$(( (WIDTH - 639) / 2 )); [ $bx -lt 0 ] && bx=0
by=$(( HEIGHT - 245 - bx )); [ $by -lt 0 ] && by=0
click() {  # click TWIPS_X TWIPS_Y [WINDOW BX BY]
  local w=${3:-$wid} ox=${4:-$bx} oy=${5:-$by}
  xdotool mousemove --window "$w" $(( ox + $1 / 15 )) $(( oy + $2 / 15 )) click 1
  sleep 0.5
}
shot() { import -window root "$shots/$1.png" 2>/dev/null || fail "screenshot $1"; }

wait_log() {  # wait_log COUNT: until quil.log holds COUNT finished lines
  for _ in $(seq 1 120); do
    [ "$(grep -c 'finished scanning' "$work/quil.log" 2>/dev/null)" -ge "$1" ] && return 0
    sleep 0.5
  done
  fail "the scan did not finish; log: $(cat "$work/quil.log" 2>/dev/null)"
}

press() {  # press WINDOW KEY
  xdotool key --window "$1" "$2"
  sleep 1
}
shown() {  # shown WINDOW: the window is still mapped and the program runs
  kill -0 "$pid" 2>/dev/null && xdotool search --onlyvisible --name "$1" >/dev/null
}
gone() {  # gone WINDOW: the window is unmapped within a while (Wine is slow)
  for _ in $(seq 1 20); do
    xdotool search --onlyvisible --name "$1" >/dev/null || return 0
    sleep 0.5
  done
  return 1
}

shot idle
press "$wid" Escape
shown 'Quil Scanner \(build 3c\)' || fail "Escape closed the main window"

# custom path, report only, the tree typed into the path box, start
click 330 667                      # WoScannen(1)
click 3090 427                     # WasTun(0): report only
click 1520 997                     # CustomPath
if [ -n "$runner" ]; then
  xdotool key --window "$wid" End
  xdotool type --window "$wid" --delay 20 "quil-window-$$\\tree"
else
  xdotool key --window "$wid" Home shift+End BackSpace
  xdotool type --window "$wid" --delay 20 "$work/tree"
fi
sleep 0.5
click 8587 367                     # Starte
wait_log 1
sleep 1
shot scan-finished

grep -q "identified as EICAR-Test-File" "$work/quil.log" || fail "no hit line: $(cat "$work/quil.log")"
grep -q "Your computer is infected! Identified 1 file(s) as maleware." "$work/quil.log" ||
  fail "no summary: $(cat "$work/quil.log")"
grep -q "action: report only" "$work/quil.log" || fail "wrong action"
[ -f "$work/tree/sub/sample.com" ] || fail "report only touched the file"

# Enter on the start button, which kept the focus, scans again
rm -f "$work/quil.log"
press "$wid" Return
wait_log 1
grep -q "action: report only" "$work/quil.log" || fail "Enter started no scan"

# the options dialog: Escape leaves it open, Enter presses OK
click 6727 457                     # advanced
owid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Advanced Options$' | head -1)
[ -n "$owid" ] || fail "the options dialog did not appear"
sleep 1
shot options
press "$owid" Escape
shown '^Advanced Options$' || fail "Escape closed the options dialog"
press "$owid" Return
gone '^Advanced Options$' || fail "Enter did not close the options dialog"

# the prompt dialog
click 3090 667                     # WasTun(1): prompt user
click 8587 367                     # Starte
pwid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quil Scanner$' | head -1)
[ -n "$pwid" ] || fail "the prompt dialog did not appear"
sleep 1
shot prompt
press "$pwid" Escape
shown '^Quil Scanner$' || fail "Escape closed the prompt dialog"
# the rename button has the focus: Enter renames
press "$pwid" Return
wait_log 1
sleep 1
grep -q "action: prompt user" "$work/quil.log" || fail "the prompt scan did not run"
grep -q "^file renamed" "$work/quil.log" || fail "Enter did not rename: $(cat "$work/quil.log")"
[ -f "$work/tree/sub/sample.VIR" ] || fail "no sample.VIR"

echo "quil_window: passed ($name)"
