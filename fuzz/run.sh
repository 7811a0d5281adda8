#!/usr/bin/env bash
# Runs every fuzz target for SECONDS from its seeds in fuzz/corpus/.
#   fuzz/run.sh SECONDS [BUILD_DIR]      BUILD_DIR: the fuzz preset's build,
#                                        build/fuzz by default
# Each target works on a scratch copy of its seeds under
# BUILD_DIR/fuzz-run/TARGET/, so the repository stays as it is; an input
# that breaks a target is kept in BUILD_DIR/fuzz-run/TARGET/artifacts/.
# Prints the executions and coverage of each target. Exits non-zero when
# any target crashed, failed a check, leaked, hung or ran out of memory.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 1 ] || [ $# -gt 2 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [BUILD_DIR]" >&2
  exit 2
fi
seconds=$1
build=${2:-$here/../build/fuzz}
if ! build=$(cd "$build" 2>/dev/null && pwd); then
  echo "$0: no build folder ${2:-build/fuzz}: cmake --preset fuzz && cmake --build build/fuzz" >&2
  exit 2
fi

# Each target with the longest input it gets: a few blocks of a file, a
# database or list of some kilobytes (padding reaches the 32 KiB limit).
# A registry hive needs its base block and a bin: 8 KiB at the least.
targets=(read_crypted:4096 check_file:4096 signature_list:16384 fingerprint:8192
         offline_software:65536 journal:8192)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=0
for entry in "${targets[@]}"; do
  name=${entry%%:*}
  max_len=${entry#*:}
  program="$build/bin/${name}_fuzzer"
  if [ ! -x "$program" ]; then
    echo "$name: FAILED: $program is missing"
    failed=$((failed + 1))
    continue
  fi
  work="$build/fuzz-run/$name"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$here/corpus/$name/"* "$work/corpus/"
  log="$work/fuzz.log"
  "$program" -max_total_time="$seconds" -max_len="$max_len" -timeout=5 \
    -rss_limit_mb=2048 -malloc_limit_mb=2048 -detect_leaks=1 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" >"$log" 2>&1
  rc=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  field() {
    local v
    v=$(sed -n "s/.* $1: \\([0-9]*\\).*/\\1/p" <<<"$last")
    echo "${v:-?}"
  }
  summary="runs ${runs:-?}, cov $(field cov), ft $(field ft), corpus $(field corp) inputs"
  if [ "$rc" -eq 0 ]; then
    echo "$name: ok: $summary"
  else
    failed=$((failed + 1))
    echo "$name: FAILED (exit $rc): $summary"
    tail -n 60 "$log" | sed 's/^/    /'
    for artifact in "$work/artifacts/"*; do
      [ -e "$artifact" ] && echo "    kept: $artifact"
    done
  fi
done

echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
