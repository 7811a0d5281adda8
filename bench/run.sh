#!/usr/bin/env bash
# Times quil-scan on generated trees against what no scanner can beat
# (taking every file's size; reading every file) and against clamscan with
# a one-line database, and the window program against quil-scan. Prints a
# table of medians and ratios; the table, hyperfine's JSON and the figures
# stay in DIR/results. On many-small it also counts quil-scan's stat calls
# (strace -c); on deep-wide it takes quil-scan's time and peak memory with
# 63 long-named folders of each of 500 levels waiting. Never part of the
# tests.
#
#   bench/run.sh [--quick] [--runs N] [--tree NAME]... [--no-window] [DIR]
#
#   DIR          where the trees go (default build/bench/trees; 1.7 GB,
#                and 140 MB more for deep-wide)
#   --quick      2 timed runs instead of 5
#   --runs N     N timed runs (each after one warm-up run)
#   --tree NAME  many-small, few-large or deep-wide (default the first two;
#                may repeat)
#   --no-window  leave out the window program
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
runs=5
warmup=1
trees=()
window=1
dir=""
while [ $# -gt 0 ]; do
  case $1 in
    --quick) runs=2 ;;
    --runs) runs=$2; shift ;;
    --tree) trees+=("$2"); shift ;;
    --no-window) window=0 ;;
    -h | --help) sed -n '2,20s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "$0: unknown option $1" >&2; exit 2 ;;
    *) dir=$1 ;;
  esac
  shift
