#!/usr/bin/env bash
# quil-scan --report: every record is a line of JSON that agrees with the
# log lines and the summary block, names that are not UTF-8 come back
# whole from their base64 field, and the report file is opened as the log
# file is.
#   tests/scan_report.sh BIN_DIR [RUNNER]
set -u
bin=$(cd "$1" && pwd)
runner=${2:-}
ext=""
[ -n "$runner" ] && ext=".exe"
work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/quil-report.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

scan() { (cd "$work" && $runner "$bin/quil-scan$ext" "$@"); }
sample() { $runner "$bin/quil-test-make-sample$ext" "$1" >/dev/null 2>&1; }

# Checks REPORT against the log file LOG, standard output OUT (with its
# summary block) and the exit STATUS; prints what disagrees.
check_report() {
  python3 - "$@" <<'PY'
import base64, json, re, sys

report, log, out, status = sys.argv[1:5]
problems = []

def name(record, key):
    """The bytes a text field stands for."""
    if key + "_base64" in record:
        return base64.b64decode(record[key + "_base64"])
    return record[key].encode("utf-8")

records = []
with open(report, "rb") as f:
    data = f.read()
if not data.endswith(b"\n"):
    problems.append("the report does not end with a line end")
for number, line in enumerate(data.splitlines(), 1):
    try:
        records.append(json.loads(line))
    except ValueError as e:
        problems.append("line %d is no JSON: %s" % (number, e))
for r in records:
    if r.get("version") != 1 or "kind" not in r:
        problems.append("no version or kind: %r" % r)
kinds = [r.get("kind") for r in records]
if kinds.count("summary") != 1 or kinds[-1] != "summary":
    problems.append("the summary is not the one last record: %r" % kinds)

with open(log, "rb") as f:
    lines = [l.rstrip(b"\r") for l in f.read().split(b"\n")]
hits = []
following = {}
errors = []
for i, line in enumerate(lines):
    if b"\tidentified as " in line:
        path, sig = line.split(b"\tidentified as ", 1)
        exact = not sig.endswith(b" (within tolerance)")
        sig = sig.replace(b" (within tolerance)", b"")
        hits.append((path, sig, exact))
        following[path] = lines[i + 1]
    elif b"\terror: " in line:
        path, reason = line.split(b"\terror: ", 1)
        errors.append((path, reason))
identified = [r for r in records if r.get("kind") == "identified"]
found = [(name(r, "path"), name(r, "signature"), r["exact"])
         for r in identified]
if sorted(found) != sorted(hits):
    problems.append("identified records %r, log lines %r" % (found, hits))
# A report-only action logs no outcome; the others log it right after the
# hit line.
for r in identified:
    outcome = name(r, "outcome")
    if (outcome != b"") != (r["action"] != "report") or \
            (outcome and following.get(name(r, "path")) != outcome):
        problems.append("outcome %r of %r" % (outcome, r))
not_examined = [(name(r, "path"), name(r, "reason"))
                for r in records if r.get("kind") == "not_examined"]
if sorted(not_examined) != sorted(errors):
    problems.append("not-examined records %r, log lines %r" %
                    (not_examined, errors))

summary = records[-1] if records else {}
with open(out, "rb") as f:
    text = f.read().decode("latin-1").replace("\r", "")
block = dict(re.findall(r"^([A-Z][a-z ]+): (.*)$", text, re.M))
def counted(key):
    return int(block.get(key, "-1").split()[0])
expected = {
    "folders_examined": counted("Folders examined"),
    "files_examined": counted("Files examined"),
    "identified": counted("Identified"),
    "renamed": counted("Renamed"),
    "deleted": counted("Deleted"),
    "remedies_failed": counted("Remedies failed"),
    "not_examined": counted("Not examined"),
    "bytes_read": counted("Data read"),
    "exit_status": int(status),
}
for key, value in expected.items():
    if summary.get(key) != value:
        problems.append("summary %s: %r, expected %r" %
                        (key, summary.get(key), value))
m = re.search(r"^Signature database: last update (.*), (\d+) signature",
              text, re.M)
if not m or summary.get("database") != {"last_update": m.group(1),
                                         "signatures": int(m.group(2))}:
    problems.append("summary database: %r" % summary.get("database"))
targets = [l[len(b"target: "):] for l in lines if l.startswith(b"target: ")]
if [name(t, "target") for t in summary.get("targets", [])] != targets:
    problems.append("summary targets: %r, log %r" %
                    (summary.get("targets"), targets))
stamp = r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$"
if not (re.match(stamp, summary.get("started", "")) and
        re.match(stamp, summary.get("finished", "")) and
        summary["started"] <= summary["finished"]):
    problems.append("summary times: %r %r" %
                    (summary.get("started"), summary.get("finished")))
if not summary.get("host") or not summary.get("program_version"):
    problems.append("summary host or version: %r" % summary)
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
PY
}

mkdir -p "$work/tree/sub"
sample "$work/tree/sub/evil.com"
sample "$work/tree/two.com"
printf 'harmless\n' >"$work/tree/notes.txt"
# A name in Latin-1 on Linux, where names are meant to be UTF-8.
latin1=""
if [ -z "$runner" ]; then
  latin1=$'caf\xe9.com'
  sample "$work/tree/$latin1"
fi

# Disable everything found; one PATH missing: records and log agree, and
# so do the summary record and the summary block.
scan -a disable -l scan.log --report scan.jsonl tree nowhere >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 2 ] || fail "disable: exit $status: $(cat "$work/err")"
check_report "$work/scan.jsonl" "$work/scan.log" "$work/out" $status ||
  fail "disable: the report disagrees"
