#!/usr/bin/env bash
# The Windows ZIPs made from this build (and from the 32-bit build beside
# it, when there is one): what they hold, README.txt and LICENSE.txt with
# CR LF line ends; then the 64-bit one unpacked into the Wine prefix and
# run from there: its scanner finds the test file; under a zone other than
# the build's, with the database's time moved an hour as Explorer moves it,
# the database is refused until quil-sigtool check --repair-time sets its
# time back, and the scanner finds the file again.
#   tests/package_zip.sh BUILD_DIR VERSION CPACK RUNNER [WIN32_BUILD_DIR]
set -u
build=$(cd "$1" && pwd)
version=$2
cpack=$3
runner=$4
build32=${5:-}
prefix_c=$build/wineprefix/drive_c
[ -d "$prefix_c" ] || prefix_c=${TEST_TMPDIR:-${TMPDIR:-/tmp}}
work=$(mktemp -d "$prefix_c/quil-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Makes the ZIP of one build into $work/pkgNAME and checks its contents;
# prints the ZIP's path.
package() {
  local tree=$1 name=$2 zip
  zip=$work/pkg$name/quil-$version-$name.zip
  "$cpack" -G ZIP --config "$tree/CPackConfig.cmake" -B "$work/pkg$name" \
    >"$work/cpack$name.log" 2>&1 || { fail "cpack $name: $(cat "$work/cpack$name.log")"; return; }
  [ -f "$zip" ] || { fail "no $(basename "$zip")"; return; }
  (cd "$work" && cmake -E tar tf "$zip") | sort >"$work/list$name"
  printf "quil-$version-$name/%s\n" LICENSE.txt README.txt quil-scan.exe \
    quil-sigtool.exe quil.chk quil.exe quil.sig | sort >"$work/expected"
  diff -u "$work/expected" "$work/list$name" || fail "$name: contents"
  echo "$zip"
}

zip64=$(package "$build" win64)
if [ -n "$build32" ] && [ -f "$build32/CPackConfig.cmake" ]; then
  package "$build32" win32 >/dev/null
else
  echo "no 32-bit build at '$build32': its ZIP is not checked"
fi
[ -f "$zip64" ] || { echo "$failures failure(s)"; exit 1; }

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip64") || fail "unpacking"
dir=$work/unpacked/quil-$version-win64
for f in README.txt LICENSE.txt; do
  # Every line ends with CR LF.
  [ "$(grep -c $'\r$' "$dir/$f")" -eq "$(wc -l <"$dir/$f")" ] ||
    fail "$f has lines without CR LF"
done
grep -q 'check --repair-time quil.sig' "$dir/README.txt" ||
  fail "README.txt does not show the repair command"

# The programs run in their own folder, as README.txt tells, with relative
# paths, which Wine takes as they are.
run() { (cd "$dir" && "$runner" "$dir/$1" "${@:2}"); }
mkdir -p "$dir/tree/sub"
(cd "$dir" && "$runner" "$build/bin/quil-test-make-sample.exe" tree/sub/evil.com) \
  >/dev/null 2>&1 || fail "making the test file"
printf 'harmless\n' >"$dir/tree/notes.txt"
# Quiet, so that only the log file tells what was found.
scan() {
  rm -f "$dir/scan.log"
  run quil-scan.exe -q -l scan.log tree >"$work/out" 2>&1
}
found() {
  [ "$1" -eq 1 ] && grep -q 'evil.com.*identified as EICAR-Test-File' "$dir/scan.log"
}

for p in quil quil-scan quil-sigtool; do
  out=$(run "$p.exe" --version 2>&1 | tr -d '\r')
  [ "$out" = "$p $version" ] || fail "$p.exe --version: $out"
done

# As unpacked in the build's zone (the tests run where the build ran) the database is intact.
scan; status=$?
found $status || fail "scan in the build's zone: exit $status: $(tr -d '\r' <"$work/out")"

# A zone whose offset differs from the build's now.
zone=Asia/Kathmandu
[ "$(TZ=$zone date +%z)" = "$(date +%z)" ] && zone=Pacific/Chatham
export TZ=$zone
# Shifted by an hour as an unpacking can shift it: read at the one time
# the shift explains, and said so in the log.
touch -d "@$(($(stat -c %Y "$dir/quil.sig") + 3600))" "$dir/quil.sig"
scan; status=$?
found $status && grep -q '^signature file time read as .* from its local time; a time zone change)' "$dir/scan.log" ||
  fail "a shifted database under $zone: exit $status: $(tr -d '\r' <"$work/out" "$dir/scan.log")"
# Shifted by 7 seconds, as no zone shifts it: refused.
touch -d "@$(($(stat -c %Y "$dir/quil.sig") + 7))" "$dir/quil.sig"
scan; status=$?
[ $status -eq 2 ] && grep -q 'damaged or modified' "$work/out" ||
  fail "a database 7 s off under $zone: exit $status: $(tr -d '\r' <"$work/out")"
touch -d "@$(($(stat -c %Y "$dir/quil.sig") - 7))" "$dir/quil.sig"

run quil-sigtool.exe check --repair-time quil.sig >"$work/out" 2>&1
status=$?
[ $status -eq 0 ] && grep -q 'moved by' "$work/out" || fail "repair-time under $zone: exit $status: $(tr -d '\r' <"$work/out")"
out=$(run quil-sigtool.exe check quil.sig 2>&1 | tr -d '\r')
[ "$out" = intact ] || fail "after the repair: $out"
scan; status=$?
found $status || fail "scan after the repair: exit $status: $(tr -d '\r' <"$work/out")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "package_zip: all passed"