done
[ ${#trees[@]} -gt 0 ] || trees=(many-small few-large)
dir=$(realpath -m "${dir:-$repo/build/bench/trees}")

"$repo/scripts/install-deps.sh" bench

build=$repo/build/bench
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQUIL_BUILD_BENCH=ON -DQUIL_BUILD_TESTS=OFF
fi
cmake --build "$build" -j1
bin=$build/bin

"$here/make_trees.sh" "$dir" "${trees[@]}"

# Our databases use the built-in password, as the shipped one does.
unset QUIL_DATABASE_PASSWORD
work=$(mktemp -d "${TMPDIR:-/tmp}/quil-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
results=$dir/results
rm -rf "$results"
mkdir -p "$results"

q() { printf '%q' "$1"; }

# checked NAME STATUS CMD...: one run of CMD with its output in
# $work/out, its bytes read and peak memory noted under NAME; stops the
# benchmark unless CMD exits with STATUS, since the figures would be of
# a broken scan. The measuring runs inside the commands of `wrap`.
wrap=()
checked() {
  local name=$1 want=$2 got=0
  shift 2
  "${wrap[@]}" python3 "$here/tools.py" measure "$results/measure.tsv" \
    "$name" -- "$@" >"$work/out" 2>"$work/err" || got=$?
  if [ "$got" != "$want" ]; then
    echo "$name: exit status $got, expected $want" >&2
    tail -n 5 "$work/err" >&2
    exit 1
  fi
}

# Databases: each a folder with quil.sig and quil.chk.
db_dir() { echo "$work/db/$1"; }
make_db() {  # make_db NAME LIST.tsv
  mkdir -p "$(db_dir "$1")"
  "$bin/quil-sigtool" make "$2" "$(db_dir "$1")/quil.sig" >/dev/null
}
mkdir -p "$(db_dir shipped)"
cp -p "$bin/quil.sig" "$bin/quil.chk" "$(db_dir shipped)/"
# A group of 10000000 is what a block of zero bytes alone sums to: these
# signatures admit every file and differ from every file of the trees
# (random bytes) in the first group. Over the first KiB the scanner has to
# read that block to find out; over the whole file the checksum is too
# short for any file of more than one block, which the scanner may see
# without reading.
printf 'bench\nNoMatch\t0\t2147483647\t1\t1024\t10000000\n' \
  >"$work/no-match.tsv"
make_db no-match "$work/no-match.tsv"
printf 'bench\nNoMatch\t0\t2147483647\t0\t0\t10000000\n' >"$work/short.tsv"
make_db short "$work/short.tsv"

quil_scan() {  # quil_scan DB TREE: the command line, quoted
  echo "$(q "$bin/quil-scan") --action report --log $(q "$work/quil.log")" \
       "--database $(q "$(db_dir "$1")/quil.sig")" \
       "--check $(q "$(db_dir "$1")/quil.chk") $(q "$2")"
}

# The antivirus test file, for clamscan's one-line database and to see that
# both scanners find it.
mkdir "$work/sample"
md5=$(python3 "$here/tools.py" sample "$work/sample/test.com")
printf '%s:68:Quil.Bench.TestFile\n' "$md5" >"$work/test-file.hdb"
checked "sample: clamscan" 1 clamscan --no-summary -d "$work/test-file.hdb" \
  "$work/sample"
checked "sample: quil-scan" 1 bash -c "$(quil_scan shipped "$work/sample")"
rm -f "$results/measure.tsv"

{
  echo "date=$(date +%F)"
  echo "nproc=$(nproc)"
  echo "cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/^[^:]*: *//')"
  echo "debian=$(cat /etc/debian_version)"
  echo "commit=$(git -C "$repo" rev-parse --short HEAD)"
  if [ -n "$(git -C "$repo" status --porcelain -- src)" ]; then
    echo "dirty= with uncommitted changes in src/"
  fi
  echo "tools=$(hyperfine --version), $(clamscan --version | cut -d/ -f1)"
  echo "runs=$runs"
  echo "warmup=$warmup"
  echo "trees=${trees[*]}"
  # Others' work on the machine slows some rows more than others.
  echo "load.start=$(cut -d' ' -f1 /proc/loadavg)"
} >"$results/meta.txt"

for tree in "${trees[@]}"; do
  t=$dir/$tree
  echo "files.$tree=$(find "$t" -type f | wc -l)" >>"$results/meta.txt"
  echo "bytes.$tree=$(find "$t" -type f -printf '%s\n' |
    awk '{ n += $1 } END { printf "%d", n }')" >>"$results/meta.txt"

  names=("stat floor" "read floor" "clamscan" "quil-scan (a) shipped"
         "quil-scan (b) no match" "quil-scan (b2) short checksum")
  cmds=("find $(q "$t") -type f -printf '%s\n'"
        "find $(q "$t") -type f -exec cat {} + >/dev/null"
        "clamscan -r --no-summary -d $(q "$work/test-file.hdb") $(q "$t")"
        "$(quil_scan shipped "$t")"
        "$(quil_scan no-match "$t")"
        "$(quil_scan short "$t")")
  wants=(0 0 0 0 0 0)
  # The floor of reading ahead: the scanner's walk, opening every file,
  # reading its first KiB and closing it, on 1 and 8 threads; and (b) with
  # each file in its turn and with 8 read ahead.
  names+=("probe: first KiB, 1 thread" "probe: first KiB, 8 threads"
          "quil-scan (b) no match, -j 1" "quil-scan (b) no match, -j 8")
  cmds+=("$(q "$bin/first_kib_probe") $(q "$t") 1"
         "$(q "$bin/first_kib_probe") $(q "$t") 8"
         "$(quil_scan no-match "$t") --jobs 1"
         "$(quil_scan no-match "$t") --jobs 8")
  wants+=(0 0 0 0)
  if [ "$tree" = deep-wide ]; then
    # The walk is what is measured: the stat floor for scale, and the
    # scanner with the shipped database, which must reach the test file at
    # the bottom (status 1). Paths past PATH_MAX defeat `cat` and clamscan.
    names=("stat floor" "quil-scan (a) shipped")
    cmds=("${cmds[0]}" "${cmds[3]}")
    wants=(0 1)
    echo "note.$tree=Only these rows: its paths pass PATH_MAX." \
      >>"$results/meta.txt"
  elif [ "$tree" = many-small ]; then
    # One signature per size, made from the first file of that size: the
    # other files of the size match it up to their last block (see
    # make_trees.py), so every file is read whole.
    find "$t" -type f -printf '%s\t%p\n' |
      LC_ALL=C sort -t$'\t' -k1,1n -k2,2 |
      awk -F'\t' '!seen[$1]++' >"$work/firsts.tsv"
    {
      echo bench
      n=0
      while IFS=$'\t' read -r size path; do
        n=$((n + 1))
        printf 'W%03d\t%s\t%s\t0\t0\t%s\n' "$n" "$size" "$size" \
          "$("$bin/quil-sigtool" fingerprint "$path")"
      done <"$work/firsts.tsv"
    } >"$work/whole.tsv"
    make_db whole "$work/whole.tsv"
    names+=("quil-scan (c) whole reads" "quil-scan (c) whole reads, -j 1"
            "quil-scan (c) whole reads, -j 8")
    cmds+=("$(quil_scan whole "$t")" "$(quil_scan whole "$t") --jobs 1"
           "$(quil_scan whole "$t") --jobs 8")
    wants+=(1 1 1)
  else
    echo "skipped.$tree=no database can hold the fingerprint of a whole" \
      "file of 4 MiB or more" >>"$results/meta.txt"
  fi

  echo "== $tree: one checked run of each"
  for i in "${!names[@]}"; do
    checked "$tree: ${names[$i]}" "${wants[$i]}" bash -c "${cmds[$i]}"
    if [[ "${names[$i]}" = "quil-scan (c) whole reads"* ]]; then
      grep -F $'\tidentified as ' "$work/out" | cut -f1 | LC_ALL=C sort \
        >"$work/found"
      found=$(wc -l <"$work/found")
      missing=$(cut -f2 "$work/firsts.tsv" | LC_ALL=C sort |
        LC_ALL=C comm -23 - "$work/found" | wc -l)
      if [ "$missing" -ne 0 ]; then
        echo "$tree: $missing files the signatures were made from went" \
          "unidentified" >&2
        exit 1
      fi
      # Each way of (c) must find the same files; the window is held to it.
      prior=$(sed -n "s/^found\.$tree=//p" "$results/meta.txt")
      if [ -z "$prior" ]; then
        echo "found.$tree=$found" >>"$results/meta.txt"
      elif [ "$prior" != "$found" ]; then
        echo "$tree: ${names[$i]} identified $found files, before $prior" >&2
        exit 1
      fi
    fi
    if [ "$tree" = deep-wide ] && [ "${wants[$i]}" = 1 ] &&
       ! grep -q $'/bottom\\.com\tidentified as ' "$work/out"; then
      echo "$tree: ${names[$i]} did not identify the file at the bottom" >&2
      exit 1
    fi
  done

  if [ "$tree" = many-small ]; then
    # Every stat call of a run, the loader's and the database's included;
    # %%stat is each of the family (newfstatat, statx, fstat, lstat, stat).
    for i in 0 3; do
      rc=0
      eval "strace -c -f -e trace=%%stat -o $(q "$work/strace.txt")" \
        "${cmds[$i]}" >/dev/null 2>"$work/err" || rc=$?
      if [ "$rc" != "${wants[$i]}" ]; then
        echo "$tree: ${names[$i]} under strace: exit status $rc" >&2
        tail -n 5 "$work/err" >&2
        exit 1
      fi
      calls=$(awk '
        $NF ~ /^(new)?fstatat(64)?$|^[fl]?stat(64)?$|^statx$/ { n += $4 }
        END { print n + 0 }' "$work/strace.txt")
      printf '%s\t%s\t%s\n' "$tree" "${names[$i]}" "$calls" \
        >>"$results/stat_calls.tsv"
    done
  fi

  if [ "$tree" = many-small ] && [ "$(id -u)" -eq 0 ] &&
     [ -w /proc/sys/vm/drop_caches ]; then
    # With nothing in the page cache: every folder and inode read from the
    # disk, which is what a scan of a machine's disk meets first. The walk
    # (a), and the first KiB of every file (b), each file in its turn and
    # read ahead, against the probe.
    echo "== $tree: timing with a cold cache"
    cold=()
    for name in "stat floor" "quil-scan (a) shipped" \
                "quil-scan (a) shipped, -j 1" "quil-scan (a) shipped, -j 8" \
                "probe: first KiB, 1 thread" "probe: first KiB, 8 threads" \
                "quil-scan (b) no match, -j 1" "quil-scan (b) no match, -j 8"; do
      case $name in
        "quil-scan (a) shipped, -j "*) cmd="${cmds[3]} --jobs ${name##* }" ;;
        *)
          for i in "${!names[@]}"; do
            [ "${names[$i]}" = "$name" ] && cmd=${cmds[$i]}
          done ;;
      esac
      cold+=(-n "$name" "$cmd")
    done
    hyperfine --style basic --runs "$runs" --ignore-failure \
      --prepare 'sync; echo 3 >/proc/sys/vm/drop_caches' \
      --export-json "$results/$tree.cold.json" "${cold[@]}"
  fi

  echo "== $tree: timing"
  # (c) ends with status 1 (files identified); the table checks that every
  # timed run ended as the checked run did.
  hf=(hyperfine --style basic --warmup "$warmup" --runs "$runs"
      --ignore-failure --export-json "$results/$tree.json")
  for i in "${!names[@]}"; do hf+=(-n "${names[$i]}" "${cmds[$i]}"); done
  "${hf[@]}"
done

# Without -noreset Xvfb resets itself whenever its last client leaves,
# and the next program to connect waits for that: some 100 ms here, paid
# by any X program (a bare XOpenDisplay and XCloseDisplay takes 110 ms
# against 7). A desktop's server always has clients and never does this.
xvfb_args="-screen 0 1280x1024x24 -noreset"
if [ "$window" = 1 ] && [ -x "$bin/window_scan_bench" ]; then
  for pair in many-small:shipped:a many-small:no-match:b many-small:whole:c \
              few-large:no-match:b; do
    IFS=: read -r tree db letter <<<"$pair"
    [[ " ${trees[*]} " == *" $tree "* ]] || continue
    want=0 found=0
    if [ "$letter" = c ]; then
      want=1
      found=$(sed -n "s/^found\.$tree=//p" "$results/meta.txt")
    fi
    t=$dir/$tree
    db_files=(--database "$(db_dir "$db")/quil.sig"
              --check "$(db_dir "$db")/quil.chk")
    echo "== window against quil-scan: $tree, ($letter) $db"
    # A refused database would leave the window's warning box waiting for
    # a click; the checked run finds that out.
    wrap=(timeout 900 xvfb-run -a -s "$xvfb_args")
    checked "window $tree-$letter" "$want" "$bin/window_scan_bench" \
      --log "$work/window.log" "${db_files[@]}" "$t"
    wrap=()
    got=$(grep -cF $'\tidentified as ' "$work/window.log" || true)
    if [ "$got" != "$found" ]; then
      echo "window $tree-$letter: identified $got files, quil-scan $found" >&2
      exit 1
    fi
    wcmd="$(q "$bin/window_scan_bench") --log $(q "$work/window.log")"
    wcmd+=" --database $(q "${db_files[1]}") --check $(q "${db_files[3]}")"
    wcmd+=" $(q "$t")"
    xvfb-run -a -s "$xvfb_args" hyperfine --style basic --warmup "$warmup" --runs "$runs" \
      --ignore-failure --export-json "$results/window-$tree-$letter.json" \
      -n window "$wcmd" -n quil-scan "$(quil_scan "$db" "$t")"
  done
fi

echo "load.end=$(cut -d' ' -f1 /proc/loadavg)" >>"$results/meta.txt"
python3 "$here/tools.py" table "$results" | tee "$results/table.md"
