#!/usr/bin/env bash
# Databases made at summer, winter and doubled times under zones with
# daylight saving are intact whatever the season today, on every system that
# reads them; an hour that the clocks skip is refused by every maker. The
# Windows build runs under Wine together with the build machine's
# quil-sigtool, in both directions. Every program, Wine's included, takes
# its zone from its own TZ.
#   tests/time_zones.sh BIN_DIR [RUNNER HOST_SIGTOOL]
set -u
bin=$(cd "$1" && pwd)
runner=${2:-}
host_sigtool=${3:-}
ext=""
[ -n "$runner" ] && ext=".exe"
work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/quil-zones.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The programs of this build, and the build machine's quil-sigtool. They
# run inside the case's folder with relative paths, which Wine takes too.
sigtool() { $runner "$bin/quil-sigtool$ext" "$@"; }
host() { "$host_sigtool" "$@"; }
scan() { $runner "$bin/quil-scan$ext" "$@"; }
makers=(sigtool)
checker=sigtool
if [ -n "$host_sigtool" ]; then
  makers+=(host)
  checker=host
fi

printf 'v1\nOne\t3\t3\t0\t0\t10000194\n' >"$work/list.tsv"
shown=$(printf 'last update: v1\nOne\t3\t3\t0\t0\t10000194')

# zone|summer|winter|an hour skipped|an hour that occurs twice
zones=(
  "Europe/Berlin|2026-07-01 12:00:00|2026-01-15 08:30:45|2026-03-29 02:30:00|2026-10-25 02:30:00"
  "America/New_York|2026-07-01 12:00:00|2026-01-15 08:30:45|2026-03-08 02:30:00|2026-11-01 01:30:00"
  "Australia/Sydney|2026-01-15 08:30:45|2026-07-01 12:00:00|2026-10-04 02:30:00|2026-04-05 02:30:00"
)
n=0
for row in "${zones[@]}"; do
  IFS='|' read -r zone summer winter skipped twice <<<"$row"
  export TZ=$zone
  for time in "$summer" "$winter" "$twice"; do
    for maker in "${makers[@]}"; do
      n=$((n + 1))
      d=$work/$n
      what="$zone $time, made by $maker"
      mkdir -p "$d/tree"
      cp "$work/list.tsv" "$d/"
      printf 'ABC' >"$d/tree/abc.txt"
      (cd "$d" && "$maker" make list.tsv db.sig --check db.chk --time "$time") \
        >"$d/out" 2>&1 || { fail "$what: make: $(cat "$d/out")"; continue; }
      grep -qF "modified $time)" "$d/out" || fail "$what: make: $(cat "$d/out")"
      (cd "$d" && "$checker" check db.sig db.chk) >"$d/out" 2>&1
      [ "$(cat "$d/out")" = intact ] || fail "$what: $checker check: $(cat "$d/out")"
      (cd "$d" && "$checker" show db.sig) >"$d/out" 2>&1
      [ "$(cat "$d/out")" = "$shown" ] || fail "$what: $checker show: $(cat "$d/out")"
      # Start-up checks and deciphers the database; the hit shows both went
      # right.
      (cd "$d" && scan -q --database db.sig --check db.chk -l scan.log tree) \
        >"$d/out" 2>&1
      status=$?
      [ $status -eq 1 ] && grep -q 'identified as One' "$d/scan.log" ||
        fail "$what: quil-scan: exit $status: $(tr -d '\r' <"$d/out")"
    done
  done
  for maker in "${makers[@]}"; do
    n=$((n + 1))
    d=$work/$n
    mkdir -p "$d"
    cp "$work/list.tsv" "$d/"
    (cd "$d" && "$maker" make list.tsv db.sig --check db.chk --time "$skipped") \
      >"$d/out" 2>&1
    status=$?
    [ $status -eq 2 ] && grep -q 'does not exist in local time' "$d/out" ||
      fail "$zone $skipped, made by $maker: exit $status: $(tr -d '\r' <"$d/out")"
  done
done

# The same instant read in another zone (a user with another TZ, a machine
# whose zone was changed, a copy unpacked elsewhere): the bytes are intact,
# so the one time that the zone change explains is read, said, and nothing
# on disk changes.
for maker in "${makers[@]}"; do
  for row in "Asia/Kathmandu|+5 h 45 min" "America/St_Johns|-3 h 30 min"; do
    IFS='|' read -r zone moved <<<"$row"
    n=$((n + 1))
    d=$work/$n
    what="made in UTC by $maker, read in $zone"
    mkdir -p "$d/tree"
    cp "$work/list.tsv" "$d/"
    printf 'ABC' >"$d/tree/abc.txt"
    (cd "$d" && TZ=UTC "$maker" make list.tsv db.sig --check db.chk --time "2026-12-16 12:00:00") \
      >"$d/out" 2>&1 || { fail "$what: make: $(cat "$d/out")"; continue; }
    before=$(stat -c %Y "$d/db.sig")
    note="signature file time read as 2026-12-16 12:00:00 ($moved from its local time; a time zone change)"
    (cd "$d" && TZ=$zone "$checker" check db.sig db.chk) >"$d/out" 2>&1
    [ "$(tr -d '\r' <"$d/out")" = "$(printf '%s\nintact' "$note")" ] ||
      fail "$what: $checker check: $(cat "$d/out")"
    (cd "$d" && TZ=$zone scan -q --database db.sig --check db.chk -l scan.log tree) \
      >"$d/out" 2>&1
    status=$?
    [ $status -eq 1 ] && grep -q 'identified as One' "$d/scan.log" &&
      grep -qF "$note" "$d/scan.log" ||
      fail "$what: quil-scan: exit $status: $(tr -d '\r' <"$d/out")"
    [ "$(stat -c %Y "$d/db.sig")" = "$before" ] || fail "$what: the time was changed"
    # A copy that lost its time is still refused.
    touch -d "@$((before + 7))" "$d/db.sig"
    (cd "$d" && TZ=$zone "$checker" check db.sig db.chk) >"$d/out" 2>&1
    [ "$(cat "$d/out")" = "damaged or modified" ] ||
      fail "$what, 7 s later: $checker check: $(cat "$d/out")"
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "time_zones: all passed"
