#!/usr/bin/env bash
# The undo journal and quil-scan --undo: a disable put back byte for byte,
# what was changed since or whose name was taken left alone, a journal cut
# short by a killed scan, and a rescue scan's blanked RunOnce value.
#   tests/undo.sh BIN_DIR [RUNNER]
set -u
bin=$(cd "$1" && pwd)
runner=${2:-}
ext=""
[ -n "$runner" ] && ext=".exe"
work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/quil-undo.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Standard output without CRs, in out and err.
q() {
  (cd "$work" && $runner "$bin/quil-scan$ext" --no-summary "$@") >"$work/out.raw" 2>"$work/err"
  local status=$?
  tr -d '\r' <"$work/out.raw" >"$work/out"
  return $status
}
sample() { $runner "$bin/quil-test-make-sample$ext" "$1" >/dev/null 2>&1; }
# A path as the program writes it: under Wine on drive Z:, with backslashes.
shown() { if [ -n "$runner" ]; then printf 'Z:%s' "${1//\//\\}"; else printf '%s' "$1"; fi; }

# Disable, then undo: every name back, every byte as it was.
t=$work/tree
mkdir -p "$t/sub"
for f in a.com sub/b.com sub/c.com; do sample "$t/$f"; done
printf 'clean\n' >"$t/sub/d.txt"
cp -a "$t" "$work/before"
q -a disable -l "$work/scan.log" "$t"
[ $? -eq 1 ] || fail "disable: $(cat "$work/err")"
[ -f "$work/scan.undo" ] || fail "no journal beside the log: $(ls "$work")"
python3 - "$work/scan.undo" <<'PY' || fail "journal records"
import json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert records[0]["record"] == "journal" and records[0]["version"] == 1, records[0]
intents = [r for r in records if r["record"] == "intent"]
outcomes = [r for r in records if r["record"] == "outcome"]
assert len(intents) == 3 and len(outcomes) == 3, records
assert all(r["act"] == "rename" and r["undoable"] for r in intents), intents
assert all(o["done"] for o in outcomes), outcomes
PY
q --undo scan.undo; status=$?
[ $status -eq 0 ] || fail "undo: exit $status: $(cat "$work/out" "$work/err")"
diff -r "$work/before" "$t" >/dev/null || fail "undo: tree differs: $(ls -R "$t")"
q --undo scan.undo; status=$?
[ $status -eq 0 ] && [ "$(grep -c 'in place already$' "$work/out")" -eq 3 ] ||
  fail "second undo: exit $status: $(cat "$work/out")"
diff -r "$work/before" "$t" >/dev/null || fail "second undo changed the tree"

# A .VIR file changed since, and a name taken meanwhile: left alone.
q -a disable -l "$work/again.log" "$t"
printf 'Y' >>"$t/sub/b.VIR"
sample "$t/sub/c.com"
q --undo again.undo; status=$?
[ $status -eq 1 ] || fail "refusals: exit $status"
grep -qxF "$(shown "$t/sub/b.com")	not restored: $(shown "$t/sub/b.VIR") was changed since the scan" "$work/out" &&
  grep -qxF "$(shown "$t/sub/c.com")	not restored: the name is taken" "$work/out" &&
  grep -qxF "$(shown "$t/a.com")	restored" "$work/out" || fail "refusals: $(cat "$work/out")"
[ -f "$t/sub/b.VIR" ] && [ -f "$t/sub/c.VIR" ] || fail "refusals touched a file"
rm -f "$t/sub/b.VIR" "$t/sub/c.VIR"

# A scan killed after a rename, before its outcome, and half way through a
# line: the rename is found by looking, the broken line is named.
k=$work/killed
mkdir "$k"
sample "$k/e.com"
q -a disable -l "$work/killed.log" "$k"
head -n 2 "$work/killed.undo" >"$work/cut.undo"
tail -n 1 "$work/killed.undo" | head -c 20 >>"$work/cut.undo"
q --undo cut.undo; status=$?
[ $status -eq 2 ] && grep -q 'cut.undo: line 3: cut short' "$work/err" &&
  grep -qxF "$(shown "$k/e.com")	restored" "$work/out" && [ -f "$k/e.com" ] ||
  fail "killed scan: exit $status: $(cat "$work/out" "$work/err")"

# Journals that hold something to undo are never written over.
sample "$t/f.com"
q -a disable -l "$work/scan.log" "$t/f.com"
[ -f "$work/scan.1.undo" ] || fail "second journal: $(ls "$work")"
q -a disable --no-journal -l "$work/none.log" "$t"
[ -e "$work/none.undo" ] && fail "--no-journal wrote a journal"

