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
for p in quil quil-cli; do
  if dpkg-query -W -f='${Status}' $p 2>/dev/null | grep -q installed; then
    skip "a $p package is installed here already; it is left alone"
  fi
done

work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/quil-deb.XXXXXX")
installed=0
cleanup() {
  if [ $installed -eq 1 ]; then dpkg -r quil quil-cli >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# From the build as it is: cpack only installs it into its own folder.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
# Two packages: the command line without any window toolkit, and the
# window, which depends on it.
cli=$work/pkg/quil-cli_${version}_amd64.deb
deb=$work/pkg/quil_${version}_amd64.deb
for d in "$cli" "$deb"; do
  [ -f "$d" ] || { ls "$work/pkg"; echo "FAIL: no $(basename "$d")"; exit 1; }
  lintian --fail-on error "$d" >"$work/lintian" 2>&1 ||
    fail "lintian $(basename "$d"): $(cat "$work/lintian")"
  grep '^[EW]:' "$work/lintian"
done

contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
contents "$cli" >"$work/cli-contents"
contents "$deb" >"$work/contents"
for f in /usr/lib/quil/quil-scan /usr/lib/quil/quil-sigtool \
         /usr/bin/quil-scan /usr/bin/quil-sigtool /usr/share/quil/signatures.tsv \
         /usr/share/man/man1/quil-scan.1.gz /usr/share/man/man1/quil-sigtool.1.gz \
         /usr/share/doc/quil-cli/copyright; do
  grep -qx "$f" "$work/cli-contents" || fail "quil-cli lacks $f"
done
for f in /usr/lib/quil/quil /usr/bin/quil /usr/share/applications/quil.desktop \
         /usr/share/icons/hicolor/32x32/apps/quil.png /usr/share/man/man1/quil.1.gz \
         /usr/share/doc/quil/copyright; do
  grep -qx "$f" "$work/contents" || fail "quil lacks $f"
done
grep -q 'quil-scan\|quil-sigtool' "$work/contents" && fail "quil holds a command-line program"
# The database is made on the machine, never shipped.
cat "$work/contents" "$work/cli-contents" | grep -q 'quil\.\(sig\|chk\)$' &&
  fail "a package holds a database"
dpkg-deb -f "$deb" Depends | grep -q libfltk || fail "quil: no dependency on FLTK"
dpkg-deb -f "$deb" Depends | grep -q "quil-cli (= $version)" || fail "quil: no dependency on quil-cli"
dpkg-deb -f "$cli" Depends | grep -q 'libfltk\|libX' && fail "quil-cli depends on a window toolkit: $(dpkg-deb -f "$cli" Depends)"

# Everything the package may leave, listed before it comes.
snapshot() {
  find /usr /etc /var/lib/dpkg/info -xdev 2>/dev/null | sort
}
snapshot >"$work/before"

# The build ran in another zone (or the same one: Kathmandu's 5 h 45 min
# is nobody's build zone by accident): the database must not care.
export TZ=Asia/Kathmandu
installed=1
# The command line alone first, as on a server: it scans without the window.
dpkg -i "$cli" >"$work/dpkg.log" 2>&1 || fail "dpkg -i quil-cli: $(cat "$work/dpkg.log")"
[ -e /usr/bin/quil ] && fail "quil-cli installed the window"
out=$(env -u TZ quil-sigtool check /usr/lib/quil/quil.sig 2>&1)
[ "$out" = intact ] || fail "quil-cli alone: the database: $out"
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i quil: $(cat "$work/dpkg.log")"

for p in quil quil-scan quil-sigtool; do
  out=$("/usr/bin/$p" --version 2>&1 | head -1)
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
dpkg -i "$cli" "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i again: $(cat "$work/dpkg.log")"
out=$(env -u TZ quil-sigtool check /usr/lib/quil/quil.sig 2>&1)
[ "$out" = intact ] || fail "reinstalled: $out"
printf 'own list\nOwn\t3\t3\t0\t0\t10000194\n' >"$work/own.tsv"
quil-sigtool make "$work/own.tsv" /usr/lib/quil/quil.sig >/dev/null 2>&1 ||
  fail "make the administrator's own database"
cp -p /usr/lib/quil/quil.sig /usr/lib/quil/quil.chk "$work/"
dpkg -i "$cli" >"$work/dpkg.log" 2>&1 || fail "dpkg -i over an own database: $(cat "$work/dpkg.log")"
cmp -s /usr/lib/quil/quil.sig "$work/quil.sig" && cmp -s /usr/lib/quil/quil.chk "$work/quil.chk" ||
  fail "a reinstall replaced the administrator's database"
grep -q 'not made by this package; they are kept' "$work/dpkg.log" ||
  fail "a reinstall kept the administrator's database without a word: $(cat "$work/dpkg.log")"

dpkg -r quil quil-cli >"$work/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg.log")"
installed=0
for p in quil quil-cli; do
  dpkg-query -W $p >/dev/null 2>&1 && fail "dpkg still lists $p after dpkg -r"
done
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