python3 - "$work/scan.jsonl" <<'PY' || fail "disable: records: $(cat "$work/scan.jsonl")"
import json, sys
records = [json.loads(l) for l in open(sys.argv[1], "rb")]
hits = [r for r in records if r["kind"] == "identified"]
assert hits and all(r["action"] == "disable" and r["remedy"] == "renamed" and
                    r["signature"] == "EICAR-Test-File" for r in hits), hits
missing = [r for r in records if r["kind"] == "not_examined"]
assert len(missing) == 1 and missing[0]["path"].endswith("nowhere") and \
    missing[0]["reason"] == "Custom path does not exist!", missing
summary = records[-1]
assert summary["action"] == "disable" and summary["tolerance"] == 0, summary
# Each rename is written down in the undo journal, and the report says so.
journal = [r for r in records if r["kind"] == "journal"]
assert sorted(r["path"] for r in journal if r["act"] == "rename") == \
    sorted(r["path"] for r in hits), (journal, hits)
assert all(r["done"] and r["undoable"] and r["journal"].endswith("scan.undo")
           for r in journal), journal
PY

# The Latin-1 name comes back whole from its base64 field, and leads to
# the file that was renamed.
if [ -n "$latin1" ]; then
  python3 - "$work/scan.jsonl" "$work/tree/$latin1" <<'PY' || fail "the Latin-1 name"
import base64, json, os, sys
report, path = sys.argv[1], os.fsencode(sys.argv[2])
hits = [json.loads(l) for l in open(report, "rb")]
hits = [r for r in hits if r["kind"] == "identified" and "path_base64" in r]
assert len(hits) == 1, hits
assert base64.b64decode(hits[0]["path_base64"]) == path, hits
assert hits[0]["path"].endswith("caf\ufffd.com"), hits
assert os.path.exists(path[:-len(b".com")] + b".VIR")
PY
fi

# Within the tolerance, report only, quiet: the report holds every record
# all the same.
mkdir -p "$work/near"
sample "$work/near/near.com"
printf 'Y' | dd of="$work/near/near.com" bs=1 count=1 conv=notrunc 2>/dev/null
scan -q -t 20 -l near.log --report near.jsonl near >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 1 ] || fail "tolerance: exit $status: $(cat "$work/err")"
check_report "$work/near.jsonl" "$work/near.log" "$work/out" $status ||
  fail "tolerance: the report disagrees"
grep -q '"exact":false' "$work/near.jsonl" || fail "tolerance: $(cat "$work/near.jsonl")"

# Standard output carries the log lines: no report there.
scan --report - tree >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] && [ ! -s "$work/out" ] && [ "$(wc -l <"$work/err")" -eq 1 ] &&
  grep -q '^quil-scan: --report - ' "$work/err" ||
  fail "--report -: exit $status: $(cat "$work/out" "$work/err")"
# Nor into the log file, the database or its check file.
scan -l same.txt --report same.txt tree >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] && grep -q 'is the log file' "$work/err" ||
  fail "report and log in one file: exit $status: $(cat "$work/err")"
cp "$bin/quil.sig" "$bin/quil.chk" "$work/"
cp "$work/quil.chk" "$work/chk.before"
scan --database quil.sig --report quil.chk tree >"$work/out" 2>"$work/err"; status=$?
[ $status -eq 2 ] && cmp -s "$work/quil.chk" "$work/chk.before" ||
  fail "report over the check file: exit $status: $(cat "$work/err")"

if [ -z "$runner" ]; then
  # Never through a link: the file it leads to stays as it was.
  printf 'keep\n' >"$work/kept.txt"
  ln -s kept.txt "$work/link.jsonl"
  scan --report link.jsonl tree >"$work/out" 2>"$work/err"; status=$?
  [ $status -eq 2 ] && [ "$(cat "$work/kept.txt")" = keep ] &&
    grep -q 'cannot be created' "$work/err" ||
    fail "report through a link: exit $status: $(cat "$work/err")"
  scan --report /dev/null tree >"$work/out" 2>"$work/err"; status=$?
  [ $status -eq 1 ] || fail "--report /dev/null: exit $status: $(cat "$work/err")"

  # A scan killed while it writes leaves whole records: standard output is
  # a pipe nobody reads, so the scan is blocked in mid-run when it dies.
  mkdir -p "$work/many"
  sample "$work/many/worm0.com"
  for i in $(seq 1 1500); do cp "$work/many/worm0.com" "$work/many/worm$i.com"; done
  mkfifo "$work/held.pipe"
  (cd "$work" && exec "$bin/quil-scan" --report killed.jsonl many) >"$work/held.pipe" 2>/dev/null &
  pid=$!
  exec 3<"$work/held.pipe"
  # Until the pipe is full: the report stops growing.
  before=-1; now=0
  for _ in $(seq 1 150); do
    [ "$now" = "$before" ] && [ "$now" -gt 0 ] && break
    before=$now; sleep 0.2; now=$(wc -c <"$work/killed.jsonl" 2>/dev/null || echo 0)
  done
  kill -KILL $pid; wait $pid 2>/dev/null
  exec 3<&-
  python3 - "$work/killed.jsonl" <<'PY' || fail "killed scan: $(tail -c 300 "$work/killed.jsonl")"
import json, sys
data = open(sys.argv[1], "rb").read()
assert data.endswith(b"\n"), "a torn last record"
records = [json.loads(l) for l in data.splitlines()]
assert records and all(r["kind"] == "identified" for r in records), records[-1:]
PY
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "scan_report: all passed"
