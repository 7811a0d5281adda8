#!/usr/bin/env bash
# The Debian package made from this build: lintian finds no error, dpkg
# installs it for real under a zone far from the build's, the scanner
# started through its link in /usr/bin finds the test file with the
# database postinst made, the manual pages render, and removing it leaves
# nothing behind. Needs root; the package is removed at the end whatever
# happens.
#   tests/package_deb.sh BUILD_DIR VERSION CPACK
set -u
build=$(cd "$1" && pwd)
version=$2
cpack=$3
skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "dpkg -i needs root"
if dpkg-query -W -f='${Status}' quil 2>/dev/null | grep -q installed; then
  skip "a quil package is installed here already; it is left alone"
fi

work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/quil-deb.XXXXXX")
installed=0
cleanup() {
  if [ $installed -eq 1 ]; then dpkg -r quil >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# From the build as it is: cpack only installs it into its own folder.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$work/pkg/quil_${version}_amd64.deb
[ -f "$deb" ] || { ls "$work/pkg"; echo "FAIL: no $(basename "$deb")"; exit 1; }

lintian --fail-on error "$deb" >"$work/lintian" 2>&1 ||
  fail "lintian: $(cat "$work/lintian")"
grep '^[EW]:' "$work/lintian"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/lib/quil/quil /usr/lib/quil/quil-scan /usr/lib/quil/quil-sigtool \
         /usr/bin/quil /usr/bin/quil-scan /usr/bin/quil-sigtool \
         /usr/share/quil/signatures.tsv /usr/share/applications/quil.desktop \
         /usr/share/icons/hicolor/32x32/apps/quil.png \
         /usr/share/man/man1/quil.1.gz /usr/share/man/man1/quil-scan.1.gz \
         /usr/share/man/man1/quil-sigtool.1.gz; do
  grep -qx "$f" "$work/contents" || fail "the package lacks $f"
done
# The database is made on the machine, never shipped.
grep -q 'quil\.\(sig\|chk\)$' "$work/contents" && fail "the package holds a database"
dpkg-deb -f "$deb" Depends | grep -q libfltk || fail "no dependency on FLTK"

# Everything the package may leave, listed before it comes.
snapshot() {
  find /usr /etc /var/lib/dpkg/info -xdev 2>/dev/null | sort
}
snapshot >"$work/before"

# The build ran in another zone (or the same one: Kathmandu's 5 h 45 min
# is nobody's build zone by accident): the database must not care.
export TZ=Asia/Kathmandu
installed=1
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"

for p in quil quil-scan quil-sigtool; do
  out=$("/usr/bin/$p" --version 2>&1)
  [ "$out" = "$p $version" ] || fail "$p --version: $out"
done
# postinst made it in the machine's zone, not in the caller's; read in
# the caller's zone it passes at the one time the zone change explains.
out=$(env -u TZ quil-sigtool check /usr/lib/quil/quil.sig 2>&1)
[ "$out" = intact ] || fail "the installed database, in the machine's zone: $out"
out=$(quil-sigtool check /usr/lib/quil/quil.sig 2>&1) && [ "${out##*$'\n'}" = intact ] ||
  fail "the installed database, in $TZ: $out"

mkdir -p "$work/tree/sub"
"$build/bin/quil-test-make-sample" "$work/tree/sub/evil.com"
printf 'harmless\n' >"$work/tree/notes.txt"
(cd "$work" && quil-scan -l scan.log tree) >"$work/out" 2>&1
status=$?
[ $status -eq 1 ] && grep -q 'evil.com.*identified as EICAR-Test-File' "$work/scan.log" ||
  fail "quil-scan: exit $status: $(cat "$work/out")"

for p in quil quil-scan quil-sigtool; do
  MANWIDTH=80 man -P cat "$p" >"$work/man" 2>"$work/man.err" ||
    fail "man $p: $(cat "$work/man.err")"
  grep -q -- '--version' "$work/man" || fail "man $p: no --version in: $(head -5 "$work/man")"
done

# Installed again, the database postinst made is made again; an
# administrator's own database is kept by a reinstall and by removal.
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i again: $(cat "$work/dpkg.log")"
out=$(env -u TZ quil-sigtool check /usr/lib/quil/quil.sig 2>&1)
[ "$out" = intact ] || fail "reinstalled: $out"
printf 'own list\nOwn\t3\t3\t0\t0\t10000194\n' >"$work/own.tsv"
quil-sigtool make "$work/own.tsv" /usr/lib/quil/quil.sig >/dev/null 2>&1 ||
  fail "make the administrator's own database"
cp -p /usr/lib/quil/quil.sig /usr/lib/quil/quil.chk "$work/"
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i over an own database: $(cat "$work/dpkg.log")"
cmp -s /usr/lib/quil/quil.sig "$work/quil.sig" && cmp -s /usr/lib/quil/quil.chk "$work/quil.chk" ||
  fail "a reinstall replaced the administrator's database"
grep -q 'not made by this package; they are kept' "$work/dpkg.log" ||
  fail "a reinstall kept the administrator's database without a word: $(cat "$work/dpkg.log")"

dpkg -r quil >"$work/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg.log")"
installed=0
dpkg-query -W quil >/dev/null 2>&1 && fail "dpkg still lists quil after dpkg -r"
cmp -s /usr/lib/quil/quil.sig "$work/quil.sig" || fail "dpkg -r removed the administrator's database"
rm -f /usr/lib/quil/quil.sig /usr/lib/quil/quil.chk
rmdir /usr/lib/quil 2>/dev/null
snapshot >"$work/after"
diff "$work/before" "$work/after" >"$work/left" || fail "left behind: $(cat "$work/left")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "package_deb: all passed"
