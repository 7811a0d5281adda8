#!/usr/bin/env python3
"""Helpers of bench/run.sh.

  tools.py sample OUT            writes the antivirus test file, prints its md5
  tools.py measure TSV NAME -- CMD...
                                 runs CMD once (its output passes through),
                                 appends NAME, exit status, bytes read and peak
                                 resident memory to TSV; exits as CMD did
  tools.py table RESULTS         prints the table of a run's results
"""

import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TEST_FILES = os.path.join(HERE, "..", "src", "testing", "test_files.cc")


def sample_bytes():
    # The bytes are kept masked in one place only; read them from there so
    # that the plain string appears nowhere in the repository.
    with open(TEST_FILES) as f:
        source = f.read()
    masked = re.search(r"kMasked\[\]\s*=\s*\{([^}]*)\}", source)
    mask = re.search(r"kMask\s*=\s*(0x[0-9A-Fa-f]+)", source)
    if not masked or not mask:
        sys.exit(f"{TEST_FILES}: the masked test file was not found")
    key = int(mask.group(1), 16)
    data = bytes(int(b, 16) ^ key
                 for b in re.findall(r"0x[0-9A-Fa-f]+", masked.group(1)))
    if len(data) != 68:
        sys.exit(f"{TEST_FILES}: the test file has {len(data)} bytes, not 68")
    return data


def sample(out):
    data = sample_bytes()
    with open(out, "wb") as f:
        f.write(data)
    print(hashlib.md5(data).hexdigest())


def bytes_read_so_far():
    # rchar counts what read() and its kin returned, page cache or not; a
    # process's figure takes in those of the children it has waited for.
    with open("/proc/self/io") as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    raise RuntimeError("no rchar in /proc/self/io")


def measure(tsv, name, cmd):
    with tempfile.NamedTemporaryFile("r") as mem:
        before = bytes_read_so_far()
        status = subprocess.call(
            ["/usr/bin/time", "-f", "%M", "-o", mem.name, *cmd])
        read = bytes_read_so_far() - before
        lines = mem.read().split()
    # time writes "Command exited with non-zero status N" before the figure.
    peak_kb = int(lines[-1]) if lines and lines[-1].isdigit() else -1
    with open(tsv, "a") as f:
        f.write(f"{name}\t{status}\t{read}\t{peak_kb}\n")
    return status


DATABASES = {"a": "(a) shipped", "b": "(b) no match", "c": "(c) whole reads"}

# What a row should keep to: (tree, row) -> (median seconds, peak KiB) and
# stat calls per file.
TIME_MEMORY_TARGETS = {("deep-wide", "quil-scan (a) shipped"): (5.0, 64 << 10)}
STAT_CALLS_TARGETS = {("many-small", "quil-scan (a) shipped"): 1.1}
# (tree, cache, row, against row, at most): the row's median over the
# other's, both of one run.
RATIO_TARGETS = [
    ("many-small", "warm", "quil-scan (b) no match, -j 8",
     "quil-scan (b) no match, -j 1", 0.8),
    ("many-small", "warm", "quil-scan (b) no match, -j 8",
     "probe: first KiB, 1 thread", 1.0),
    ("many-small", "warm", "quil-scan (c) whole reads, -j 8",
     "quil-scan (c) whole reads, -j 1", 0.7),
    ("many-small", "cold", "quil-scan (b) no match, -j 8",
     "quil-scan (b) no match, -j 1", 0.5),
    ("many-small", "cold", "quil-scan (b) no match, -j 8",
     "probe: first KiB, 8 threads", 1.3),
    ("many-small", "cold", "quil-scan (a) shipped", "stat floor", 0.8),
]


def read_measures(path):
    out = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                name, status, read, peak = line.rstrip("\n").split("\t")
                out[name] = (int(status), int(read), int(peak))
    return out


def read_stat_calls(path):
    out = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                tree, name, calls = line.rstrip("\n").split("\t")
                out[(tree, name)] = int(calls)
    return out


def read_hyperfine(path):
    with open(path) as f:
        return {r["command"]: r for r in json.load(f)["results"]}


def size_text(n):
    for unit, shift in (("GiB", 30), ("MiB", 20), ("KiB", 10)):
        if n >= 1 << shift:
            return f"{n / (1 << shift):,.1f} {unit}"
    return f"{n} B"


def ratio(a, b):
    return f"{a / b:.2f}" if a is not None and b else ""


