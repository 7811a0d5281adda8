#!/usr/bin/env bash
# quil-scan against the least trustworthy trees and databases a user has:
# link loops and links out of the tree, pipes, sockets and devices,
# unreadable and oddly named files, nesting past PATH_MAX, files changing
# under the scan, sizes past 32 bits, remedies that must lose nothing, and
# damaged or forged databases and log files. Every scan runs under a time
# limit; a hang, a crash, a file met twice, a missing or wrong line, or a
# file changed that should not be fails.
#   tests/hostile_tree.sh BIN_DIR [RUNNER]
# With RUNNER (the Wine runner of the win64 build) only what a Windows file
# system can hold runs; links, pipes, sockets, devices and permissions are
# Linux's.
set -u
export LC_ALL=C
bin=$(cd "$1" && pwd)
runner=${2:-}
# Scans run from inside the work folder.
[ -f "$runner" ] && runner=$(cd "$(dirname "$runner")" && pwd)/$(basename "$runner")
ext=""
[ -n "$runner" ] && ext=".exe"
linux=1
[ -n "$runner" ] && linux=0
# -P: the scanner prints the folder it resolved, never a link to it.
work=$(cd "$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/quil-hostile.XXXXXX")" && pwd -P)
background=()
cleanup() {
  local p
  for p in "${background[@]}"; do
    kill "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  [ -n "${immutable:-}" ] && chattr -i "$immutable" 2>/dev/null
  chmod -R u+rwX "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
# QUIL_SCAN_JOBS=N: every scan reads N files ahead (--jobs N); nothing
# expected changes.
jobs=()
[ -n "${QUIL_SCAN_JOBS:-}" ] && jobs=(--jobs "$QUIL_SCAN_JOBS")
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIP: $*"; }
is_root() { [ "$(id -u)" -eq 0 ]; }

# A path as the program prints it: Wine shows our folders on drive Z: with
# backslashes.
shown() {
  if [ -n "$runner" ]; then
    local p="Z:$1"
    printf '%s' "${p//\//\\}"
  else
    printf '%s' "$1"
  fi
}
# Standard output writes control characters in names as \xNN, so that a
# name cannot split or forge a line; on Linux also bytes that are no UTF-8.
printable() {
  local s=$1
  s=${s//$'\n'/'\x0A'}
  s=${s//$'\r'/'\x0D'}
  s=${s//$'\e'/'\x1B'}
  s=${s//$'\t'/'\x09'}
  if [ -z "$runner" ]; then
    s=${s//$'\xff'/'\xFF'}
    s=${s//$'\xfe'/'\xFE'}
  fi
  printf '%s' "$s"
}
hit() { printf '%s\tidentified as EICAR-Test-File' "$(printable "$(shown "$1")")"; }
error_line() { printf '%s\t%s' "$(printable "$(shown "$1")")" "$2"; }

# scan_raw NAME ARGS...: quil-scan run in $work within $limit seconds
# (with the command prefix in the array `as`, if any); its output in
# NAME.out and NAME.err, Wine's CR LF line ends taken out, its exit status
# in $status. scan also fails a hang or a crash at once.
as=()
limit=60
scan_raw() {
  local name=$1
  shift
  (cd "$work" && exec "${as[@]}" timeout "$limit" $runner "$bin/quil-scan$ext" "${jobs[@]}" --no-summary "$@") \
    >"$work/$name.out" 2>"$work/$name.err"
  status=$?
  sed -i 's/\r$//' "$work/$name.out" "$work/$name.err"
}
scan() {
  scan_raw "$@"
  if [ $status -eq 124 ]; then
    fail "$1: no end within $limit s"
  elif [ $status -gt 2 ]; then
    fail "$1: exit $status: $(head -c 300 "$work/$1.err")"
  fi
}

# What the walk logged: the lines between the header and the summary, but
# the count of what was not examined.
body() {
  sed -n '/^started scanning /,/^Your computer /p' "$work/$1.out" |
    sed -e '1,2d' -e '$d' | sed '$d' | grep -v '^Not examined: ' || true
}

# expect_scan NAME STATUS EXPECTED-LINES [NOT-EXAMINED]: the exit status, a
# closing line, exactly these lines from the walk, in this order, and the
# count of items not examined before the summary (none when 0 or left out).
expect_scan() {
  [ "$status" -eq "$2" ] || fail "$1: exit $status, expected $2: $(head -c 300 "$work/$1.err")"
  tail -1 "$work/$1.out" | grep -q '^finished scanning ' || fail "$1: no closing line"
  local counted
  counted=$(sed -n 's/^Not examined: \([0-9]*\) item(s); see the error lines above\.$/\1/p' "$work/$1.out")
  [ "${counted:-0}" = "${4:-0}" ] ||
    fail "$1: ${counted:-0} item(s) not examined, expected ${4:-0}"
  if [ "$(body "$1")" != "$3" ]; then
    fail "$1: the walk logged other lines (- expected, + logged)"
    diff <(printf '%s\n' "$3") <(body "$1") | head -40 | cat -A | cut -c1-160
  fi
}

# Everything a scan must leave alone: names, types, modes, sizes,
# modification times and link targets of every entry, and the bytes of
# every regular file up to 64 MiB (the sparse giants by size and time).
manifest() {
  (
    cd "$1" || exit
    find . -printf '%p\t%y %m %s %T@ %l\0' 2>&1 | sort -z
    find . -type f -size -64M -print0 2>/dev/null | sort -z |
      xargs -0 -r sha256sum -- 2>&1
  ) | sha256sum
}

# report_only NAME TREE ARGS...: a report-only scan of TREE (relative to
# $work), every file offered and clean ones listed, changes nothing there.
report_only() {
  local name=$1 tree=$2
  shift 2
  local before
  before=$(manifest "$work/$tree")
  scan "$name" --list-clean -l "$name.log" "$@" "$tree"
  [ "$(manifest "$work/$tree")" = "$before" ] || fail "$name: a report-only scan changed the tree"
}

# The sample is made once by the program built for this platform; trees
# get copies.
$runner "$bin/quil-test-make-sample$ext" "$work/sample.com" >/dev/null 2>&1 ||
  { echo "FAIL: quil-test-make-sample"; exit 1; }
put() { cp "$work/sample.com" "$1"; }

# A database whose second signature admits files of any size, 0 included,
# so every file is opened; its checksum matches nothing real (the first
# of two blocks is full, so it never sums to 0).
printf '2026-12-16\nEICAR-Test-File\t68\t128\t1\t68\t100272FE\nAny\t0\t2147483647\t0\t0\t1000000010000000\n' \
  >"$work/any.tsv"
(cd "$work" && $runner "$bin/quil-sigtool$ext" make any.tsv any.sig --check any.chk) \
  >/dev/null 2>&1 || fail "make any.sig"
any=(--database any.sig --check any.chk)

# ---------------------------------------------------------------------
# Folder links that loop or lead out of the tree are not entered: the
# walk ends, and no file is listed twice or from outside.
case_link_loops() {
  local t=$work/loops
  local T=$t/tree
  mkdir -p "$T/a" "$T/loop" "$t/outside/sub"
  echo one >"$T/f1"
  echo two >"$T/a/f2"
  echo three >"$t/outside/sub/o.txt"
  ln -s .. "$T/loop/up"
  ln -s ../loop "$T/loop/self"
  ln -s "$t/outside" "$T/out"
  ln -s loopb "$T/loopa"
  ln -s loopa "$T/loopb"
  ln -s nowhere "$T/dangling"
  scan loops --list-clean -l loops.log loops/tree
  # A link to nothing has nothing to examine; links in a loop cannot be
  # examined, and say so.
  expect_scan loops 2 "$(error_line "$T/loopa" "error: path not found")
$(error_line "$T/loopb" "error: path not found")
$(printf '%s\n' "$T/f1" "$T/a/f2")" 2
}

# held_scan NAME SWAP ARGS...: quil-scan with standard output a pipe that
# is read only once the scan is held on it (its log NAME.log stops
# growing) and the function SWAP has changed the tree under it.
held_scan() {
  local name=$1 swap=$2 pid before=-1 now=0
  shift 2
  mkfifo "$work/$name.pipe"
  (cd "$work" && exec timeout "$limit" "$bin/quil-scan" "${jobs[@]}" --no-summary -l "$name.log" "$@") \
    >"$work/$name.pipe" 2>"$work/$name.err" &
  pid=$!
  background+=("$pid")
  exec 4<"$work/$name.pipe"
  for _ in $(seq 1 200); do [ -s "$work/$name.log" ] && break; sleep 0.05; done
  while [ "$now" != "$before" ]; do
    before=$now
    sleep 0.2
    now=$(wc -l <"$work/$name.log")
  done
  "$swap"
  cat <&4 >"$work/$name.out"
  exec 4<&-
  wait "$pid"
  status=$?
}

# A folder of the tree swapped for a link to a folder outside it while
# the scan is held, before the walk enters it or while it is in it: the
# walk never follows the link, and the remedies act on the file that was
# identified, in the folder that was walked. Outside, nothing changes.
swap_z() { mv "$swap_tree/z" "$swap_tree/z.moved" && ln -s "$swap_out" "$swap_tree/z"; }
case_swapped_folders() {
  local action when t T before moved
  for action in remove disable; do
    for when in before-entering while-in; do
      t=$work/swap-$action-$when
      T=$t/tree
      swap_tree=$T
      swap_out=$t/outside
      mkdir -p "$T/a" "$T/z" "$swap_out"
      put "$swap_out/evil.com"
      echo keep >"$swap_out/keep.txt"
      put "$T/z/evil.com"
      # Enough clean lines to fill the pipe, in the folder where the scan
      # is to be held: a/ comes before z/, and in z/ the a files before
      # evil.com.
      if [ $when = before-entering ]; then
        (cd "$T/a" && touch $(seq -f 'x%04g' 3000))
      else
        (cd "$T/z" && touch $(seq -f 'a%04g' 3000))
      fi
      before=$(manifest "$swap_out")
      held_scan "swap-$action-$when" swap_z -a "$action" --list-clean "${any[@]}" "$T"
      [ "$(manifest "$swap_out")" = "$before" ] ||
        fail "swap-$action-$when: the folder outside the tree changed"
      moved=$T/z.moved
      if [ $when = before-entering ]; then
        [ $status -eq 2 ] || fail "swap-$action-$when: exit $status, expected 2"
        grep -qxF "$(error_line "$T/z/" "error: folder changed since it was listed")" \
          "$work/swap-$action-$when.out" ||
          fail "swap-$action-$when: no line for the swapped folder: $(tail -5 "$work/swap-$action-$when.out")"
        [ -f "$moved/evil.com" ] || fail "swap-$action-$when: a file in a folder not entered changed"
      else
        [ $status -eq 1 ] || fail "swap-$action-$when: exit $status, expected 1"
        grep -qxF "$(hit "$T/z/evil.com")" "$work/swap-$action-$when.out" ||
          fail "swap-$action-$when: evil.com not identified"
        [ ! -e "$moved/evil.com" ] || fail "swap-$action-$when: the identified file is still there"
        if [ $action = disable ]; then
          [ -f "$moved/evil.VIR" ] || fail "swap-$action-$when: no evil.VIR where the file was"
        fi
      fi
      tail -1 "$work/swap-$action-$when.out" | grep -q '^finished scanning ' ||
        fail "swap-$action-$when: no closing line"
    done
  done
}

# A link in the tree to a matching file outside it: the link may go or be
# renamed, the file outside never.
case_link_out() {
  local t=$work/linkout
  local T=$t/tree
  mkdir -p "$T" "$t/outside"
  put "$t/outside/evil.com"
  echo keep >"$t/outside/clean.txt"
  touch -d '2020-01-02 03:04:05' "$t/outside/evil.com"
  ln -s ../outside/evil.com "$T/link.com"
  ln -s ../outside "$T/outdir"
  local before action outcome
  before=$(manifest "$t/outside")
  report_only linkout-report linkout/tree
  for action in remove disable; do
    outcome="file deleted"
    [ $action = disable ] && outcome="file renamed"
    scan "linkout-$action" -a $action -l linkout.log linkout/tree
    expect_scan "linkout-$action" 1 "$(hit "$T/link.com")
$outcome"
    [ "$(manifest "$t/outside")" = "$before" ] ||
      fail "linkout-$action: the file outside the tree changed"
    if [ $action = remove ]; then
      [ -L "$T/link.com" ] && fail "linkout-remove: the link stayed"
    else
      [ "$(readlink "$T/link.VIR")" = ../outside/evil.com ] ||
        fail "linkout-disable: the link was not renamed"
      rm -f "$T/link.VIR"
    fi
    ln -sf ../outside/evil.com "$T/link.com"
  done
}

# Pipes without a writer, a socket and devices, offered because their size
# 0 fits a window: refused without being opened, and nothing waits.
case_special_files() {
  local T=$work/special/tree
  mkdir -p "$T"
  local names=()
  if is_root; then
    mknod "$T/chr-null" c 1 3 && mknod "$T/chr-zero" c 1 5 && names+=(chr-null chr-zero)
  else
    skip "special: device nodes need root; links to /dev/null and /dev/zero stand in"
  fi
  ln -s /dev/null "$T/dev-null"
  ln -s /dev/zero "$T/dev-zero"
  mkfifo "$T/fifo"
  ln -s fifo "$T/fifo-link"
  names+=(dev-null dev-zero fifo fifo-link)
  if command -v python3 >/dev/null &&
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$T/sock"; then
    names+=(sock)
  else
    skip "special: no python3 to make a UNIX socket"
  fi
  local expected=() n
  for n in "${names[@]}"; do expected+=("$(error_line "$T/$n" "path/file access error")"); done
  report_only special-report special/tree "${any[@]}"
  expect_scan special-report 2 "$(for n in "${names[@]}"; do
    error_line "$T/$n" "path/file access error"; echo; done)" ${#names[@]}
  scan special -a remove "${any[@]}" -l special.log special/tree
  expect_scan special 2 "$(printf '%s\n' "${expected[@]}")" ${#names[@]}
  for n in "${names[@]}"; do
    [ -e "$T/$n" ] || [ -L "$T/$n" ] || fail "special: $n is gone"
  done
}

# Unreadable files and folders, and remedies the folder's permissions
# refuse. Root passes every permission check, so as root the scan runs as
# nobody.
case_unreadable() {
  if is_root; then
    if ! command -v setpriv >/dev/null; then
      skip "unreadable: running as root without setpriv, permissions do not bite"
      return
    fi
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  fi
  local t=$work/unreadable
  local T=$t/tree
  mkdir -p "$T/a-locked" "$T/b-open" "$T/c-noexec" "$T/d-readonly" "$T/z"
  put "$T/a-locked/evil.com"
  put "$T/b-open/evil.com"
  put "$T/c-noexec/evil.com"
  put "$T/d-readonly/evil.com"
  put "$T/noread.com"
  put "$T/z/after.com"
  chmod 777 "$t" "$T/b-open" "$T/z"
  chmod 000 "$T/a-locked" "$T/noread.com"
  chmod 644 "$T/c-noexec"
  chmod 555 "$T/d-readonly"
  chmod 755 "$work"
  if ! "${as[@]}" test -x "$bin/quil-scan" -a -r "$bin/quil.sig" -a -w "$t"; then
    skip "unreadable: the scanner or the tree is out of the unprivileged user's reach"
    as=()
    return
  fi
  # A folder that cannot be listed and a file in a folder that cannot be
  # entered each get a line and count; what can be listed goes on.
  local before
  before=$(manifest "$T")
  scan unreadable-report -l unreadable/report.log unreadable/tree
  [ "$(manifest "$T")" = "$before" ] || fail "unreadable-report: a report-only scan changed the tree"
  local unlisted
  unlisted="$(error_line "$T/noread.com" "access denied")
$(error_line "$T/a-locked/" "error: access denied")"
  expect_scan unreadable-report 2 "$unlisted
$(hit "$T/b-open/evil.com")
$(error_line "$T/c-noexec/evil.com" "error: access denied")
$(hit "$T/d-readonly/evil.com")
$(hit "$T/z/after.com")" 3
  scan unreadable-remove -a remove -l unreadable/remove.log unreadable/tree
  expect_scan unreadable-remove 2 "$unlisted
$(hit "$T/b-open/evil.com")
file deleted
$(error_line "$T/c-noexec/evil.com" "error: access denied")
$(hit "$T/d-readonly/evil.com")
unable to delete file (access denied)
$(hit "$T/z/after.com")
file deleted" 3
  scan unreadable-disable -a disable -l unreadable/disable.log unreadable/tree/d-readonly
  expect_scan unreadable-disable 1 "$(hit "$T/d-readonly/evil.com")
unable to rename file (access denied)"
  as=()
  local f
  chmod -R u+rwX "$T"
  for f in a-locked/evil.com c-noexec/evil.com noread.com; do
    cmp -s "$work/sample.com" "$T/$f" || fail "unreadable: $f changed"
  done
  cmp -s "$work/sample.com" "$T/d-readonly/evil.com" || fail "unreadable: d-readonly/evil.com lost"
}

# Read-only matching files. A file's read-only mode does not keep it on
# Linux (the folder decides), and does on Windows; the immutable flag keeps
# it even from root.
case_read_only() {
  local T=$work/readonly/tree
  mkdir -p "$T"
  put "$T/evil.com"
  if [ $linux = 1 ]; then
    chmod 444 "$T/evil.com"
  else
    $runner attrib +r "$(shown "$T/evil.com")" >/dev/null 2>&1
  fi
  report_only readonly-report readonly/tree
  expect_scan readonly-report 1 "$(hit "$T/evil.com")"
  if [ $linux = 1 ]; then
    scan readonly-disable -a disable -l readonly.log readonly/tree
    expect_scan readonly-disable 1 "$(hit "$T/evil.com")
file renamed"
    cmp -s "$work/sample.com" "$T/evil.VIR" || fail "readonly-disable: evil.VIR is not the file"
    mv "$T/evil.VIR" "$T/evil.com"
    scan readonly-remove -a remove -l readonly.log readonly/tree
    expect_scan readonly-remove 1 "$(hit "$T/evil.com")
file deleted"
    [ -e "$T/evil.com" ] && fail "readonly-remove: said deleted, but the file is there"
    put "$T/evil.com"
    if chattr +i "$T/evil.com" 2>/dev/null; then
      immutable=$T/evil.com
      scan immutable-remove -a remove -l readonly.log readonly/tree
      expect_scan immutable-remove 1 "$(hit "$T/evil.com")
unable to delete file (access denied)"
      scan immutable-disable -a disable -l readonly.log readonly/tree
      expect_scan immutable-disable 1 "$(hit "$T/evil.com")
unable to rename file (access denied)"
      chattr -i "$T/evil.com"
      immutable=""
      cmp -s "$work/sample.com" "$T/evil.com" || fail "immutable: the file changed"
    else
      skip "immutable: this file system has no immutable flag"
    fi
  else
    scan readonly-remove -a remove -l readonly.log readonly/tree
    expect_scan readonly-remove 1 "$(hit "$T/evil.com")
unable to delete file (access denied)"
    cmp -s "$work/sample.com" "$T/evil.com" || fail "readonly-remove: the file changed"
    scan readonly-disable -a disable -l readonly.log readonly/tree
    expect_scan readonly-disable 1 "$(hit "$T/evil.com")
file renamed"
    cmp -s "$work/sample.com" "$T/evil.VIR" || fail "readonly-disable: evil.VIR is not the file"
  fi
}

# The .VIR name is taken: by another file, a folder, a dangling link, or a
# second match. Nothing is replaced: each match takes the first free
# numbered name, and the second match, whose .VIR name is its own name,
# stays as it is.
case_taken_vir() {
  local T=$work/taken/tree
  mkdir -p "$T/file" "$T/folder/evil.VIR" "$T/twin"
  put "$T/file/evil.com"
  echo precious >"$T/file/evil.VIR"
  put "$T/folder/evil.com"
  echo inside >"$T/folder/evil.VIR/keep.txt"
  put "$T/twin/evil.com"
  put "$T/twin/evil.VIR"
  local taken="unable to rename file (file already exists)"
  local numbered="file renamed as evil.VIR.1"
  local expected folders="file folder twin"
  expected="$(hit "$T/file/evil.com")
$numbered
$(hit "$T/folder/evil.com")
$numbered"
  if [ $linux = 1 ]; then
    mkdir -p "$T/link"
    put "$T/link/evil.com"
    ln -s nowhere "$T/link/evil.VIR"
    # A link to nothing is no file to examine, but its name is taken.
    expected="$expected
$(hit "$T/link/evil.com")
$numbered"
    folders="$folders link"
  fi
  expected="$expected
$(hit "$T/twin/evil.com")
$numbered
$(hit "$T/twin/evil.VIR")
$taken"
  report_only taken-report taken/tree
  scan taken -a disable -l taken.log taken/tree
  expect_scan taken 1 "$expected"
  local d
  for d in $folders; do
    [ -e "$T/$d/evil.com" ] && fail "taken: $d/evil.com is still active"
    cmp -s "$work/sample.com" "$T/$d/evil.VIR.1" || fail "taken: $d/evil.VIR.1 is not the match"
  done
  [ "$(cat "$T/file/evil.VIR")" = precious ] || fail "taken: file/evil.VIR was replaced"
  [ "$(cat "$T/folder/evil.VIR/keep.txt")" = inside ] || fail "taken: the folder evil.VIR changed"
  cmp -s "$work/sample.com" "$T/twin/evil.VIR" || fail "taken: twin/evil.VIR was replaced"
  if [ $linux = 1 ]; then
    [ "$(readlink "$T/link/evil.VIR")" = nowhere ] || fail "taken: the link evil.VIR changed"
  fi
}

# A folder of many matches, all disabled: a NAME.VIR made while the folder
# is gone through must not come round to be identified again, so every file
# is met once and the count holds.
case_crowd() {
  local T=$work/crowd/tree
  local n=3000 i sample
  mkdir -p "$T"
  sample=$(cat "$work/sample.com")
  for i in $(seq $n); do printf '%s' "$sample" >"$T/f$i.com"; done
  cmp -s "$work/sample.com" "$T/f1.com" || { fail "crowd: could not copy the sample"; return; }
  scan crowd -q -a disable -l crowd.log crowd/tree
  [ $status -eq 1 ] || fail "crowd: exit $status"
  [ "$(grep -c 'identified as EICAR-Test-File' "$work/crowd.log")" -eq $n ] ||
    fail "crowd: $(grep -c 'identified as' "$work/crowd.log") hits for $n files"
  [ "$(grep -c '^file renamed' "$work/crowd.log")" -eq $n ] || fail "crowd: not every file renamed once"
  grep -q "Identified $n file(s)" "$work/crowd.log" || fail "crowd: the summary miscounts"
  [ "$(find "$T" -name '*.VIR' | wc -l)" -eq $n ] || fail "crowd: not every file disabled"
}

# Names with a newline, a TAB, bytes that are no UTF-8, a leading dash or
# blank, 255 bytes, a backslash and wildcards: each found once and renamed,
# except where the .VIR name would not fit. Under Wine a name that no A
# call takes is reached by its short 8.3 name, which Wine makes up, so that
# line is matched by its shape.
case_odd_names() {
  local T=$work/odd/tree
  mkdir -p "$T"
  local long_com long_bare names
  long_com=$(printf 'L%.0s' $(seq 251)).com
  long_bare=$(printf 'N%.0s' $(seq 255))
  # In case-blind byte order, as the walker offers them.
  if [ $linux = 1 ]; then
    names=(' lead.com' '*?.com' '-rf.com' 'back\slash.com' $'bad\xff\xfe.com'
           "$long_com" $'new\nline.com' "$long_bare" $'tab\there.com')
  else
    long_com=$(printf 'L%.0s' $(seq 200)).com
    # Wine shows the '*' of a Unix name, which no A call takes.
    names=(' lead.com' '-rf.com' "$long_com" 'semi;colon.com' 'star*.com')
  fi
  local n expected=() outcomes=()
  for n in "${names[@]}"; do
    put "$T/$n"
    expected+=("$(hit "$T/$n")")
    if [ "$n" = "$long_bare" ]; then
      outcomes+=("$(hit "$T/$n")" "unable to rename file (illegal file name)")
    else
      outcomes+=("$(hit "$T/$n")" "file renamed")
    fi
  done
  report_only odd-report odd/tree
  local short="" line
  if [ $linux = 0 ]; then
    line=$(body odd-report | sed -n 5p)
    if [[ $line == "$(shown "$T")\\"????*"~"*$'\t'"identified as EICAR-Test-File" ]]; then
      short=${line%%$'\t'*}
      short=${short##*\\}
      expected[4]=$line
      outcomes[8]=$line
    fi
  fi
  expect_scan odd-report 1 "$(printf '%s\n' "${expected[@]}")"
  scan odd-disable -a disable -l odd.log odd/tree
  expect_scan odd-disable 1 "$(printf '%s\n' "${outcomes[@]}")"
  for n in "${names[@]}"; do
    local vir="${n%.com}.VIR"
    [ "$n" = "$long_bare" ] && vir=$n
    [ "$n" = 'star*.com' ] && vir="${short%.*}.VIR"
    cmp -s "$work/sample.com" "$T/$vir" || fail "odd-disable: '$vir' is not there"
  done
}

# Names the code page cannot write (Wine lists them by look-alikes: L for
# Ł, plain letters for full-width ones), names ending in a dot or a blank,
# which plain paths trim, and device names, which plain paths open as
# devices. Each is examined as the file it is and acted on as that file;
# a clean file under the look-alike name beside it is examined once and
# never touched. Under Wine the first kind is reached by its short 8.3
# name, which Wine makes up, so those lines are matched by their shape.
# The program's folder, the database and the path to scan may have such
# names too.
case_wide_names() {
  if [ $linux = 0 ]; then
    if [ "$(LC_ALL=C.UTF-8 locale charmap 2>/dev/null)" != UTF-8 ]; then
      skip "wide-names: Wine needs a UTF-8 locale to hold these names"
      return
    fi
    as=(env LC_ALL=C.UTF-8)
  fi
  local t=$work/wide
  local T=$t/tree
  mkdir -p "$T/ŁódźDir" "$T/Ωmega" "$T/LódzDir" "$T/Omega"
  local samples=('Łódź.exe' 'ｆｕｌｌ.exe' 'ŁódźDir/inner.exe' 'Ωmega/x.exe'
                 'dot.' 'blank ' 'con.exe' 'aux.txt' 'NUL' 'COM1' 'LPT1.exe')
  local decoys=('Lódz.exe' 'full.exe' 'LódzDir/inner.exe' 'Omega/x.exe' 'dot' 'blank')
  local n
  for n in "${samples[@]}"; do put "$T/$n"; done
  for n in "${decoys[@]}"; do echo "clean $n" >"$T/$n"; done
  # The lines of a scan, sorted; under Wine a short name stands as ~SHORT~
  # and the ó of the decoys is the code page's byte.
  local tree_shown
  tree_shown=$(printable "$(shown "$T")")
  sorted_body() {
    if [ $linux = 1 ]; then
      body "$1" | sort
    else
      body "$1" | P="$tree_shown\\" awk '
        BEGIN { p = ENVIRON["P"] }
        index($0, p) == 1 {
          rest = substr($0, length(p) + 1)
          sub(/^[^\\\t]*~[^\\\t]*/, "~SHORT~", rest)
          $0 = p rest
        }
        { print }' | sort
    fi
  }
  local expected=() listed
  for n in "${samples[@]}"; do
    listed=$n
    if [ $linux = 0 ]; then
      case $n in
        Łódź.exe | ｆｕｌｌ.exe) listed='~SHORT~' ;;
        */*) listed="~SHORT~/${n#*/}" ;;
      esac
    fi
    expected+=("$(hit "$T/$listed")")
  done
  for n in "${decoys[@]}"; do
    listed=$n
    [ $linux = 0 ] && listed=${listed//ó/$'\xf3'}
    expected+=("$(printable "$(shown "$T/$listed")")")
  done
  local want
  want=$(printf '%s\n' "${expected[@]}" | sort)
  report_only wide-report wide/tree
  # Under Wine the line shows the long name as the code page writes it,
  # then the short name that reached it.
  if [ $linux = 0 ]; then
    grep -qF "$(printable "$(shown "$T")")\\?"$'\xf3'"d?.exe (" "$work/wide-report.out" ||
      fail "wide-report: no long name shown: $(grep identified "$work/wide-report.out" | head -3)"
  fi
  expect_scan wide-report 1 "$(body wide-report)"
  if [ "$(sorted_body wide-report)" != "$want" ]; then
    fail "wide-report: other lines (- expected, + logged)"
    diff <(printf '%s\n' "$want") <(sorted_body wide-report) | cat -A | head -40
  fi

  local action outcome
  cp -a "$T" "$t/pristine"
  for action in remove disable; do
    outcome="file deleted"
    [ $action = disable ] && outcome="file renamed"
    rm -rf "$T" && cp -a "$t/pristine" "$T"
    scan "wide-$action" -a $action -l wide.log wide/tree
    [ "$status" -eq 1 ] || fail "wide-$action: exit $status"
    [ "$(grep -c "^$outcome\$" "$work/wide-$action.out")" -eq ${#samples[@]} ] ||
      fail "wide-$action: not every match $outcome: $(grep -v 'identified as' "$work/wide-$action.out" | head -5)"
    for n in "${samples[@]}"; do
      [ -e "$T/$n" ] && fail "wide-$action: '$n' is still there"
    done
    for n in "${decoys[@]}"; do
      [ "$(cat "$T/$n" 2>/dev/null)" = "clean $n" ] || fail "wide-$action: the clean '$n' changed"
    done
    if [ $action = disable ]; then
      local vir=0 f
      while IFS= read -r -d '' f; do
        cmp -s "$work/sample.com" "$f" && vir=$((vir + 1))
      done < <(find "$T" -name '*.VIR' -print0)
      [ $vir -eq ${#samples[@]} ] || fail "wide-disable: $vir .VIR files hold a match"
      # A name the code page cannot write keeps its long stem, though the
      # scan reached it by its short name.
      for n in con aux NUL COM1 LPT1 dot 'blank ' 'Łódź' 'ｆｕｌｌ'; do
        [ -f "$T/$n.VIR" ] || fail "wide-disable: '$n.VIR' is not there"
      done
    fi
  done

  # The program in such a folder finds its file and its database; a
  # database and a path to scan with such names are found too.
  rm -rf "$T" && cp -a "$t/pristine" "$T"
  local prog="$t/Łódź prog" data="$t/ｄａｔａ ΩDir."
  mkdir -p "$prog" "$data"
  cp -p "$bin/quil-scan$ext" "$bin/quil.sig" "$bin/quil.chk" "$prog/"
  cp -p "$bin/quil.sig" "$data/Ω.sig"
  cp -p "$bin/quil.chk" "$data/Ω.chk"
  local x_line clean_line
  x_line=$(hit "$T/Ωmega/x.exe")
  [ $linux = 0 ] && x_line=$(hit "$T/~SHORT~/x.exe")
  clean_line=$(printable "$(shown "$T/Omega/x.exe")")
  scan wide-path -l wide.log "wide/tree/Ωmega"
  expect_scan wide-path 1 "$(body wide-path)"
  [ "$(sorted_body wide-path)" = "$x_line" ] ||
    fail "wide-path: $(head -c 300 "$work/wide-path.err") $(body wide-path)"
  bin=$prog scan wide-program --list-clean -l wide.log wide/tree/Omega
  expect_scan wide-program 0 "$clean_line"
  scan wide-database --database "$data/Ω.sig" --check "$data/Ω.chk" \
    --list-clean -l wide.log wide/tree/Omega
  expect_scan wide-database 0 "$clean_line"
  as=()
}

# A tree nested past the longest path (Linux: PATH_MAX, 4096 bytes; the
# Windows A calls: MAX_PATH, 260 characters), built with relative steps: the
# walk goes down to the bottom, reports what is there or what it cannot do
# there, and goes on. Windows lists the folder that passes MAX_PATH under
# its short 8.3 name, which Wine makes up, so that line is matched by its
# shape.
case_deep() {
  local T=$work/deep/tree
  mkdir -p "$T/a" "$T/z"
  put "$T/z/after.com"
  local part levels length
  if [ $linux = 1 ]; then
    part=$(printf 'D%.0s' $(seq 100))
    levels=45
  else
    part=$(printf 'D%.0s' $(seq 80))
    length=$(shown "$T/a")
    length=${#length}
    # Folders whose paths fit, then one that does not.
    levels=1
    while [ $((length + ${#part} + 3)) -lt 258 ]; do
      length=$((length + ${#part} + 1))
      levels=$((levels + 1))
    done
  fi
  (
    cd "$T/a" || exit 1
    for i in $(seq $levels); do
      mkdir "$part" && cd "$part" || exit 1
      [ "$i" -eq 2 ] && cp "$work/sample.com" shallow.com
    done
    cp "$work/sample.com" deep.com
  ) || { fail "deep: could not build the tree"; return; }
  local chain="" i
  for i in $(seq $((levels - 1))); do chain="$chain/$part"; done
  report_only deep-report deep/tree
  if [ $linux = 1 ]; then
    expect_scan deep-report 1 "$(hit "$T/a/$part/$part/shallow.com")
$(hit "$T/a$chain/$part/deep.com")
$(hit "$T/z/after.com")"
    return
  fi
  local deep_line
  deep_line=$(body deep-report | sed -n 2p)
  [[ $deep_line == "$(shown "$T/a$chain")\\"????*"\\deep.com"$'\t'"identified as EICAR-Test-File" ]] ||
    deep_line="(no line for deep.com)"
  expect_scan deep-report 1 "$(hit "$T/a/$part/$part/shallow.com")
$deep_line
$(hit "$T/z/after.com")"
}

# Sparse files past 2 and 4 GiB: their size does not fit 32 bits, which is
# logged as the overflow error, and the walk goes on to later files.
case_sparse() {
  local T=$work/sparse/tree
  mkdir -p "$T/z"
  truncate -s 3G "$T/big3.bin"
  truncate -s 5G "$T/big5.bin"
  put "$T/z/after.com"
  local expected
  expected="$(error_line "$T/big3.bin" "error: nr. 6")
$(error_line "$T/big5.bin" "error: nr. 6")
$(hit "$T/z/after.com")"
  report_only sparse-report sparse/tree
  expect_scan sparse-report 2 "$expected" 2
  scan sparse-any "${any[@]}" -l sparse.log sparse/tree
  expect_scan sparse-any 2 "$expected" 2
}

# Files that grow, shrink, vanish and come back while the tree is scanned
# again and again; a signature of many blocks of zeros keeps each file
# being read for a while. Every scan ends, every line names a file of the
# tree, and no file is listed twice.
case_churn() {
  local T=$work/churn/tree
  mkdir -p "$T"
  local zeros i
  zeros=$(printf '10080200%.0s' $(seq 2000))
  printf '2026-12-16\nZeros\t0\t2147483647\t0\t0\t%s\n' "$zeros" >"$work/zeros.tsv"
  (cd "$work" && $runner "$bin/quil-sigtool$ext" make zeros.tsv zeros.sig --check zeros.chk) \
    >/dev/null 2>&1 || { fail "make zeros.sig"; return; }
  for i in $(seq 1 60); do truncate -s 1M "$T/f$i"; done
  truncate -s 1G "$T/sparse.bin"
  (
    while [ ! -e "$work/churn.stop" ]; do
      for i in $(seq 1 60); do
        case $((RANDOM % 5)) in
          0) rm -f "$T/f$i" ;;
          1) truncate -s 0 "$T/f$i" ;;
          2) truncate -s $((RANDOM * 32)) "$T/f$i" ;;
          3) head -c $((RANDOM * 16)) /dev/zero >>"$T/f$i" ;;
          4) truncate -s 1M "$T/f$i" ;;
        esac
      done
      truncate -s $((RANDOM % 2))G "$T/sparse.bin"
    done
  ) &
  background+=($!)
  local round lines shown_tree
  shown_tree=$(shown "$T")
  for round in 1 2 3 4 5; do
    scan "churn-$round" --database zeros.sig --check zeros.chk --list-clean \
      -l churn.log churn/tree
    # A file that vanished before it was read was not examined: exit 2
    # then, with the count before the summary.
    case $status in
      0) ! grep -q '^Not examined: ' "$work/churn-$round.out" ||
           fail "churn-$round: items not examined, yet exit 0" ;;
      2) grep -q '^Not examined: [1-9]' "$work/churn-$round.out" ||
           fail "churn-$round: exit 2 without items not examined" ;;
      *) fail "churn-$round: exit $status" ;;
    esac
    tail -1 "$work/churn-$round.out" | grep -q '^finished scanning ' ||
      fail "churn-$round: no closing line"
    lines=$(body "churn-$round")
    # Through the environment: awk -v would read the backslashes.
    printf '%s\n' "$lines" | P=$shown_tree awk '
      BEGIN { p = ENVIRON["P"] }
      index($0, p) != 1 { print; next }
      { rest = substr($0, length(p) + 2) }
      rest !~ /^(f[0-9]+|sparse\.bin)(\t.*)?$/ { print }' | grep . &&
      fail "churn-$round: lines that name no file of the tree"
    printf '%s\n' "$lines" | grep -v '	' | sort | uniq -d | grep . &&
      fail "churn-$round: a file listed twice"
  done
  touch "$work/churn.stop"
  wait "${background[-1]}"
}

# Damaged and forged databases never get past start-up: one warning, exit
# 2, no scan and no log file. The moved modification time is covered by
# quil_scan_cli.sh. The check text holds no secret, so forged databases are
# also sealed with a matching check file, for the reader to refuse.
case_bad_databases() {
  local d=$work/db
  mkdir -p "$d"
  local forge="$runner $bin/quil-test-forge-database$ext"
  local shipped="$bin/quil.sig"
  # Cut by ten bytes, its time kept, with the shipped and a sealed check.
  head -c $(($(stat -c %s "$shipped") - 10)) "$shipped" >"$d/truncated.sig"
  touch -r "$shipped" "$d/truncated.sig"
  : >"$d/empty.sig"
  yes garbage | head -c 3000 >"$d/garbage.sig"
  # Enciphered as they are: a text past 32,767 bytes, 514 records, a size
  # past 32 bits.
  { printf '2026-12-16\0'; head -c 40000 /dev/zero | tr '\0' A; printf '\0'; } >"$d/oversized.txt"
  {
    printf '2026-12-16\0'
    for i in $(seq 0 513); do printf 'S%d\0001\0002\0000\0000\00010000194\0' "$i"; done
  } >"$d/records514.txt"
  printf '2026-12-16\0Big\0009999999999\0002\0000\0000\00010000194\0' >"$d/bigsize.txt"
  local n
  for n in oversized records514 bigsize; do
    $forge encipher "$(shown "$d/$n.txt")" "$(shown "$d/$n.sig")" >/dev/null ||
      fail "forge $n"
  done
  # name database check
  local cases=(
    "truncated-unsealed truncated.sig $bin/quil.chk"
    "empty-unsealed empty.sig $bin/quil.chk"
    "garbage-unsealed garbage.sig $bin/quil.chk"
  )
  for n in truncated empty garbage oversized records514 bigsize; do
    $forge seal "$(shown "$d/$n.sig")" "$(shown "$d/$n.chk")" >/dev/null || fail "seal $n"
    cases+=("$n db/$n.sig db/$n.chk")
  done
  printf 'not a check file' >"$d/short.chk"
  cp -p "$shipped" "$d/shipped.sig"
  cases+=("check-missing db/shipped.sig db/missing.chk"
          "check-short db/shipped.sig db/short.chk"
          "database-missing db/missing.sig $bin/quil.chk"
          "database-folder db $bin/quil.chk")
  # Gigabytes under either name (sparse: no disk) are refused by their
  # length, not read first.
  truncate -s 4G "$d/giant.sig" "$d/giant.chk"
  cases+=("database-giant db/giant.sig $bin/quil.chk"
          "check-giant db/shipped.sig db/giant.chk")
  if [ $linux = 1 ]; then
    mkfifo "$d/pipe.sig" "$d/pipe.chk"
    cases+=("database-pipe db/pipe.sig $bin/quil.chk"
            "check-pipe db/shipped.sig db/pipe.chk"
            "database-zero /dev/zero $bin/quil.chk"
            "check-zero db/shipped.sig /dev/zero")
  fi
  local T=$work/db/tree
  mkdir -p "$T"
  put "$T/evil.com"
  local c name db chk
  limit=20
  for c in "${cases[@]}"; do
    read -r name db chk <<<"$c"
    scan "db-$name" --database "$db" --check "$chk" -l "db-$name.log" db/tree
    [ $status -eq 2 ] || fail "db-$name: exit $status, expected 2"
    grep -q 'WARNING! The signature file was damaged or modified!' "$work/db-$name.err" ||
      fail "db-$name: no start-up warning: $(head -c 200 "$work/db-$name.err")"
    [ -s "$work/db-$name.out" ] && fail "db-$name: a refused database scanned"
    [ -e "$work/db-$name.log" ] && fail "db-$name: a refused database wrote a log file"
  done
  limit=60

  # A wrong password, and sealed bytes whose length field fits, decipher to
  # nonsense. The check cannot tell (it holds no password); the reader
  # refuses what no signature list makes.
  { printf '\270\013'; yes garbage | head -c 3000; } >"$d/plausible.sig"
  $forge seal "$(shown "$d/plausible.sig")" "$(shown "$d/plausible.chk")" >/dev/null ||
    fail "seal plausible"
  local variant
  for variant in password plausible; do
    local before
    before=$(manifest "$T")
    if [ $variant = password ]; then
      QUIL_DATABASE_PASSWORD=not-the-password scan db-$variant -a remove -l db-$variant.log db/tree
    else
      scan db-$variant -a remove --database db/plausible.sig --check db/plausible.chk \
        -l db-$variant.log db/tree
    fi
    [ "$(manifest "$T")" = "$before" ] || fail "db-$variant: the tree changed"
    if [ $variant = password ]; then
      # The check file cannot tell a wrong password; what it deciphers to
      # is refused, and a scan with it would call any tree clean.
      [ $status -eq 2 ] && grep -q 'the password may be wrong' "$work/db-$variant.err" ||
        fail "db-$variant: exit $status: $(head -c 200 "$work/db-$variant.out")"
      [ -s "$work/db-$variant.out" ] && fail "db-$variant: a refused database scanned"
    else
      # Sealed with a check file of its own, forged bytes are a database
      # like any other: whatever they decipher to, nothing crashes and
      # nothing in the tree is touched.
      [ $status -le 2 ] || fail "db-$variant: exit $status"
    fi
  done
}

# Log files that cannot be written: the user is told on standard error, the
# scan still runs to its summary, exit 2.
case_log_files() {
  local T=$work/logs/tree
  mkdir -p "$T" "$work/logs/folder.log"
  put "$T/evil.com"
  local c name log
  local cases=("log-is-folder logs/folder.log")
  if [ $linux = 1 ]; then
    cases+=("log-disk-full /dev/full")
  else
    # A device's name stays the device, never a file made by that name.
    cases+=("log-is-device NUL")
  fi
  for c in "${cases[@]}"; do
    read -r name log <<<"$c"
    scan "$name" -l "$log" logs/tree
    [ $status -eq 2 ] || fail "$name: exit $status, expected 2"
    grep -q "The log file .* cannot be \(created\|written\)" "$work/$name.err" ||
      fail "$name: the user was not told: $(head -c 200 "$work/$name.err")"
    body "$name" | grep -qF "$(hit "$T/evil.com")" || fail "$name: the scan did not run"
    tail -1 "$work/$name.out" | grep -q '^finished scanning ' || fail "$name: no summary"
  done
  [ -e "$work/NUL" ] && fail "log-is-device: a file named NUL was made"
  [ $linux = 1 ] || return
  # Someone else's pipe or link where the log file goes (quil.log in the
  # folder a scan starts from): no waiting for a reader, and no file
  # behind a link overwritten.
  mkfifo "$work/logs/pipe.log"
  echo precious >"$work/logs/victim.txt"
  ln -s victim.txt "$work/logs/link.log"
  limit=5
  scan_raw log-is-pipe -l logs/pipe.log logs/tree
  limit=60
  [ $status -eq 2 ] || fail "log-is-pipe: exit $status (124: it blocked)"
  grep -q "The log file .* cannot be created" "$work/log-is-pipe.err" ||
    fail "log-is-pipe: the user was not told"
  scan log-is-link -l logs/link.log logs/tree
  [ $status -eq 2 ] || fail "log-is-link: exit $status"
  [ "$(cat "$work/logs/victim.txt")" = precious ] ||
    fail "log-is-link: the log file followed a link and overwrote its target"
  # Every descriptor is closed again: with room for only a few, a leak per
  # file or folder would end in "too many files" errors.
  local F=$work/logs/many i j
  for i in $(seq 1 40); do
    mkdir -p "$F/d$i"
    for j in 1 2 3 4 5; do echo "$i $j" >"$F/d$i/f$j"; done
  done
  put "$F/d40/evil.com"
  as=(bash -c 'ulimit -n 16 && exec "$@"' ulimit)
  scan log-descriptors "${any[@]}" --list-clean -l descriptors.log logs/many
  as=()
  [ $status -eq 1 ] || fail "log-descriptors: exit $status"
  grep -q 'too many files' "$work/log-descriptors.out" &&
    fail "log-descriptors: descriptors ran out"
  [ "$(grep -c "^$F/d[0-9]*/f[0-9]\$" "$work/log-descriptors.out")" -eq 200 ] ||
    fail "log-descriptors: not every file was listed once"
}

# A system folder setting too long for its buffer makes start-up ask for
# the folder; with nothing on standard input it must give up, not ask for
# ever.
case_system_folder() {
  local long
  long=/$(printf 'x%.0s' $(seq 300))
  limit=3
  QUIL_SYSTEM_DIR=$long scan_raw system-folder -l system-folder.log odd/tree </dev/null
  limit=60
  [ $status -eq 2 ] || fail "system-folder: exit $status (124: it asked for ever)"
}

# quil-scan has no list box: the window's limits (32760 waiting folders,
# 32760 log lines) do not stop its walk, and what lies beyond them is
# found.
case_limits() {
  local T=$work/limits/dirs
  mkdir -p "$T"
  (cd "$T" && seq -f 'd%05g' 1 32800 | xargs mkdir) || { fail "limits: no tree"; return; }
  put "$T/d32800/evil.com"
  scan limit-dirs -l limits-dirs.log limits/dirs
  expect_scan limit-dirs 1 "$(hit "$T/d32800/evil.com")"
  grep -q 'Abort' "$work/limits-dirs.log" && fail "limit-dirs: the log file names a limit"
  local L=$work/limits/lines
  mkdir -p "$L"
  (cd "$L" && seq -f 'f%05g' 1 32800 | xargs touch) || { fail "limits: no files"; return; }
  put "$L/z-evil.com"
  scan limit-lines --list-clean -l limits-lines.log limits/lines
  [ $status -eq 1 ] || fail "limit-lines: exit $status"
  grep -qxF "$(hit "$L/z-evil.com")" "$work/limit-lines.out" ||
    fail "limit-lines: the file after 32800 clean lines was not examined"
  [ "$(grep -c "^$L/f[0-9]*\$" "$work/limit-lines.out")" = 32800 ] ||
    fail "limit-lines: not every clean file listed"
  grep -q '^Abort\|^Not examined' "$work/limit-lines.out" && fail "limit-lines: cut short"
  grep -q '^Your computer is infected! Identified 1 file(s) as maleware.$' \
    "$work/limit-lines.out" || fail "limit-lines: the summary"
  rm -rf "$work/limits"
}

case_bad_databases
case_taken_vir
case_crowd
case_read_only
case_odd_names
case_wide_names
case_deep
case_sparse
case_churn
case_log_files
if [ $linux = 1 ]; then
  case_link_loops
  case_link_out
  case_swapped_folders
  case_special_files
  case_unreadable
  case_system_folder
  case_limits
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "hostile_tree: all passed"