# Names the code page cannot write, under Wine: the scan reaches them by
# their short 8.3 names, which Wine makes up, the journal keeps the long
# ones and the names really taken, and undo gives them back byte for byte;
# so too a name ending in a dot and a device name, which plain paths do
# not reach.
if [ -n "$runner" ] && [ "$(LC_ALL=C.UTF-8 locale charmap 2>/dev/null)" = UTF-8 ]; then
  w=$work/wide
  mkdir -p "$w"
  sample "$work/sample.com"
  for n in 'Łódź.exe' 'ｆｕｌｌ.exe' 'dot.' 'con.exe'; do cp "$work/sample.com" "$w/$n"; done
  printf 'taken\n' >"$w/ｆｕｌｌ.VIR"
  cp -a "$w" "$work/wide-before"
  LC_ALL=C.UTF-8 q -a disable -l "$work/wide.log" "$w"
  [ $? -eq 1 ] || fail "wide disable: $(cat "$work/out" "$work/err")"
  for n in 'Łódź.VIR' 'ｆｕｌｌ.VIR.1' 'dot.VIR' 'con.VIR'; do
    [ -f "$w/$n" ] || fail "wide disable: no '$n': $(ls "$w")"
  done
  [ "$(grep -cx 'file renamed' "$work/out")" -eq 3 ] &&
    grep -qx 'file renamed as ????.VIR.1' "$work/out" ||
    fail "wide disable: outcome lines: $(cat "$work/out")"
  python3 - "$work/wide.undo" <<'PY' || fail "wide journal: $(cat "$work/wide.undo")"
import json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
intents = {r["id"]: r for r in records if r["record"] == "intent"}
outcomes = {r["id"]: r for r in records if r["record"] == "outcome"}
leaf = lambda path: path.rsplit("\\", 1)[1]
got = sorted((leaf(intents[i]["path"]), leaf(intents[i]["new_path"]),
              leaf(outcomes[i]["new_path"])) for i in intents)
assert got == sorted([("Łódź.exe", "Łódź.VIR", "Łódź.VIR"),
                      ("ｆｕｌｌ.exe", "ｆｕｌｌ.VIR", "ｆｕｌｌ.VIR.1"),
                      ("dot.", "dot.VIR", "dot.VIR"),
                      ("con.exe", "con.VIR", "con.VIR")]), got
assert not any(k.endswith("_base64") for r in records for k in r), records
PY
  LC_ALL=C.UTF-8 q --undo wide.undo; status=$?
  [ $status -eq 0 ] && [ "$(grep -c '	restored$' "$work/out")" -eq 4 ] ||
    fail "wide undo: exit $status: $(cat "$work/out" "$work/err")"
  diff -r "$work/wide-before" "$w" >/dev/null || fail "wide undo: tree differs: $(ls "$w")"
  LC_ALL=C.UTF-8 q --undo wide.undo; status=$?
  [ $status -eq 0 ] && [ "$(grep -c 'in place already$' "$work/out")" -eq 4 ] ||
    fail "wide second undo: exit $status: $(cat "$work/out")"
  diff -r "$work/wide-before" "$w" >/dev/null || fail "wide second undo changed the tree"
fi

# Not a journal.
printf 'hello\n' >"$work/other.txt"
q --undo other.txt; status=$?
[ $status -eq 2 ] && grep -q 'not an undo journal' "$work/err" ||
  fail "not a journal: exit $status: $(cat "$work/err")"

# A rescue scan's RunOnce value: blanked with a backup, put back by undo.
if [ -z "$runner" ] && [ -x "$bin/quil-test-make-installation" ]; then
  win=$work/win
  "$bin/quil-test-make-installation" "$win" >/dev/null
  hive=$win/windows/SYSTEM32/Config/software
  key='Microsoft\Windows\CurrentVersion\RunOnce'
  before=$("$bin/quil-test-make-installation" --value "$hive" "$key" one)
  q -a disable -l "$work/rescue.log" --windows-root "$win"
  [ "$("$bin/quil-test-make-installation" --value "$hive" "$key" one)" != "$before" ] ||
    fail "rescue: value not blanked"
  q --undo rescue.undo
  grep -q 'RunOnce\\one	restored$' "$work/out" ||
    fail "rescue undo: $(cat "$work/out" "$work/err")"
  [ "$("$bin/quil-test-make-installation" --value "$hive" "$key" one)" = "$before" ] ||
    fail "rescue: value not restored"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "undo: all passed"