class Table:
    def __init__(self, results):
        self.results = results
        with open(os.path.join(results, "meta.txt")) as f:
            self.meta = dict(line.rstrip("\n").split("=", 1)
                             for line in f if "=" in line)
        self.measured = read_measures(os.path.join(results, "measure.tsv"))
        self.stat_calls = read_stat_calls(
            os.path.join(results, "stat_calls.tsv"))
        self.problems = []
        self.targets = []

    def median(self, runs, key, name):
        """The median of a hyperfine result whose timed runs all ended as the
        checked run under `key` did."""
        r = runs[name]
        want = self.measured.get(key, (None,))[0]
        if want is not None and any(c != want for c in r["exit_codes"]):
            self.problems.append(f"{key}: timed runs exited {r['exit_codes']}, "
                                 f"the checked run {want}")
        return r["median"]

    def tree(self, tree):
        meta = self.meta
        runs = read_hyperfine(os.path.join(self.results, f"{tree}.json"))
        med = {name: self.median(runs, f"{tree}: {name}", name)
               for name in runs}
        size = int(meta[f"bytes.{tree}"])
        stat, read = med.get("stat floor"), med.get("read floor")
        clam = med.get("clamscan")
        files = int(meta[f"files.{tree}"])
        calls = {name: n / files for (t, name), n in self.stat_calls.items()
                 if t == tree and files}
        print(f"{tree}: {files} files, {size_text(size)}\n")
        if f"note.{tree}" in meta:
            print(f"{meta[f'note.{tree}']}\n")
        calls_head, calls_rule = ("", "")
        if calls:
            calls_head, calls_rule = (" stat calls / file |", "---:|")
        print("| row | median s | ÷ stat floor | ÷ read floor "
              f"| clamscan ÷ row | bytes read (% of tree) | peak RSS |"
              f"{calls_head}")
        print(f"|---|---:|---:|---:|---:|---:|---:|{calls_rule}")
        for name, m in med.items():
            _, got, peak = self.measured.get(f"{tree}: {name}", (0, -1, -1))
            got_text = size_text(got) if got >= 0 else ""
            # A share of a tree of a few bytes (deep-wide) says nothing.
            if got >= 0 and size >= 1 << 20:
                got_text += f" ({100 * got / size:.1f} %)"
            peak_text = size_text(peak * 1024) if peak >= 0 else ""
            versus = ratio(clam, m) if name.startswith("quil-scan") else ""
            calls_text = ""
            if calls:
                calls_text = (f" {calls[name]:.2f} |" if name in calls
                              else " |")
            print(f"| {name} | {m:.3f} | {ratio(m, stat)} | {ratio(m, read)} "
                  f"| {versus} | {got_text} | {peak_text} |{calls_text}")
            self.check_targets(tree, name, m, peak, calls.get(name))
        if f"skipped.{tree}" in meta:
            print("| quil-scan (c) whole reads | n/a | | | | | |")
            print(f"\n(c): {meta[f'skipped.{tree}']}.")
        if f"found.{tree}" in meta:
            print(f"\n(c) identified {meta[f'found.{tree}']} files.")
        print()
        self.ratio_targets(tree, "warm", med)
        cold_path = os.path.join(self.results, f"{tree}.cold.json")
        if os.path.exists(cold_path):
            cold = {name: r["median"]
                    for name, r in read_hyperfine(cold_path).items()}
            floor = cold.get("stat floor")
            print(f"{tree}, cold cache (drop_caches before each run):\n")
            print("| row | median s | ÷ stat floor |")
            print("|---|---:|---:|")
            for name, m in cold.items():
                print(f"| {name} | {m:.3f} | {ratio(m, floor)} |")
            print()
            self.ratio_targets(tree, "cold", cold)

    def ratio_targets(self, tree, cache, medians):
        for t, c, row, against, most in RATIO_TARGETS:
            if (t, c) != (tree, cache):
                continue
            if row not in medians or against not in medians:
                continue
            r = medians[row] / medians[against]
            self.targets.append(
                f"{tree}, {cache}: {row} ÷ {against} = {r:.2f} against at "
                f"most {most:g}: {'met' if r <= most else 'MISSED'}")

    def check_targets(self, tree, name, median, peak_kb, calls):
        limits = TIME_MEMORY_TARGETS.get((tree, name))
        if limits is not None:
            seconds, kib = limits
            met = median <= seconds and 0 <= peak_kb <= kib
            self.targets.append(
                f"{tree}, {name}: {median:.3f} s and "
                f"{size_text(peak_kb * 1024)} against at most {seconds:g} s "
                f"and {size_text(kib * 1024)}: {'met' if met else 'MISSED'}")
        limit = STAT_CALLS_TARGETS.get((tree, name))
        if limit is not None and calls is not None:
            self.targets.append(
                f"{tree}, {name}: {calls:.2f} stat calls per file against "
                f"at most {limit:g}: {'met' if calls <= limit else 'MISSED'}")

    def windows(self):
        names = sorted(n for n in os.listdir(self.results)
                       if n.startswith("window-") and n.endswith(".json"))
        if not names:
            return
        print("The window program against quil-scan, same tree and database, "
              "under Xvfb:\n")
        print("| tree, database | window s | quil-scan s | window ÷ quil-scan "
              "| window peak RSS |")
        print("|---|---:|---:|---:|---:|")
        for name in names:
            label = name[len("window-"):-len(".json")]
            tree, db = label.rsplit("-", 1)
            runs = read_hyperfine(os.path.join(self.results, name))
            key = f"window {label}"
            window = self.median(runs, key, "window")
            cli = self.median(runs, key, "quil-scan")
            peak = self.measured.get(key, (0, -1, -1))[2]
            peak_text = size_text(peak * 1024) if peak >= 0 else ""
            print(f"| {tree}, {DATABASES.get(db, db)} | {window:.3f} "
                  f"| {cli:.3f} | {ratio(window, cli)} | {peak_text} |")
        print()

    def print(self):
        meta = self.meta
        print(f"{meta['date']}, {meta['nproc']} cores, {meta['cpu']}, "
              f"Debian {meta['debian']}, commit {meta['commit']}"
              f"{meta.get('dirty', '')}; {meta['tools']}; medians of "
              f"{meta['runs']} runs after {meta['warmup']} warm-up; load "
              f"average {meta['load.start']} at the start, "
              f"{meta.get('load.end', '?')} at the end\n")
        for tree in meta["trees"].split():
            if os.path.exists(os.path.join(self.results, f"{tree}.json")):
                self.tree(tree)
        self.windows()
        if self.targets:
            print("Targets:\n")
            for target in self.targets:
                print(f"- {target}")
            print()
        for problem in self.problems:
            print(f"PROBLEM: {problem}")
        return 1 if self.problems else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "sample":
        sample(argv[2])
        return 0
    if len(argv) >= 6 and argv[1] == "measure" and argv[4] == "--":
        return measure(argv[2], argv[3], argv[5:])
    if len(argv) == 3 and argv[1] == "table":
        return Table(argv[2]).print()
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
