#!/usr/bin/env bash
# The rescue tarball: its programs need nothing but the C library (no C++
# run-time, no hivex), no glibc newer than Debian oldstable's, and, as
# root, they run in a chroot that holds only the C library and the
# unpacked archive: a scan finds the test file with the archive's database.
#   tests/tarball.sh BUILD_DIR VERSION
set -u
build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/quil-tar.XXXXXX")
proc=""
trap '[ -n "$proc" ] && umount "$proc"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --build "$build" --target quil_tarball >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; exit 1; }
name=quil-cli-$version-linux-x86_64
tar -xzf "$build/$name.tar.gz" -C "$work" || { echo "FAIL: cannot unpack"; exit 1; }
dir=$work/$name
for f in quil-scan quil-sigtool quil.sig quil.chk README LICENSE; do
  [ -f "$dir/$f" ] || fail "the archive lacks $f"
done

for p in quil-scan quil-sigtool; do
  needed=$(readelf -d "$dir/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
  [ "$needed" = "ld-linux-x86-64.so.2 libc.so.6 libm.so.6 " ] ||
    [ "$needed" = "libc.so.6 libm.so.6 " ] || fail "$p needs $needed"
  newest=$(objdump -T "$dir/$p" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
  # Debian 12's glibc is 2.36.
  [ "$(printf '%s\n' "$newest" 2.36 | sort -V | tail -1)" = 2.36 ] ||
    fail "$p needs glibc $newest"
done

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the chroot run needs root"
else
  root=$work/root
  mkdir -p "$root/lib64" "$root/lib/x86_64-linux-gnu" "$root/tree" "$root/proc"
  cp -L /lib64/ld-linux-x86-64.so.2 "$root/lib64/"
  cp -L /lib/x86_64-linux-gnu/libc.so.6 /lib/x86_64-linux-gnu/libm.so.6 \
    "$root/lib/x86_64-linux-gnu/"
  cp -a "$dir" "$root/quil"
  "$build/bin/quil-test-make-sample" "$root/tree/evil.com" >/dev/null 2>&1 ||
    fail "making the test file"
  out=$(chroot "$root" /quil/quil-scan --version 2>&1 | head -1)
  [ "$out" = "quil-scan $version" ] || fail "quil-scan --version in the chroot: $out"
  out=$(chroot "$root" /quil/quil-sigtool check /quil/quil.sig /quil/quil.chk 2>&1)
  [ "${out##*$'\n'}" = intact ] || fail "the archive's database in the chroot: $out"
  # The scanner reads its own program file through /proc, as on any
  # running system.
  if mount -t proc proc "$root/proc" 2>/dev/null; then
    proc=$root/proc
    chroot "$root" /quil/quil-scan --no-summary /tree >"$work/out" 2>&1
    status=$?
    [ $status -eq 1 ] && grep -q '^/tree/evil.com	identified as EICAR-Test-File' "$work/out" ||
      fail "scan in the chroot: exit $status: $(cat "$work/out")"
  else
    echo "SKIPPED: the scan in the chroot needs /proc, which cannot be mounted here"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "tarball: all passed"
